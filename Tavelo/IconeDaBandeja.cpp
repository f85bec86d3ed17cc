/*
 * Builds the tray icon from Orbita's outline on a 32-unit grid. `marca` cuts a circle out of the
 * outline while recording. `svg` serializes that same path into a themeable SVG document, and
 * `imagem` rasterizes it at any size with an optional halo. In both outputs the recording dot is
 * drawn on top, in the color from `corDoPonto`.
 */
#include "IconeDaBandeja.h"

#include "IdentidadeDoApp.h"

#include "telas/Cor.h"
#include "telas/Orbita.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

namespace {

// O ponto de gravação e o recorte em volta dele, na grade de 32.
constexpr double centroDoPonto = 24.5;
// The cut-out radius is 2 units larger than the dot, leaving a ring of gap between dot and mark.
constexpr double raioDoPonto = 6.5;
constexpr double raioDoRecorte = 8.5;

QPainterPath marca(bool gravando) {
    QPainterPath forma = Orbita::contorno();
    if (gravando) {
        QPainterPath recorte;
        recorte.addEllipse(QPointF(centroDoPonto, centroDoPonto), raioDoRecorte, raioDoRecorte);
        forma = forma.subtracted(recorte);
    }
    return forma;
}

QString numero(double valor) {
    // Three decimals, then trailing zeros and a bare point are removed: 24.5 becomes "24.500" and
    // then "24.5", while 6 becomes "6.000" and then "6".
    return QString::number(valor, 'f', 3).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
}

// Os elementos do QPainterPath como o atributo d de um <path>.
QString caminhoSvg(const QPainterPath& forma) {
    QString d;
    // Qt stores a cubic as a CurveToElement holding the first control point, followed by two
    // CurveToDataElement entries; the curve case reads those and skips past them.
    for (int i = 0; i < forma.elementCount(); ++i) {
        const QPainterPath::Element e = forma.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            d += QStringLiteral("M%1 %2").arg(numero(e.x), numero(e.y));
            break;
        case QPainterPath::LineToElement:
            d += QStringLiteral("L%1 %2").arg(numero(e.x), numero(e.y));
            break;
        case QPainterPath::CurveToElement: {
            const auto c2 = forma.elementAt(i + 1);
            const auto fim = forma.elementAt(i + 2);
            d += QStringLiteral("C%1 %2 %3 %4 %5 %6")
                     .arg(numero(e.x), numero(e.y), numero(c2.x), numero(c2.y), numero(fim.x), numero(fim.y));
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    return d;
}

} // namespace

namespace IconeDaBandeja {

QString nome(bool gravando) {
    return IdentidadeDoApp::id + (gravando ? QStringLiteral("-gravando-symbolic") : QStringLiteral("-symbolic"));
}

QColor corDoPonto() {
    return Cor::erroVivo.resolver(true);
}

QByteArray svg(bool gravando) {
    const QPainterPath forma = marca(gravando);
    // The Qt fill rule is carried over, so the cut-out stays a hole in the SVG just as in the
    // QPainter rendering.
    const QString regra = forma.fillRule() == Qt::WindingFill ? QStringLiteral("nonzero") : QStringLiteral("evenodd");
    QString texto = QStringLiteral(
                        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 32 32\">\n"
                        "  <style id=\"current-color-scheme\">.ColorScheme-Text { color: %1; }</style>\n"
                        "  <path class=\"ColorScheme-Text\" fill=\"currentColor\" fill-rule=\"%2\" d=\"%3\"/>\n")
                        .arg(Cor::marca.resolver(true).name(), regra, caminhoSvg(forma));
    // The dot is a separate ellipse with a fixed fill, outside the ColorScheme-Text class, so
    // theme recoloring of the mark leaves its color alone.
    if (gravando)
        texto += QStringLiteral("  <ellipse cx=\"%1\" cy=\"%1\" rx=\"%2\" ry=\"%2\" fill=\"%3\"/>\n")
                     .arg(numero(centroDoPonto), numero(raioDoPonto), corDoPonto().name());
    texto += QStringLiteral("</svg>\n");
    return texto.toUtf8();
}

QImage imagem(bool gravando, int lado, const QColor& frente, const QColor& halo) {
    QImage img(lado, lado, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 32-unit grid onto `lado` pixels: for lado 22 the factor is 0.6875.
    p.scale(lado / 32.0, lado / 32.0);
    const QPainterPath forma = marca(gravando);
    // The halo is stroked before the fill covers it, so only the outer half of the 2.5-unit stroke
    // shows beyond the mark's edge.
    if (halo.alpha() > 0)
        p.strokePath(forma, QPen(halo, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(forma, frente);
    if (gravando) {
        // When a halo is shown the dot gets a thinner outline of its own; without one it is drawn
        // without a pen.
        if (halo.alpha() > 0) {
            p.setPen(QPen(halo, 1.5));
        } else {
            p.setPen(Qt::NoPen);
        }
        p.setBrush(corDoPonto());
        p.drawEllipse(QPointF(centroDoPonto, centroDoPonto), raioDoPonto, raioDoPonto);
    }
    return img;
}

} // namespace IconeDaBandeja

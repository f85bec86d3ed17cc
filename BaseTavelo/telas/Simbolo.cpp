/*
 * Paints a small set of line icons into a QML item. Each helper draws one icon as strokes on a
 * 16-unit grid, and paint picks the helper by comparing nome_ with fixed strings. The pen set in
 * paint is 1.5 units wide, round-capped, in cor_, with no brush, so helpers draw outlines only.
 * Changing the name or color schedules a repaint and notifies QML.
 */
#include "telas/Simbolo.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

void ondas(QPainter& p) {
    // Six bars 2.2 units apart from x 2.5 to 13.5, each centered on y 8 with its own height.
    const double alturas[] = {4, 9, 13, 7, 11, 5};
    for (int i = 0; i < 6; ++i) {
        const double x = 2.5 + i * 2.2;
        p.drawLine(QPointF(x, 8 - alturas[i] / 2), QPointF(x, 8 + alturas[i] / 2));
    }
}

void engrenagem(QPainter& p) {
    p.save();
    p.translate(8, 8);
    // Eight teeth drawn by rotating 45 degrees about (8, 8) between short radial strokes; the
    // restore undoes the rotation before the circles.
    for (int i = 0; i < 8; ++i) {
        p.drawLine(QPointF(0, -5.2), QPointF(0, -6.8));
        p.rotate(45);
    }
    p.restore();
    p.drawEllipse(QPointF(8, 8), 4.6, 4.6);
    p.drawEllipse(QPointF(8, 8), 1.8, 1.8);
}

void microfone(QPainter& p) {
    p.drawRoundedRect(QRectF(5.8, 1.5, 4.4, 8), 2.2, 2.2);
    QPainterPath arco;
    arco.moveTo(3.5, 7.5);
    arco.cubicTo(3.5, 13, 12.5, 13, 12.5, 7.5);
    p.drawPath(arco);
    p.drawLine(QPointF(8, 11.6), QPointF(8, 14.5));
}

void sino(QPainter& p) {
    QPainterPath corpo;
    corpo.moveTo(2.5, 12);
    corpo.lineTo(13.5, 12);
    corpo.cubicTo(12, 10.5, 12.2, 9, 12.2, 6.8);
    corpo.cubicTo(12.2, 3.9, 10.3, 2.2, 8, 2.2);
    corpo.cubicTo(5.7, 2.2, 3.8, 3.9, 3.8, 6.8);
    corpo.cubicTo(3.8, 9, 4, 10.5, 2.5, 12);
    p.drawPath(corpo);
    p.drawLine(QPointF(6.6, 14.2), QPointF(9.4, 14.2));
}

void informacao(QPainter& p) {
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    p.drawLine(QPointF(8, 7.2), QPointF(8, 11.5));
    // With the round-capped pen, the point comes out as a round dot 1.5 units across.
    p.drawPoint(QPointF(8, 4.8));
}

void pessoa(QPainter& p) {
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    p.drawEllipse(QPointF(8, 6.5), 2.3, 2.3);
    QPainterPath ombros;
    ombros.moveTo(3.8, 12.6);
    ombros.cubicTo(5, 10.2, 11, 10.2, 12.2, 12.6);
    p.drawPath(ombros);
}

void setas(QPainter& p) {
    QPainterPath c;
    c.moveTo(5, 6.5);
    c.lineTo(8, 3.5);
    c.lineTo(11, 6.5);
    c.moveTo(5, 9.5);
    c.lineTo(8, 12.5);
    c.lineTo(11, 9.5);
    p.drawPath(c);
}

void marcado(QPainter& p) {
    QPainterPath c;
    c.moveTo(3, 8.5);
    c.lineTo(6.5, 12);
    c.lineTo(13, 4);
    p.drawPath(c);
}

} // namespace

Simbolo::Simbolo(QQuickItem* pai) : QQuickPaintedItem(pai) {
    setAntialiasing(true);
    setImplicitSize(16, 16);
}

// Built on first call and kept for the process; each entry matches one branch in paint.
const QStringList& Simbolo::conhecidos() {
    static const QStringList nomes{
        QStringLiteral("waveform"),    QStringLiteral("gearshape"),          QStringLiteral("mic"),
        QStringLiteral("bell"),        QStringLiteral("info.circle"),        QStringLiteral("person.crop.circle"),
        QStringLiteral("checkmark"),   QStringLiteral("chevron.up.chevron.down"),
    };
    return nomes;
}

void Simbolo::mudarNome(const QString& nome) {
    if (nome == nome_)
        return;
    nome_ = nome;
    update();
    emit nomeMudou();
}

void Simbolo::mudarCor(const QColor& cor) {
    if (cor == cor_)
        return;
    cor_ = cor;
    update();
    emit corMudou();
}

void Simbolo::paint(QPainter* p) {
    // Uses the smaller side so the icon stays square; an item with no area draws nothing.
    const double lado = std::min(width(), height());
    if (lado <= 0)
        return;
    p->setRenderHint(QPainter::Antialiasing, true);
    // Centers the square along the longer side, then maps 16 units onto it; e.g. a 40 × 24 item
    // gives lado 24, an x offset of 8 and a scale of 1.5.
    p->translate((width() - lado) / 2, (height() - lado) / 2);
    p->scale(lado / 16.0, lado / 16.0);
    // The width is in grid units, so it scales with the icon: 1.5 becomes 2.25 pixels at scale
    // 1.5.
    p->setPen(QPen(cor_, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p->setBrush(Qt::NoBrush);
    if (nome_ == QLatin1String("waveform"))
        ondas(*p);
    else if (nome_ == QLatin1String("gearshape"))
        engrenagem(*p);
    else if (nome_ == QLatin1String("mic"))
        microfone(*p);
    else if (nome_ == QLatin1String("bell"))
        sino(*p);
    else if (nome_ == QLatin1String("info.circle"))
        informacao(*p);
    else if (nome_ == QLatin1String("person.crop.circle"))
        pessoa(*p);
    else if (nome_ == QLatin1String("chevron.up.chevron.down"))
        setas(*p);
    else if (nome_ == QLatin1String("checkmark"))
        marcado(*p);
}

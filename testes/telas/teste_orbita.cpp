// A marca desenhada pelo app contra o SVG da marca da página de retorno, os
// dois no mesmo tamanho, com uma tolerância de pixels (não igualdade).

#include "telas/Aparencia.h"
#include "telas/Cor.h"
#include "telas/Orbita.h"
#include "telas/Telas.h"

#include <QGuiApplication>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQmlComponent>
#include <QQuickWindow>

#include <memory>
#include <QSvgRenderer>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Pulls in the statically linked QML module so Orbita can be created from QML in componenteNaTela.
Q_IMPORT_QML_PLUGIN(Tavelo_TelasPlugin)

namespace {

// A marca em SVG, com as cores das variáveis já trocadas.
QByteArray svgDaMarca(const QString& marca, const QString& acento) {
    // The mark with textual placeholders for two colours. Every occurrence of each placeholder is
    // replaced below with the given colour name before rendering.
    QString svg = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 32 32\" aria-hidden=\"true\">"
        "<path d=\"M25.39 14.004A9.6 9.6 0 1 1 22.424 8.866M16 12.34L16 9.24M19.17 17.83L21.854 19.38M12.83 17.83L10.146 19.38\" "
        "fill=\"none\" stroke=\"var(--marca)\" stroke-width=\"1.75\" stroke-linecap=\"round\"/>"
        "<circle cx=\"16\" cy=\"6.4\" r=\"2.05\" fill=\"var(--marca)\"/>"
        "<circle cx=\"24.314\" cy=\"20.8\" r=\"2.05\" fill=\"var(--marca)\"/>"
        "<circle cx=\"7.686\" cy=\"20.8\" r=\"2.05\" fill=\"var(--marca)\"/>"
        "<circle cx=\"16\" cy=\"16\" r=\"2.7\" fill=\"var(--acento)\"/>"
        "</svg>");
    svg.replace(QStringLiteral("var(--marca)"), marca);
    svg.replace(QStringLiteral("var(--acento)"), acento);
    return svg.toUtf8();
}

// A premultiplied canvas cleared to alpha 0, so anything not drawn stays fully transparent, as the
// geometry checks expect.
QImage vazia(int lado) {
    QImage img(lado, lado, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// O SVG desenhado num pintor, no quadrado (0, 0, 32, 32) da transformação atual.
void desenharSvg(QPainter& p, const QByteArray& svg) {
    // A failed QVERIFY here returns only from this helper. The caller keeps drawing, but the test
    // is already marked failed.
    QSvgRenderer renderizador(svg);
    QVERIFY(renderizador.isValid());
    renderizador.render(&p, QRectF(0, 0, 32, 32));
}

// Fração dos pixels em que algum canal (pré-multiplicado) difere mais que `limiar`.
double diferenca(const QImage& a, const QImage& b, int limiar = 64) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (x.size() != y.size())
        return 1.0;
    int diferentes = 0;
    for (int j = 0; j < x.height(); ++j) {
        for (int i = 0; i < x.width(); ++i) {
            const QRgb p = x.pixel(i, j);
            const QRgb q = y.pixel(i, j);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            if (d > limiar)
                ++diferentes;
        }
    }
    return double(diferentes) / (x.width() * x.height());
}

// O que o estilo deve dar, montado a partir do SVG.
QImage esperada(Orbita::Estilo estilo, int lado, bool escura) {
    QImage img = vazia(lado);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 32-unit SVG box onto the image: lado 128 gives a factor of 4, lado 32 a factor of
    // 1.
    p.scale(lado / 32.0, lado / 32.0);
    switch (estilo) {
    case Orbita::Estilo::marca:
        desenharSvg(p, svgDaMarca(Cor::marca.resolver(escura).name(), Cor::acento.resolver(escura).name()));
        break;
    case Orbita::Estilo::preenchida:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x14, 0x18, 0x1E));
        p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 7, 7);
        // DestinationOut removes the tile wherever the source is opaque. The black mark therefore
        // cuts holes in the tile, and only its alpha matters, not its colour. This is why the
        // centre and satellites read alpha 0 in the geometry test.
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        desenharSvg(p, svgDaMarca(QStringLiteral("#000000"), QStringLiteral("#000000")));
        break;
    case Orbita::Estilo::icone:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x14, 0x18, 0x1E));
        p.drawRoundedRect(QRectF(3, 3, 25, 25), 5.78125, 5.78125);
        // Translating to the centre, scaling and translating back shrinks the mark around (16, 16)
        // instead of toward the top-left corner.
        p.translate(16, 16);
        p.scale(0.64375, 0.64375);
        p.translate(-16, -16);
        // Fixed colours that ignore escura, which is why the icon style compares equal in both
        // appearances.
        desenharSvg(p, svgDaMarca(QStringLiteral("#F4F6F8"), QStringLiteral("#8FD0DE")));
        break;
    }
    return img;
}

// Used only for row names. The empty string after the switch covers values outside the three
// enumerators.
QString nomeDe(Orbita::Estilo e) {
    switch (e) {
    case Orbita::Estilo::preenchida: return QStringLiteral("preenchida");
    case Orbita::Estilo::marca: return QStringLiteral("marca");
    case Orbita::Estilo::icone: return QStringLiteral("icone");
    }
    return {};
}

} // namespace

class TesteOrbita : public QObject {
    Q_OBJECT

private slots:
    // Releases any appearance forced by componenteNaTela so it does not leak into the next row or
    // test.
    void cleanup() { Aparencia::instancia().forcar(std::nullopt); }
    void comoOSvg_data();
    void comoOSvg();
    void geometriaNoCentroENasBordas();
    void iconeNaoSegueAAparenciaEAMarcaInverte();
    void componenteNaTela_data();
    void componenteNaTela();
};

// Three styles × two sizes × two appearances gives 12 rows.
void TesteOrbita::comoOSvg_data() {
    QTest::addColumn<Orbita::Estilo>("estilo");
    QTest::addColumn<int>("lado");
    QTest::addColumn<bool>("escura");
    for (auto estilo : {Orbita::Estilo::preenchida, Orbita::Estilo::marca, Orbita::Estilo::icone}) {
        for (int lado : {32, 128}) {
            for (bool escura : {false, true}) {
                QTest::addRow("%s %d %s", qPrintable(nomeDe(estilo)), lado, escura ? "escura" : "clara")
                    << estilo << lado << escura;
            }
        }
    }
}

void TesteOrbita::comoOSvg() {
    QFETCH(Orbita::Estilo, estilo);
    QFETCH(int, lado);
    QFETCH(bool, escura);
    // With the third argument at 1, the image is exactly lado pixels square, as the next check
    // requires.
    const QImage desenhada = Orbita::imagem(estilo, lado, 1, escura);
    QCOMPARE(desenhada.size(), QSize(lado, lado));
    const double fracao = diferenca(desenhada, esperada(estilo, lado, escura));
    // Mesmo rasterizador dos dois lados: só uns poucos pixels de borda podem diferir.
    QVERIFY2(fracao <= 0.002, qPrintable(QStringLiteral("%1% dos pixels diferem").arg(fracao * 100)));
}

void TesteOrbita::geometriaNoCentroENasBordas() {
    // Na escala 4 (128 pixels), pontos da grade de 32 × 4.
    const auto pixel = [](const QImage& img, double x, double y) { return img.pixelColor(int(x * 4), int(y * 4)); };

    const QImage preenchida = Orbita::imagem(Orbita::Estilo::preenchida, 32, 4, false);
    QCOMPARE(preenchida.size(), QSize(128, 128));
    QCOMPARE(pixel(preenchida, 0.5, 0.5).alpha(), 0);          // fora do ladrilho
    QCOMPARE(pixel(preenchida, 16, 16).alpha(), 0);            // núcleo vazado
    QCOMPARE(pixel(preenchida, 16, 6.4).alpha(), 0);           // satélite de cima vazado
    QCOMPARE(pixel(preenchida, 4, 16), QColor(0x14, 0x18, 0x1E)); // ladrilho cheio
    QCOMPARE(pixel(preenchida, 29, 16).alpha(), 255);          // além do anel, ainda ladrilho

    const QImage marca = Orbita::imagem(Orbita::Estilo::marca, 32, 4, true);
    QCOMPARE(pixel(marca, 16, 16), QColor(0x8F, 0xD0, 0xDE));   // núcleo em acento escuro
    QCOMPARE(pixel(marca, 24.314, 20.8), QColor(0xF4, 0xF6, 0xF8)); // satélite em marca escura
    QCOMPARE(pixel(marca, 2, 2).alpha(), 0);
    // A abertura do anel, centrada em 330°, fica vazia.
    const double a = 330 * M_PI / 180;
    QCOMPARE(pixel(marca, 16 + 9.6 * std::cos(a), 16 + 9.6 * std::sin(a)).alpha(), 0);

    const QImage icone = Orbita::imagem(Orbita::Estilo::icone, 32, 4, false);
    QCOMPARE(pixel(icone, 2, 2).alpha(), 0);                   // fora do ladrilho (3, 3)
    QCOMPARE(pixel(icone, 5, 16), QColor(0x14, 0x18, 0x1E));
    QCOMPARE(pixel(icone, 16, 16), QColor(0x8F, 0xD0, 0xDE));
}

void TesteOrbita::iconeNaoSegueAAparenciaEAMarcaInverte() {
    // QImage equality compares every pixel, so the icon and filled styles must be bit-identical in
    // both appearances, while the marca style must differ.
    QCOMPARE(Orbita::imagem(Orbita::Estilo::icone, 32, 2, false), Orbita::imagem(Orbita::Estilo::icone, 32, 2, true));
    QCOMPARE(Orbita::imagem(Orbita::Estilo::preenchida, 32, 2, false),
             Orbita::imagem(Orbita::Estilo::preenchida, 32, 2, true));
    QVERIFY(Orbita::imagem(Orbita::Estilo::marca, 32, 2, false) != Orbita::imagem(Orbita::Estilo::marca, 32, 2, true));
    // Unknown names give nullopt. componenteNaTela dereferences the result only for the three
    // known names from its rows.
    QCOMPARE(Orbita::estiloDoNome(QStringLiteral("icone")), std::optional(Orbita::Estilo::icone));
    QCOMPARE(Orbita::estiloDoNome(QStringLiteral("outra")), std::nullopt);
}

// Three styles × two appearances gives six rows.
void TesteOrbita::componenteNaTela_data() {
    QTest::addColumn<QString>("estilo");
    QTest::addColumn<bool>("escura");
    for (const char* estilo : {"preenchida", "marca", "icone"}) {
        QTest::addRow("%s clara", estilo) << QString::fromLatin1(estilo) << false;
        QTest::addRow("%s escura", estilo) << QString::fromLatin1(estilo) << true;
    }
}

// O componente Orbita do QML, desenhado numa janela de verdade a 32 pontos.
void TesteOrbita::componenteNaTela() {
    QFETCH(QString, estilo);
    QFETCH(bool, escura);
    Telas::iniciar();
    Aparencia::instancia().forcar(escura);

    QQuickWindow janela;
    janela.setColor(Qt::transparent);
    QQmlEngine motor;
    motor.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent componente(&motor);
    componente.setData(QByteArrayLiteral("import QtQuick\nimport Tavelo.Telas\nOrbita { tamanho: 32 }"), QUrl());
    // The unique_ptr owns the created item, while the window's content item is only its visual
    // parent. Being declared after janela, the item is destroyed before the window.
    std::unique_ptr<QObject> objeto(componente.create());
    QVERIFY2(objeto, qPrintable(componente.errorString()));
    auto* item = qobject_cast<QQuickItem*>(objeto.get());
    QVERIFY(item);
    item->setProperty("estilo", estilo);
    item->setParentItem(janela.contentItem());
    janela.resize(32, 32);
    janela.show();
    QVERIFY(QTest::qWaitForWindowExposed(&janela));
    // Waits until the 32-point size has been applied to the item before grabbing.
    QTRY_VERIFY(item->width() == 32);
    QImage capturada = janela.grabWindow();
    // The grab is brought to 32 × devicePixelRatio and compared with a reference drawn at that
    // width. For example, a ratio of 2 compares 64 × 64 images.
    capturada = capturada.scaled(QSize(32, 32) * capturada.devicePixelRatio()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Pixel (0, 0) lies outside every style's shape, so an opaque value there means the window has
    // a background. The reference is then that background with the expected image drawn over it.
    if (capturada.hasAlphaChannel() == false || qAlpha(capturada.pixel(0, 0)) != 0) {
        // Sem janela transparente (servidor X sem composição), compara sobre o mesmo fundo.
        QImage referencia(capturada.size(), QImage::Format_ARGB32_Premultiplied);
        referencia.fill(capturada.pixel(0, 0));
        QPainter p(&referencia);
        p.drawImage(0, 0, esperada(*Orbita::estiloDoNome(estilo), capturada.width(), escura));
        p.end();
        const double fracao = diferenca(capturada, referencia);
        QVERIFY2(fracao <= 0.002, qPrintable(QStringLiteral("%1% dos pixels diferem").arg(fracao * 100)));
        return;
    }
    // With a transparent window, the grab is compared directly against the expected image on
    // transparency.
    const double fracao = diferenca(capturada, esperada(*Orbita::estiloDoNome(estilo), capturada.width(), escura));
    QVERIFY2(fracao <= 0.002, qPrintable(QStringLiteral("%1% dos pixels diferem").arg(fracao * 100)));
}

QTEST_MAIN(TesteOrbita)
#include "teste_orbita.moc"

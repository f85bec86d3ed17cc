// A página da volta do navegador, byte a byte, e a marca refeita da geometria.

#include "portal/PaginaDeRetorno.h"

#include <QTest>

#include <cmath>
#include <numbers>

namespace {

// Três casas no locale POSIX, sem zeros e ponto sobrando no fim.
QString numero(double x) {
    // "%.3f" rounds to three decimals with a point as separator. For example, 25.39022 becomes
    // "25.390" and 20.8 becomes "20.800".
    QString t = QString::asprintf("%.3f", x);
    // Zeros are stripped only while a point remains. So "20.800" ends as "20.8", "100" keeps its
    // zeros, and "16.000" shrinks to "16.", whose point is removed next.
    while (t.contains(QLatin1Char('.')) && t.endsWith(QLatin1Char('0')))
        t.chop(1);
    if (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    // A tiny negative such as -0.0001 prints as "-0.000" and strips to "-0". It is written "0" so
    // it matches the form the page's own literal would use.
    if (t == QLatin1String("-0"))
        t = QStringLiteral("0");
    return t;
}

// Gives a point on a circle centred at (16,16), the middle of the 32×32 viewBox, with the angle in
// degrees. SVG's y axis points down, so -90° is straight up: ponto(9.6, -90) is (16, 6.4), the top
// satellite's centre.
QPointF ponto(double raio, double graus) {
    const double r = graus * std::numbers::pi / 180.0;
    return {16 + raio * std::cos(r), 16 + raio * std::sin(r)};
}

// Writes x and y separated by one space, the way the path data in the literal mark writes its
// coordinates.
QString par(QPointF p) {
    return numero(p.x()) + QLatin1Char(' ') + numero(p.y());
}

// Assembles the whole expected page. The title and paragraph are inserted as given, with no
// escaping, so each case's text must equal exactly what html() places inside h1 and p.
QString paginaEsperada(const QString& titulo, const QString& paragrafo) {
    // Sets the light palette as CSS custom properties on :root. The dark palette below overrides
    // the same names inside the prefers-color-scheme media query.
    const QString claras = QStringLiteral(
        "--fundo: #F4F6F8; --superficie: #FFFFFF; --borda: #E6EAEE; --marca: #14181E; --acento: #0B5F73; "
        "--texto: #14181E; --suave: #4E5968;");
    const QString escuras = QStringLiteral(
        "--fundo: #0E1217; --superficie: #171C23; --borda: #29313B; --marca: #F4F6F8; --acento: #8FD0DE; "
        "--texto: #F4F6F8; --suave: #B7C0CB;");
    // Builds all the CSS as one string, with "\n" between rules. Any spacing or unit difference
    // fails the byte comparison.
    const QString estilo = QStringLiteral(":root { ") + claras
        + QStringLiteral(" }\n@media (prefers-color-scheme: dark) { :root { ") + escuras
        + QStringLiteral(" } }\n* { box-sizing: border-box; margin: 0; }\nbody { min-height: 100vh; display: grid; "
                         "place-items: center; padding: ")
        + QStringLiteral("24px")
        + QStringLiteral("; background: var(--fundo); color: var(--texto); font-family: system-ui, -apple-system, "
                         "sans-serif; text-align: center; }\nmain { max-width: 100%; padding: ")
        + QStringLiteral("48px")
        + QStringLiteral("; background: var(--superficie); border: 1px solid var(--borda); border-radius: ")
        + QStringLiteral("16px") + QStringLiteral("; }\n.logotipo { display: inline-flex; align-items: center; gap: ")
        + QStringLiteral("9px") + QStringLiteral("; margin-bottom: ") + QStringLiteral("32px")
        + QStringLiteral("; color: var(--marca); font-size: ") + QStringLiteral("22.5px")
        + QStringLiteral("; font-weight: ") + QStringLiteral("600") + QStringLiteral("; }\n.logotipo svg { width: ")
        + QStringLiteral("24px") + QStringLiteral("; height: ") + QStringLiteral("24px")
        + QStringLiteral("; }\nh1 { margin-bottom: ") + QStringLiteral("8px") + QStringLiteral("; font-size: ")
        + QStringLiteral("26px") + QStringLiteral("; font-weight: ") + QStringLiteral("600")
        + QStringLiteral("; letter-spacing: ") + QStringLiteral("-0.025")
        + QStringLiteral("em; }\np { color: var(--suave); }");
    // Writes the mark out with literal numbers. marcaDaGeometria derives the same markup from
    // radii and angles; for example, "M25.39 14.004" is radius 9.6 at -12°. Together the two tests
    // tie the page's mark to that geometry.
    const QString marca = QStringLiteral(
        "<svg viewBox=\"0 0 32 32\" aria-hidden=\"true\">"
        "<path d=\"M25.39 14.004A9.6 9.6 0 1 1 22.424 8.866M16 12.34L16 9.24M19.17 17.83L21.854 19.38M12.83 17.83L10.146 "
        "19.38\" fill=\"none\" stroke=\"var(--marca)\" stroke-width=\"1.75\" stroke-linecap=\"round\"/>"
        "<circle cx=\"16\" cy=\"6.4\" r=\"2.05\" fill=\"var(--marca)\"/>"
        "<circle cx=\"24.314\" cy=\"20.8\" r=\"2.05\" fill=\"var(--marca)\"/>"
        "<circle cx=\"7.686\" cy=\"20.8\" r=\"2.05\" fill=\"var(--marca)\"/>"
        "<circle cx=\"16\" cy=\"16\" r=\"2.7\" fill=\"var(--acento)\"/>"
        "</svg>");
    // Only titulo and paragrafo vary between cases. Everything else, including the head's charset
    // and color-scheme metas, must match byte for byte.
    return QStringLiteral("<!doctype html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n<meta "
                          "name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<meta "
                          "name=\"color-scheme\" content=\"light dark\">\n<title>Tavelo</title>\n<style>\n")
        + estilo + QStringLiteral("\n</style>\n</head>\n<body>\n<main>\n<div class=\"logotipo\">") + marca
        + QStringLiteral("<span>") + QStringLiteral("Quorvo") + QStringLiteral("</span></div>\n<h1>") + titulo
        + QStringLiteral("</h1>\n<p>") + paragrafo + QStringLiteral("</p>\n</main>\n</body>\n</html>");
}

} // namespace

// Checks three things: which case a return URL yields, the exact page for each case, and that the
// mark matches its geometry.
class TestePaginaDeRetorno : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a return URL with whether it must count as received. Only a non-empty code
    // with no non-empty error is received. The last row shows an empty first code does not hide a
    // later non-empty one.
    void caso_data() {
        QTest::addColumn<QString>("retorno");
        QTest::addColumn<bool>("recebida");
        QTest::newRow("código") << "http://127.0.0.1:1/retorno?code=a&state=s" << true;
        QTest::newRow("sem código") << "http://127.0.0.1:1/retorno?state=s" << false;
        QTest::newRow("código vazio") << "http://127.0.0.1:1/retorno?code=&state=s" << false;
        QTest::newRow("erro") << "http://127.0.0.1:1/retorno?code=a&error=x&state=s" << false;
        QTest::newRow("erro vazio") << "http://127.0.0.1:1/retorno?code=a&error=&state=s" << true;
        QTest::newRow("segundo código") << "http://127.0.0.1:1/retorno?code=&code=b" << true;
    }
    void caso() {
        QFETCH(QString, retorno);
        QFETCH(bool, recebida);
        // Checks only whether the result is Caso::recebida, so the false rows accept any other
        // case.
        QCOMPARE(PaginaDeRetorno(QUrl(retorno)).caso() == PaginaDeRetorno::Caso::recebida, recebida);
    }

    // Compares UTF-8 bytes rather than QStrings, so accented text in the titles must also encode
    // identically.
    void paginasByteAByte() {
        QCOMPARE(PaginaDeRetorno(PaginaDeRetorno::Caso::recebida).html().toUtf8(),
                 paginaEsperada(QStringLiteral("Autorização recebida"),
                                QStringLiteral("Pode fechar esta aba e voltar ao Tavelo."))
                     .toUtf8());
        QCOMPARE(PaginaDeRetorno(PaginaDeRetorno::Caso::cancelada).html().toUtf8(),
                 paginaEsperada(QStringLiteral("Autorização cancelada"),
                                QStringLiteral("Nada foi conectado. Pode fechar esta aba."))
                     .toUtf8());
    }

    // A marca escrita confere com a geometria da Órbita.
    void marcaDaGeometria() {
        // The arc runs from -12° to -48° with the large-arc and sweep flags set to 1. It goes the
        // long way, 324° of increasing angle, leaving a 36° gap in the ring. Start point:
        // 16+9.6·cos(-12°)=25.390 → "25.39" and 16+9.6·sin(-12°)=14.004.
        QString caminho = QStringLiteral("M") + par(ponto(9.6, -12)) + QStringLiteral("A9.6 9.6 0 1 1 ")
            + par(ponto(9.6, -48));
        QString satelites;
        // Places three satellites 120° apart: top, lower right and lower left. At 30°:
        // x=16+9.6·0.866=24.314 and y=16+9.6·0.5=20.8.
        for (const double angulo : {-90.0, 30.0, 150.0}) {
            // Each spoke runs along its satellite's angle from radius 3.66 to 6.76, between the
            // centre dot (r 2.7) and the satellite. At -90° it goes from (16,12.34) to (16,9.24).
            caminho += QStringLiteral("M") + par(ponto(3.66, angulo)) + QStringLiteral("L") + par(ponto(6.76, angulo));
            // Puts each satellite centre on the same 9.6 radius as the ring.
            const QPointF s = ponto(9.6, angulo);
            satelites += QStringLiteral("<circle cx=\"%1\" cy=\"%2\" r=\"2.05\" fill=\"var(--marca)\"/>")
                             .arg(numero(s.x()), numero(s.y()));
        }
        const QString esperada = QStringLiteral("<svg viewBox=\"0 0 32 32\" aria-hidden=\"true\"><path d=\"") + caminho
            + QStringLiteral("\" fill=\"none\" stroke=\"var(--marca)\" stroke-width=\"1.75\" "
                             "stroke-linecap=\"round\"/>")
            + satelites + QStringLiteral("<circle cx=\"16\" cy=\"16\" r=\"2.7\" fill=\"var(--acento)\"/></svg>");
        // Compares as QStrings, so every character of marca() must match, including the attribute
        // order.
        QCOMPARE(PaginaDeRetorno::marca(), esperada);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestePaginaDeRetorno)
#include "teste_pagina_de_retorno.moc"

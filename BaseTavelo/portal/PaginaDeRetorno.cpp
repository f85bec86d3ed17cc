/*
 * Builds the HTML page the browser shows when the Portal sends it back to the local listener. The
 * query of the returned URL decides whether authorization was received or cancelled, and that case
 * picks the title and paragraph. The page inlines its stylesheet, whose CSS custom properties come
 * from the light and dark color pairs, and an inline SVG mark, so it needs no further requests.
 */
#include "portal/PaginaDeRetorno.h"

#include <QUrlQuery>

namespace {

// A color token: the CSS variable name and its hex value without '#', one for the light scheme and
// one for the dark.
struct Cor {
    const char* nome;
    const char* clara;
    const char* escura;
};

// Os mesmos pares dos tokens de cor do app.
constexpr Cor cores[] = {
    {"fundo", "F4F6F8", "0E1217"},   {"superficie", "FFFFFF", "171C23"}, {"borda", "E6EAEE", "29313B"},
    {"marca", "14181E", "F4F6F8"},   {"acento", "0B5F73", "8FD0DE"},     {"texto", "14181E", "F4F6F8"},
    {"suave", "4E5968", "B7C0CB"},
};

// Turns every entry of cores into one '--name: #hex;' declaration from the chosen column, joined
// by spaces; the first entry in light mode becomes '--fundo: #F4F6F8;'.
QString variaveis(bool escura) {
    QStringList lista;
    for (const Cor& cor : cores)
        lista.append(QStringLiteral("--%1: #%2;").arg(QLatin1String(cor.nome),
                                                      QLatin1String(escura ? cor.escura : cor.clara)));
    return lista.join(QLatin1Char(' '));
}

// A parameter counts only if at least one of its repeated values is non-empty after full decoding,
// so '?code=' counts as absent while '?code=&code=x' counts as present.
bool temValorNaoVazio(const QUrlQuery& consulta, const QString& nome) {
    for (const QString& valor : consulta.allQueryItemValues(nome, QUrl::FullyDecoded))
        if (!valor.isEmpty())
            return true;
    return false;
}

} // namespace

// Cancelled when any non-empty error is present or no non-empty code exists, so only a non-empty
// code with no non-empty error gives recebida; '?code=a&error=' is recebida, while
// '?error=denied&code=a' is cancelada.
PaginaDeRetorno::PaginaDeRetorno(const QUrl& retorno) {
    const QUrlQuery consulta(retorno);
    const bool cancelada = temValorNaoVazio(consulta, QStringLiteral("error"))
        || !temValorNaoVazio(consulta, QStringLiteral("code"));
    caso_ = cancelada ? Caso::cancelada : Caso::recebida;
}

QString PaginaDeRetorno::titulo() const {
    return caso_ == Caso::recebida ? QStringLiteral("Autorização recebida") : QStringLiteral("Autorização cancelada");
}

QString PaginaDeRetorno::paragrafo() const {
    return caso_ == Caso::recebida ? QStringLiteral("Pode fechar esta aba e voltar ao Tavelo.")
                                   : QStringLiteral("Nada foi conectado. Pode fechar esta aba.");
}

// The dark values override the same :root variables inside a prefers-color-scheme media query, so
// the page follows the browser's scheme; the remaining rules refer to colors only through those
// variables.
QString PaginaDeRetorno::folhaDeEstilo() {
    return QStringLiteral(":root { ") + variaveis(false)
        + QStringLiteral(" }\n@media (prefers-color-scheme: dark) { :root { ") + variaveis(true)
        + QStringLiteral(" } }\n* { box-sizing: border-box; margin: 0; }\n"
                         "body { min-height: 100vh; display: grid; place-items: center; padding: 24px"
                         "; background: var(--fundo); color: var(--texto); font-family: system-ui, -apple-system, "
                         "sans-serif; text-align: center; }\nmain { max-width: 100%; padding: 48px"
                         "; background: var(--superficie); border: 1px solid var(--borda); border-radius: 16px"
                         "; }\n.logotipo { display: inline-flex; align-items: center; gap: 9px"
                         "; margin-bottom: 32px"
                         "; color: var(--marca); font-size: 22.5px"
                         "; font-weight: 600"
                         "; }\n.logotipo svg { width: 24px"
                         "; height: 24px"
                         "; }\nh1 { margin-bottom: 8px"
                         "; font-size: 26px"
                         "; font-weight: 600"
                         "; letter-spacing: -0.025"
                         "em; }\np { color: var(--suave); }");
}

QString PaginaDeRetorno::marca() {
    return QStringLiteral(
        "<svg viewBox=\"0 0 32 32\" aria-hidden=\"true\">"
        "<path d=\"M25.39 14.004A9.6 9.6 0 1 1 22.424 8.866M16 12.34L16 9.24M19.17 17.83L21.854 19.38M12.83 "
        "17.83L10.146 19.38\" fill=\"none\" stroke=\"var(--marca)\" stroke-width=\"1.75\" stroke-linecap=\"round\"/>"
        "<circle cx=\"16\" cy=\"6.4\" r=\"2.05\" fill=\"var(--marca)\"/>"
        "<circle cx=\"24.314\" cy=\"20.8\" r=\"2.05\" fill=\"var(--marca)\"/>"
        "<circle cx=\"7.686\" cy=\"20.8\" r=\"2.05\" fill=\"var(--marca)\"/>"
        "<circle cx=\"16\" cy=\"16\" r=\"2.7\" fill=\"var(--acento)\"/>"
        "</svg>");
}

// Title and paragraph are fixed strings chosen by caso_, so no text from the returned URL ever
// reaches the markup.
QString PaginaDeRetorno::html() const {
    return QStringLiteral("<!doctype html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                          "<meta name=\"color-scheme\" content=\"light dark\">\n<title>Tavelo</title>\n<style>\n")
        + folhaDeEstilo()
        + QStringLiteral("\n</style>\n</head>\n<body>\n<main>\n<div class=\"logotipo\">") + marca()
        + QStringLiteral("<span>Quorvo</span></div>\n<h1>") + titulo() + QStringLiteral("</h1>\n<p>") + paragrafo()
        + QStringLiteral("</p>\n</main>\n</body>\n</html>");
}

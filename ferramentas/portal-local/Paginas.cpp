/*
 * Builds the HTML pages of the local Portal as plain strings: the authorization screen, the list
 * of received recordings, one recording's page, and the error page. Each public function passes a
 * title and a body fragment to pagina, which wraps them in one document with a shared inline
 * stylesheet. Text from outside goes through escapar before it is placed in markup. detalhes
 * renders a single recording card for both the list and the detail page.
 */
#include "Paginas.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

namespace paginas {

namespace {

// The stylesheet is inlined into every page because the server's Content-Security-Policy allows
// inline styles but no stylesheet source.
const char* const estilo = R"(
:root { color-scheme: light dark; --fundo: #F4F6F8; --superficie: #FFFFFF; --borda: #E6EAEE; --texto: #14181E; --suave: #4E5968; --acento: #0B5F73; }
@media (prefers-color-scheme: dark) { :root { --fundo: #0E1217; --superficie: #171C23; --borda: #29313B; --texto: #F4F6F8; --suave: #B7C0CB; --acento: #8FD0DE; } }
* { box-sizing: border-box; }
body { margin: 0; padding: 24px; background: var(--fundo); color: var(--texto); font-family: system-ui, sans-serif; }
main { max-width: 960px; margin: 0 auto; }
.cartao { background: var(--superficie); border: 1px solid var(--borda); border-radius: 12px; padding: 20px; margin-bottom: 16px; }
h1 { font-size: 24px; margin: 0 0 16px; } h2 { font-size: 17px; margin: 0 0 8px; }
p, dd { color: var(--suave); } dl { display: grid; grid-template-columns: max-content 1fr; gap: 4px 16px; margin: 8px 0; }
dt { font-weight: 600; } dd { margin: 0; font-family: ui-monospace, monospace; overflow-wrap: anywhere; }
button { font: inherit; padding: 8px 18px; border-radius: 8px; border: 1px solid var(--borda); background: var(--superficie); color: var(--texto); cursor: pointer; }
button.principal { background: var(--acento); color: var(--fundo); border-color: var(--acento); }
label { display: block; margin: 8px 0; } input[type=text] { font: inherit; padding: 6px; width: 100%; }
.acoes { display: flex; gap: 12px; margin-top: 16px; } .apagada { opacity: .6; } audio { width: 100%; margin-top: 8px; }
a { color: var(--acento); }
)";

QString pagina(const QString& titulo, const QString& corpo) {
    // The title is escaped here but the body is inserted as given, so callers must escape whatever
    // they put into corpo. A multi-argument arg() substitutes all markers in a single pass, so a
    // "%1" inside a value is not expanded again.
    return QStringLiteral("<!doctype html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                          "<title>%1 — Portal local</title>\n<style>%2</style>\n</head>\n<body>\n<main>\n%3\n</main>\n"
                          "</body>\n</html>\n")
        .arg(escapar(titulo), QString::fromUtf8(estilo), corpo);
}

// comLigacao turns the id in the heading into a link to the recording's own page. The list page
// passes true, and the detail page passes false because it already is that page.
QString detalhes(const QString& base, const GravacaoRecebida& g, bool comLigacao) {
    const bool apagada = g.campos.value(u"apagada").toBool();
    const QJsonObject arquivo = g.campos.value(u"arquivo").toObject();
    QString dl;
    const auto linha = [&](const QString& t, const QString& v) {
        // Both the label and the value are escaped, and an empty value is shown as an em dash.
        dl += QStringLiteral("<dt>%1</dt><dd>%2</dd>").arg(escapar(t), escapar(v.isEmpty() ? QStringLiteral("—") : v));
    };
    linha(QStringLiteral("Usuário"), g.usuario);
    // Each entry of campos.json's "campos" array is read as a [label, value] pair. Missing
    // elements come out as empty strings and are shown as the em dash.
    for (const QJsonValue c : g.campos.value(u"campos").toArray()) linha(c.toArray().at(0).toString(), c.toArray().at(1).toString());
    linha(QStringLiteral("Arquivo"), QStringLiteral("%1 (%2, %3 bytes)")
                                         .arg(arquivo.value(u"nome").toString(), arquivo.value(u"tipo").toString(),
                                              QString::number(static_cast<qint64>(arquivo.value(u"tamanho").toDouble()))));
    linha(QStringLiteral("Recebida em"), g.campos.value(u"recebidaEm").toString());
    if (apagada) linha(QStringLiteral("Apagada em"), g.campos.value(u"apagadaEm").toString());
    const QString endereco = base + QStringLiteral("/gravacoes/") + g.id;
    QString titulo = escapar(g.id);
    // The address is escaped a second time when it goes inside the href attribute, while titulo is
    // already escaped.
    if (comLigacao) titulo = QStringLiteral("<a href=\"%1\">%2</a>").arg(escapar(endereco), titulo);
    QString html = QStringLiteral("<section class=\"cartao%1\">\n<h2>%2%3</h2>\n<dl>%4</dl>\n")
                       .arg(apagada ? QStringLiteral(" apagada") : QString(), titulo,
                            apagada ? QStringLiteral(" (apagada)") : QString(), dl);
    // A deleted recording keeps its card, dimmed and marked "(apagada)", but gets no player and no
    // delete button. Its audio URL would return 404 anyway.
    if (!apagada)
        html += QStringLiteral("<audio controls preload=\"none\" src=\"%1/audio\"></audio>\n"
                               "<form method=\"post\" action=\"%1/apagar\" class=\"acoes\">"
                               "<button type=\"submit\">Apagar</button></form>\n")
                    .arg(escapar(endereco));
    return html + QStringLiteral("</section>\n");
}

}  // namespace

// toHtmlEscaped leaves single quotes alone, so they are replaced here as well. That keeps values
// safe inside attributes written with either quote style.
QString escapar(const QString& t) { return t.toHtmlEscaped().replace(u'\'', QStringLiteral("&#39;")); }

QString autorizacao(const QString& base, const QList<std::pair<QString, QString>>& parametros,
                    const QString& dispositivo, const QString& usuario, const QString& nome) {
    QString escondidos;
    // Every authorization parameter goes back as a hidden input, so the POST carries the same
    // values that the GET carried and passes the same validation again.
    for (const auto& [n, v] : parametros)
        escondidos += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">\n").arg(escapar(n), escapar(v));
    // The form posts to the same authorization path under the base. The two buttons share the name
    // "decisao" and differ only in value, which the server reads to choose.
    const QString corpo =
        QStringLiteral("<section class=\"cartao\">\n<h1>Conectar o Tavelo</h1>\n"
                       "<p>O Tavelo em <strong>%1</strong> pede acesso à sua conta no Portal local.</p>\n"
                       "<form method=\"post\" action=\"%2/aplicativo/autorizar\">\n%3"
                       "<label>Usuário (sub do acesso)<input type=\"text\" name=\"usuario\" value=\"%4\"></label>\n"
                       "<label>Nome mostrado<input type=\"text\" name=\"nome\" value=\"%5\"></label>\n"
                       "<div class=\"acoes\"><button class=\"principal\" type=\"submit\" name=\"decisao\" "
                       "value=\"autorizar\">Autorizar</button>"
                       "<button type=\"submit\" name=\"decisao\" value=\"negar\">Negar</button></div>\n</form>\n</section>")
            .arg(escapar(dispositivo), escapar(base), escondidos, escapar(usuario), escapar(nome));
    return pagina(QStringLiteral("Autorização"), corpo);
}

QString erro(const QString& titulo, const QString& mensagem) {
    return pagina(titulo, QStringLiteral("<section class=\"cartao\">\n<h1>%1</h1>\n<p>%2</p>\n</section>")
                              .arg(escapar(titulo), escapar(mensagem)));
}

QString gravacoes(const QString& base, const QList<GravacaoRecebida>& lista) {
    // An empty list still renders the heading, followed by a short note in place of any cards.
    QString corpo = QStringLiteral("<h1>Gravações recebidas</h1>\n");
    if (lista.isEmpty()) corpo += QStringLiteral("<p>Nenhuma gravação chegou ainda.</p>\n");
    for (const GravacaoRecebida& g : lista) corpo += detalhes(base, g, true);
    return pagina(QStringLiteral("Gravações"), corpo);
}

QString gravacao(const QString& base, const GravacaoRecebida& g) {
    // The back link points to base + "/gravacoes", which the server maps to the same list as "/".
    return pagina(QStringLiteral("Gravação"),
                  QStringLiteral("<p><a href=\"%1/gravacoes\">← Todas as gravações</a></p>\n%2")
                      .arg(escapar(base), detalhes(base, g, false)));
}

}  // namespace paginas

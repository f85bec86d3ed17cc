/*
 * Parses and checks the signed update feed. `abrir` splits the final signature comment from the
 * exact bytes before it, and `conferir` verifies the Ed25519 signature over those bytes before
 * `interpretar` reads any XML. `conferir` then requires the issue and validity instants, and
 * checks their order, the current time and the last accepted feed. `interpretar` walks the XML
 * token by token, using a hand-kept depth counter to tell channel children from item children.
 * `maisNova` picks among the parsed items, and `envelopar` builds exactly what `abrir` takes
 * apart.
 */
#include "FeedDeAtualizacao.h"

#include "AssinaturaEd25519.h"

#include <QXmlStreamReader>

#include <algorithm>

namespace FeedDeAtualizacao {

namespace {

// The closing marker: `abrir` takes the first one after the signature marker and allows only
// whitespace after it, so no unsigned bytes can trail the signature.
const QByteArray fimDaAssinatura = QByteArrayLiteral(" -->");

// Only space, newline, carriage return and tab count as whitespace; an empty array passes, so a
// document ending right at " -->" is accepted.
bool soEspacos(const QByteArray& bytes) {
    return std::all_of(bytes.cbegin(), bytes.cend(),
                       [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; });
}

// Used only to write instants into refusal messages.
QString texto(const QDateTime& t) {
    return t.toString(Qt::ISODate);
}

} // namespace

std::optional<QDateTime> instante(const QString& texto) {
    // Trimming lets element text with surrounding whitespace parse. The conversion to UTC below
    // makes later comparisons independent of the written offset: 12:00+02:00 and 10:00Z become the
    // same instant.
    const QDateTime t = QDateTime::fromString(texto.trimmed(), Qt::ISODateWithMs);
    // Sem o fuso escrito, o mesmo texto seria outro instante em cada computador.
    if (!t.isValid() || t.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return t.toUTC();
}

std::optional<FeedLido> interpretar(const QByteArray& xml) {
    QXmlStreamReader leitor(xml);
    FeedLido feed;
    std::optional<ItemDaAtualizacao> item;
    bool rss = false;
    int profundidade = 0;  // rss = 1, channel = 2
    // Only start and end elements matter; text, comments and processing instructions fall through
    // untouched.
    while (!leitor.atEnd()) {
        const auto token = leitor.readNext();
        if (token == QXmlStreamReader::DTD)
            return std::nullopt;  // nada de entidades declaradas no feed
        if (token == QXmlStreamReader::StartElement) {
            ++profundidade;
            // Tavelo elements must carry the namespace, while the RSS ones (rss, item, enclosure)
            // must carry none; each branch checks the side it expects.
            const bool nosso = leitor.namespaceUri() == espacoDeNomes;
            const auto nome = leitor.name();
            if (!rss) {
                // The first start element must be an un-namespaced rss, otherwise the whole
                // document is refused.
                if (nome != QLatin1String("rss") || !leitor.namespaceUri().isEmpty())
                    return std::nullopt;
                rss = true;
            } else if (!item && nosso && profundidade == 3
                       && (nome == QLatin1String("emitido") || nome == QLatin1String("validade"))) {
                // A validade vale para o canal inteiro: uma vez cada, no canal.
                std::optional<QDateTime>& campo = nome == QLatin1String("emitido") ? feed.emitido : feed.validade;
                // Once a field is set, a repeat refuses the feed instead of overwriting it. Depth
                // 3 means a direct child of channel, and the same names inside an item never reach
                // this branch.
                if (campo)
                    return std::nullopt;
                campo = instante(leitor.readElementText());
                // Without this step the counter would stay one too high, since no EndElement token
                // follows readElementText.
                --profundidade;  // readElementText consumiu o fim do elemento
                if (!campo)
                    return std::nullopt;
            } else if (!nosso && nome == QLatin1String("item")) {
                // An item start at any depth begins an empty item; it is kept only if its end tag
                // arrives with a version.
                item = ItemDaAtualizacao{};
            } else if (item && nosso && nome == QLatin1String("versao")) {
                item->versao = leitor.readElementText().trimmed();
                --profundidade;
            } else if (item && nosso && nome == QLatin1String("critica")) {
                // The flag comes from the element's presence alone. Its content is not read, so
                // its end tag reaches the EndElement branch and balances the depth.
                item->critica = true;
            } else if (item && !nosso && nome == QLatin1String("enclosure")) {
                const auto atributos = leitor.attributes();
                const QString url = atributos.value(QLatin1String("url")).toString();
                // A missing or empty url leaves `arquivo` unset. A url that StrictMode rejects is
                // still stored, as an invalid QUrl.
                if (!url.isEmpty())
                    item->arquivo = QUrl(url, QUrl::StrictMode);
                bool ok = false;
                const qint64 tamanho = atributos.value(QLatin1String("length")).toLongLong(&ok);
                // Missing, non-numeric or negative lengths become -1: length="abc" gives -1,
                // length="123" gives 123.
                item->tamanho = ok && tamanho >= 0 ? tamanho : -1;
                // The signature attribute is looked up in the Tavelo namespace and decoded
                // leniently; its length is not checked here.
                item->assinatura = QByteArray::fromBase64(
                    atributos.value(espacoDeNomes, QLatin1String("assinatura")).toLatin1());
            } else if (item && nosso && nome == QLatin1String("diferenca")) {
                // Each diferenca appends, so repeats pile up in document order.
                item->diferencas.append(QUrl(leitor.attributes().value(QLatin1String("url")).toString(),
                                             QUrl::StrictMode));
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --profundidade;
            // Only the end of an un-namespaced item closes the current one, and nested ends of
            // other elements leave it open.
            if (item && leitor.namespaceUri().isEmpty() && leitor.name() == QLatin1String("item")) {
                if (!item->versao.isEmpty())
                    feed.itens.append(*item);
                item.reset();
            }
        }
    }
    // A reader error anywhere, such as malformed or truncated XML, throws away everything gathered
    // so far.
    if (leitor.hasError() || !rss)
        return std::nullopt;
    return feed;
}

// Keeps the strictly greatest parseable version above the installed one, and on a tie the first
// wins. With 0.1.0 installed and items 0.2.0, 0.3.0 and 0.3.0, the first 0.3.0 is chosen.
std::optional<ItemDaAtualizacao> maisNova(const QList<ItemDaAtualizacao>& itens, const VersaoDoApp& instalada) {
    std::optional<ItemDaAtualizacao> escolhido;
    std::optional<VersaoDoApp> maior;
    for (const auto& item : itens) {
        const auto versao = VersaoDoApp::deTexto(item.versao);
        if (!versao || !(instalada < *versao))
            continue;
        if (!maior || *maior < *versao) {
            maior = versao;
            escolhido = item;
        }
    }
    return escolhido;
}

std::variant<Envelope, QString> abrir(const QByteArray& documento) {
    // The last occurrence is taken, so the same marker text appearing earlier, for instance in an
    // XML comment, is treated as part of the signed bytes.
    const qsizetype inicio = documento.lastIndexOf(marcaDaAssinatura);
    if (inicio < 0)
        return QStringLiteral("o feed não está assinado");
    const QByteArray resto = documento.mid(inicio + marcaDaAssinatura.size());
    const qsizetype fim = resto.indexOf(fimDaAssinatura);
    if (fim < 0 || !soEspacos(resto.mid(fim + fimDaAssinatura.size())))
        return QStringLiteral("a assinatura do feed não é o fim do documento");
    // With AbortOnBase64DecodingErrors, any invalid character fails the decode instead of being
    // skipped; the result must then be exactly 64 bytes.
    const auto decodificada =
        QByteArray::fromBase64Encoding(resto.left(fim), QByteArray::AbortOnBase64DecodingErrors);
    if (!decodificada || decodificada.decoded.size() != 64)
        return QStringLiteral("a assinatura do feed é ilegível");
    // The signed bytes are everything before the marker, unchanged, including the XML's own
    // trailing newline.
    return Envelope{documento.left(inicio), decodificada.decoded};
}

QByteArray envelopar(const QByteArray& xml, const QByteArray& assinatura) {
    // The final '\n' sits after " -->", where `abrir` accepts whitespace, so `abrir` on this
    // output returns `xml` unchanged as the signed part.
    return xml + marcaDaAssinatura + assinatura.toBase64() + fimDaAssinatura + '\n';
}

std::variant<FeedLido, QString> conferir(const QByteArray& documento, const QByteArray& chave, const QDateTime& agora,
                                         const std::optional<QDateTime>& ultimoAceito) {
    const auto envelope = abrir(documento);
    if (const QString* motivo = std::get_if<QString>(&envelope))
        return *motivo;
    const auto& [assinado, assinatura] = std::get<Envelope>(envelope);
    // Nada do que veio é lido antes de a assinatura conferir.
    if (!AssinaturaEd25519::confere(assinado, assinatura, chave))
        return QStringLiteral("a assinatura do feed não confere com a chave desta montagem");
    // Only the verified bytes are parsed, never the signature comment.
    auto feed = interpretar(assinado);
    if (!feed)
        return QStringLiteral("o feed assinado é ilegível");
    if (!feed->emitido || !feed->validade)
        return QStringLiteral("o feed não diz quando foi emitido e até quando vale");
    if (*feed->validade <= *feed->emitido)
        return QStringLiteral("a validade do feed (%1) não passa da emissão (%2)")
            .arg(texto(*feed->validade), texto(*feed->emitido));
    // A feed whose validity equals `agora` already counts as expired.
    if (agora >= *feed->validade)
        return QStringLiteral("o feed venceu em %1").arg(texto(*feed->validade));
    // An issue time equal to the last accepted one passes, so fetching the same feed again is
    // accepted.
    if (ultimoAceito && *feed->emitido < *ultimoAceito)
        return QStringLiteral("o feed foi emitido em %1, antes do último aceito (%2)")
            .arg(texto(*feed->emitido), texto(*ultimoAceito));
    return std::move(*feed);
}

} // namespace FeedDeAtualizacao

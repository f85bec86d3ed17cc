/*
 * Builds the update configuration only when every rule holds. The feed must be a strictly parsed
 * URL, accepted by EnderecoNoPortal against the Portal, with a real path. The key must be ASCII
 * Base64 that decodes to exactly 32 bytes. Any failure gives nullopt, so callers never get a
 * partly valid configuration.
 */
#include "atualizacao/ConfiguracaoDoAtualizador.h"

#include "inicio/EnderecoNoPortal.h"

#include <QByteArray>

namespace {

std::optional<QByteArray> chaveDe(const QString& texto) {
    // AbortOnBase64DecodingErrors makes stray characters fail instead of being skipped; a 32-byte
    // key is 44 Base64 characters ending in one '=', and any other decoded size is rejected.
    const auto decodificada = QByteArray::fromBase64Encoding(texto.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decodificada || decodificada.decoded.size() != 32)
        return std::nullopt;
    // Só ASCII: um caractere fora dele viraria outro byte em toLatin1().
    for (const QChar c : texto) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    return decodificada.decoded;
}

std::optional<QString> textoDe(const QJsonObject& info, const QString& nome) {
    const QJsonValue v = info.value(nome);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

} // namespace

std::optional<ConfiguracaoDoAtualizador> ConfiguracaoDoAtualizador::de(const std::optional<QString>& appcast,
                                                                       const std::optional<QString>& chavePublica,
                                                                       const QUrl& portal) {
    if (!appcast || !chavePublica)
        return std::nullopt;
    // Trimmed first, so whitespace around the value in the info file does not invalidate the URL.
    const QUrl url(appcast->trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    if (!EnderecoNoPortal::aceito(url, portal))
        return std::nullopt;
    const QString caminho = url.path();
    if (caminho.isEmpty() || caminho == QLatin1String("/"))
        return std::nullopt;
    // The trimmed text is what gets stored, so bytesDaChave decodes the same string validated
    // here.
    const QString chave = chavePublica->trimmed();
    if (!chaveDe(chave))
        return std::nullopt;
    return ConfiguracaoDoAtualizador{url, chave};
}

std::optional<ConfiguracaoDoAtualizador> ConfiguracaoDoAtualizador::deInformacoes(const QJsonObject& info,
                                                                                  const QUrl& portal) {
    return de(textoDe(info, chaveDoAppcast), textoDe(info, chaveDaChavePublica), portal);
}

QByteArray ConfiguracaoDoAtualizador::bytesDaChave() const {
    return chaveDe(chavePublica).value_or(QByteArray());
}

/*
 * Decodes the Portal's JSON answer about this app's versions. Every member's type is checked
 * first: app and sistema must be strings, ativo a bool, and versao and versaoMinima must be
 * absent, null or strings. Any other shape gives nullopt. After that the app must be "tavelo" and
 * the system must match the request. An inactive or version-less answer gives an empty
 * VersaoPublicada, with both fields absent, which is different from nullopt.
 */
#include "atualizacao/VersaoPublicada.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Membro de texto opcional: ausente ou null é nada; outro tipo invalida o corpo.
bool textoOpcional(const QJsonObject& o, const QString& nome, std::optional<QString>& saida) {
    // A missing key or null leaves saida untouched, so the caller's nullopt stays.
    const QJsonValue v = o.value(nome);
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    saida = v.toString();
    return true;
}

} // namespace

std::optional<VersaoPublicada> VersaoPublicada::interpretar(const QByteArray& dados, const QString& pedido) {
    QJsonParseError erro{};
    const QJsonDocument documento = QJsonDocument::fromJson(dados, &erro);
    // Unparseable JSON, or a root that is not an object such as an array, is rejected.
    if (erro.error != QJsonParseError::NoError || !documento.isObject())
        return std::nullopt;
    const QJsonObject corpo = documento.object();
    const QJsonValue app = corpo.value(QStringLiteral("app"));
    const QJsonValue sistema = corpo.value(QStringLiteral("sistema"));
    const QJsonValue ativo = corpo.value(QStringLiteral("ativo"));
    if (!app.isString() || !sistema.isString() || !ativo.isBool())
        return std::nullopt;
    std::optional<QString> versao;
    std::optional<QString> minima;
    if (!textoOpcional(corpo, QStringLiteral("versao"), versao)
        || !textoOpcional(corpo, QStringLiteral("versaoMinima"), minima))
        return std::nullopt;

    if (app.toString() != QLatin1String("tavelo") || sistema.toString() != pedido)
        return std::nullopt;
    // When ativo is false, the version strings are never parsed, so malformed ones do not reject
    // the body.
    if (!ativo.toBool())
        return VersaoPublicada{};
    std::optional<VersaoDoApp> lidaVersao;
    std::optional<VersaoDoApp> lidaMinima;
    // A version string that is present but malformed rejects the whole body. The assignment inside
    // the condition keeps the parsed value.
    if (versao && !(lidaVersao = VersaoDoApp::deTexto(*versao)))
        return std::nullopt;
    if (minima && !(lidaMinima = VersaoDoApp::deTexto(*minima)))
        return std::nullopt;
    // Uma mínima sem versão publicada não vale.
    if (!lidaVersao)
        return VersaoPublicada{};
    return VersaoPublicada{lidaVersao, lidaMinima};
}

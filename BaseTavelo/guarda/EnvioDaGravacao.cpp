/*
 * Converts an upload record to and from the JSON object kept under "envio". The status enum maps
 * both ways through one table of names, and the optional reason, portal id and sent time are
 * written only when set. Reading requires a known "situacao"; an optional that is missing or null
 * stays absent, while any other value must parse or the whole record is rejected.
 */
#include "guarda/EnvioDaGravacao.h"

#include "guarda/FormatoJson.h"

#include <array>

namespace {

// One entry per enumerator, used in both directions. A new Codigo needs an entry here, or texto
// returns an empty string for it and codigoDe never yields it.
const std::array<std::pair<EnvioDaGravacao::Codigo, const char*>, 6> codigos = {{
    {EnvioDaGravacao::Codigo::aguardando, "aguardando"},
    {EnvioDaGravacao::Codigo::enviando, "enviando"},
    {EnvioDaGravacao::Codigo::enviada, "enviada"},
    {EnvioDaGravacao::Codigo::falhou, "falhou"},
    {EnvioDaGravacao::Codigo::apagada, "apagada"},
    {EnvioDaGravacao::Codigo::ausente, "ausente"},
}};

}  // namespace

QString EnvioDaGravacao::texto(Codigo codigo) {
    for (const auto& [c, t] : codigos)
        if (c == codigo)
            return QString::fromLatin1(t);
    return {};
}

std::optional<EnvioDaGravacao::Codigo> EnvioDaGravacao::codigoDe(const QString& texto) {
    for (const auto& [c, t] : codigos)
        if (texto == QLatin1String(t))
            return c;
    return std::nullopt;
}

QJsonObject EnvioDaGravacao::json() const {
    QJsonObject o{{QStringLiteral("situacao"), texto(situacao)}};
    if (motivo)
        o.insert(QStringLiteral("motivo"), *motivo);
    if (idNoPortal)
        o.insert(QStringLiteral("idNoPortal"), FormatoJson::textoDoUuid(*idNoPortal));
    if (enviadaEm)
        o.insert(QStringLiteral("enviadaEm"), FormatoJson::textoDaData(*enviadaEm));
    return o;
}

std::optional<EnvioDaGravacao> EnvioDaGravacao::deJson(const QJsonValue& valor) {
    if (!valor.isObject())
        return std::nullopt;
    const QJsonObject o = valor.toObject();
    const QJsonValue situacao = o.value(QStringLiteral("situacao"));
    if (!situacao.isString())
        return std::nullopt;
    // An unrecognized name gives nullopt, so an unknown status fails the read instead of falling
    // back to a default.
    const auto codigo = codigoDe(situacao.toString());
    if (!codigo)
        return std::nullopt;
    EnvioDaGravacao envio;
    envio.situacao = *codigo;

    // Opcionais: ausentes ou null contam como ausentes; qualquer outro valor precisa ser válido.
    const QJsonValue motivo = o.value(QStringLiteral("motivo"));
    if (!motivo.isUndefined() && !motivo.isNull()) {
        if (!motivo.isString())
            return std::nullopt;
        envio.motivo = motivo.toString();
    }
    const QJsonValue idNoPortal = o.value(QStringLiteral("idNoPortal"));
    if (!idNoPortal.isUndefined() && !idNoPortal.isNull()) {
        envio.idNoPortal = FormatoJson::uuidDoTexto(idNoPortal);
        if (!envio.idNoPortal)
            return std::nullopt;
    }
    const QJsonValue enviadaEm = o.value(QStringLiteral("enviadaEm"));
    if (!enviadaEm.isUndefined() && !enviadaEm.isNull()) {
        envio.enviadaEm = FormatoJson::dataDoTexto(enviadaEm);
        if (!envio.enviadaEm)
            return std::nullopt;
    }
    return envio;
}

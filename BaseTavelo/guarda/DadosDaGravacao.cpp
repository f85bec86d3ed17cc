/*
 * Turns a recording's record into compact JSON and back. json() always writes id, origem and
 * inicio, and adds each optional member only when it is set. deJson rejects the whole record on
 * invalid JSON, a non-object, a missing or malformed required member, or an optional member
 * present with a bad value. Absent or null optionals stay unset, and unknown keys are ignored.
 */
#include "guarda/DadosDaGravacao.h"

#include "guarda/FormatoJson.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A missing key and a JSON null both count as absent.
bool presente(const QJsonValue& v) {
    return !v.isUndefined() && !v.isNull();
}

}  // namespace

QByteArray DadosDaGravacao::json() const {
    QJsonObject o{
        {QStringLiteral("id"), FormatoJson::textoDoUuid(id)},
        {QStringLiteral("origem"), origem},
        {QStringLiteral("inicio"), FormatoJson::textoDaData(inicio)},
    };
    if (fim)
        o.insert(QStringLiteral("fim"), FormatoJson::textoDaData(*fim));
    if (envio)
        o.insert(QStringLiteral("envio"), envio->json());
    if (app)
        o.insert(QStringLiteral("app"), *app);
    if (projeto)
        o.insert(QStringLiteral("projeto"), projeto->json());
    if (portal)
        o.insert(QStringLiteral("portal"), portal->toString(QUrl::FullyEncoded));
    if (ecoRemovido)
        o.insert(QStringLiteral("ecoRemovido"), *ecoRemovido);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<DadosDaGravacao> DadosDaGravacao::deJson(const QByteArray& json) {
    QJsonParseError erro{};
    const QJsonDocument documento = QJsonDocument::fromJson(json, &erro);
    if (erro.error != QJsonParseError::NoError || !documento.isObject())
        return std::nullopt;
    const QJsonObject o = documento.object();

    DadosDaGravacao dados;
    const auto id = FormatoJson::uuidDoTexto(o.value(QStringLiteral("id")));
    const QJsonValue origem = o.value(QStringLiteral("origem"));
    const auto inicio = FormatoJson::dataDoTexto(o.value(QStringLiteral("inicio")));
    // origem only has to be a string; any string, even an empty one, is accepted.
    if (!id || !origem.isString() || !inicio)
        return std::nullopt;
    dados.id = *id;
    dados.origem = origem.toString();
    dados.inicio = *inicio;

    if (const QJsonValue v = o.value(QStringLiteral("fim")); presente(v)) {
        dados.fim = FormatoJson::dataDoTexto(v);
        if (!dados.fim)
            return std::nullopt;
    }
    if (const QJsonValue v = o.value(QStringLiteral("envio")); presente(v)) {
        dados.envio = EnvioDaGravacao::deJson(v);
        if (!dados.envio)
            return std::nullopt;
    }
    if (const QJsonValue v = o.value(QStringLiteral("app")); presente(v)) {
        if (!v.isString())
            return std::nullopt;
        dados.app = v.toString();
    }
    if (const QJsonValue v = o.value(QStringLiteral("projeto")); presente(v)) {
        dados.projeto = ProjetoDoApp::deJson(v);
        if (!dados.projeto)
            return std::nullopt;
    }
    if (const QJsonValue v = o.value(QStringLiteral("portal")); presente(v)) {
        if (!v.isString())
            return std::nullopt;
        // Empty text is rejected separately. Both parses use StrictMode so a malformed URL fails
        // instead of being repaired.
        const QUrl lida(v.toString(), QUrl::StrictMode);
        if (v.toString().isEmpty() || !lida.isValid())
            return std::nullopt;
        // Na forma em que é escrito, para o endereço voltar igual depois de salvo e lido.
        const QUrl url(lida.toString(QUrl::FullyEncoded), QUrl::StrictMode);
        if (!url.isValid())
            return std::nullopt;
        dados.portal = url;
    }
    // Only a JSON true or false is kept; a string or number here rejects the record.
    if (const QJsonValue v = o.value(QStringLiteral("ecoRemovido")); presente(v)) {
        if (!v.isBool())
            return std::nullopt;
        dados.ecoRemovido = v.toBool();
    }
    return dados;
}

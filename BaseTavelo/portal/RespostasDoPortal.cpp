/*
 * Turns Portal HTTP replies into the app's results. Small parsers read JSON bodies (session, error
 * message, error code, project list, configuration) and give nullopt for any shape they don't
 * expect. The resultado functions pick a result from the transport flag, the status and those
 * parsers. They throw FalhaDeConta where the caller must handle an account problem. For envio and
 * consulta, a missing connection gives a value instead of an exception.
 */
#include "portal/RespostasDoPortal.h"

#include "inicio/EnderecoNoPortal.h"
#include "portal/FalhaDeConta.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace RespostasDoPortal {

namespace {

std::optional<QJsonValue> documento(const QByteArray& corpo) {
    QJsonParseError erro{};
    const QJsonDocument lido = QJsonDocument::fromJson(corpo, &erro);
    // Invalid JSON gives nothing, and so does a document that is neither object nor array.
    if (erro.error != QJsonParseError::NoError)
        return std::nullopt;
    if (lido.isObject())
        return QJsonValue(lido.object());
    if (lido.isArray())
        return QJsonValue(lido.array());
    return std::nullopt;
}

// Número inteiro exato (os números do JSON chegam como double).
std::optional<qint64> inteiro(const QJsonValue& valor) {
    if (!valor.isDouble())
        return std::nullopt;
    const double d = valor.toDouble();
    constexpr double limite = 9007199254740992.0;  // 2^53: acima disso o double já não é exato
    // Rejects NaN, infinities, fractions and magnitudes above 2^53, so the cast cannot overflow;
    // e.g. 3600.0 gives 3600, while 3600.5 and 1e20 give nothing.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > limite)
        return std::nullopt;
    return static_cast<qint64>(d);
}

// Ausente ou null: nada; outro tipo: falha.
template<typename T, typename Ler>
bool opcional(const QJsonObject& o, const QString& nome, std::optional<T>& saida, Ler ler) {
    const QJsonValue v = o.value(nome);
    // A present value of the wrong type makes the caller fail, unlike an absent or null one.
    if (v.isUndefined() || v.isNull())
        return true;
    saida = ler(v);
    return saida.has_value();
}

bool sucesso(int status) {
    return status == 200;
}

} // namespace

std::optional<ConfiguracaoDoTavelo> configuracao(const QJsonValue& valor) {
    if (!valor.isObject())
        return std::nullopt;
    const QJsonObject o = valor.toObject();
    ConfiguracaoDoTavelo lida;
    const auto texto = [](const QJsonValue& v) -> std::optional<QString> {
        return v.isString() ? std::optional(v.toString()) : std::nullopt;
    };
    // Both fields are optional, but either one present with the wrong type rejects the
    // configuration, e.g. prazoDeGuardaDias as "30".
    if (!opcional(o, QStringLiteral("versaoMinima"), lida.versaoMinima, texto))
        return std::nullopt;
    if (!opcional(o, QStringLiteral("prazoDeGuardaDias"), lida.prazoDeGuardaDias, inteiro))
        return std::nullopt;
    return lida;
}

std::optional<SessaoDoPortal> sessao(const QByteArray& corpo) {
    const auto lido = documento(corpo);
    if (!lido || !lido->isObject())
        return std::nullopt;
    const QJsonObject o = lido->toObject();
    const QJsonValue acesso = o.value(QStringLiteral("acesso"));
    const QJsonValue renovacao = o.value(QStringLiteral("renovacao"));
    const QJsonValue nome = o.value(QStringLiteral("nome"));
    const auto prazo = inteiro(o.value(QStringLiteral("prazo")));
    // All four fields are required; e.g. a prazo of 3600.5 or "3600" rejects the whole session.
    if (!acesso.isString() || !renovacao.isString() || !nome.isString() || !prazo)
        return std::nullopt;
    SessaoDoPortal s;
    s.acesso = acesso.toString();
    s.prazo = *prazo;
    s.renovacao = renovacao.toString();
    s.nome = nome.toString();
    // Um "tavelo" que não é a configuração não derruba a sessão: conta como ausente.
    s.tavelo = configuracao(o.value(QStringLiteral("tavelo")));
    return s;
}

std::optional<QString> mensagem(const QByteArray& corpo) {
    const auto lido = documento(corpo);
    if (!lido || !lido->isObject())
        return std::nullopt;
    const QJsonValue m = lido->toObject().value(QStringLiteral("message"));
    QString texto;
    if (m.isString()) {
        texto = m.toString();
    } else if (m.isArray()) {
        QStringList partes;
        for (const QJsonValue& parte : m.toArray()) {
            if (!parte.isString())
                return std::nullopt;
            partes.append(parte.toString());
        }
        texto = partes.join(QLatin1Char(' '));
    } else {
        return std::nullopt;
    }
    // Uma mensagem vazia não diz nada à pessoa: fica o texto do app.
    if (texto.trimmed().isEmpty())
        return std::nullopt;
    return texto;
}

std::optional<QString> codigo(const QByteArray& corpo) {
    const auto lido = documento(corpo);
    if (!lido || !lido->isObject())
        return std::nullopt;
    const QJsonValue c = lido->toObject().value(QStringLiteral("codigo"));
    if (!c.isString())
        return std::nullopt;
    return c.toString();
}

std::optional<QList<ProjetoDoApp>> projetos(const QByteArray& corpo) {
    const auto lido = documento(corpo);
    if (!lido || !lido->isArray())
        return std::nullopt;
    QList<ProjetoDoApp> lista;
    for (const QJsonValue& item : lido->toArray()) {
        // One malformed item rejects the whole list, so a partial list is never returned.
        auto projeto = ProjetoDoApp::deJson(item);
        if (!projeto)
            return std::nullopt;
        lista.append(std::move(*projeto));
    }
    return lista;
}

std::optional<QString> usuarioDoAcesso(const QString& acesso) {
    // Expects three non-empty dot-separated parts. The middle one is converted from the URL-safe
    // alphabet to standard base64 and padded to a multiple of 4, e.g. 22 characters get two "=".
    // Only the payload's "sub" string is read.
    const QStringList partes = acesso.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (partes.size() != 3)
        return std::nullopt;
    QString meio = partes[1];
    meio.replace(QLatin1Char('-'), QLatin1Char('+')).replace(QLatin1Char('_'), QLatin1Char('/'));
    while (meio.size() % 4 != 0)
        meio.append(QLatin1Char('='));
    const auto decodificado =
        QByteArray::fromBase64Encoding(meio.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decodificado)
        return std::nullopt;
    const QJsonDocument documento = QJsonDocument::fromJson(*decodificado);
    if (!documento.isObject())
        return std::nullopt;
    const QJsonValue sub = documento.object().value(QStringLiteral("sub"));
    if (!sub.isString())
        return std::nullopt;
    return sub.toString();
}

SessaoDoPortal resultadoDoToken(const Resposta& resposta) {
    if (!resposta.http)
        throw FalhaDeConta::semConexao();
    // A 401 means the session is gone, whatever the body says.
    if (resposta.status == 401)
        throw FalhaDeConta::sessaoInvalida();
    // A 200 with a readable session wins. Otherwise the Portal's own message is used if present,
    // at any status. Then comes a generic text: unreadable for a 200, the status code for anything
    // else.
    if (sucesso(resposta.status))
        if (auto s = sessao(resposta.corpo))
            return *s;
    if (auto texto = mensagem(resposta.corpo))
        throw FalhaDeConta::portal(*texto);
    if (sucesso(resposta.status))
        throw FalhaDeConta::portal(QStringLiteral("A resposta do Portal veio ilegível."));
    throw FalhaDeConta::portal(QStringLiteral("O Portal recusou o pedido (%1).").arg(resposta.status));
}

RespostaDoEnvio resultadoDoEnvio(const Resposta& resposta) {
    if (!resposta.http)
        return resposta::TenteDepois{};
    // Read up front, but only the refusal cases use it.
    const auto texto = mensagem(resposta.corpo);
    switch (resposta.status) {
    case 200:
    case 201:
        return resposta::Recebida{};
    case 400:
    case 403:
    case 413:
        return resposta::Recusada{
            texto.value_or(QStringLiteral("O Portal recusou a gravação (%1).").arg(resposta.status))};
    case 401:
        throw FalhaDeConta::sessaoInvalida();
    case 409:
        return resposta::IdEmUso{};
    case 410:
        return resposta::Apagada{};
    // Any other status asks for a retry later, e.g. 500 or 429 gives TenteDepois.
    default:
        return resposta::TenteDepois{};
    }
}

PresencaNoPortal resultadoDaConsulta(const Resposta& resposta) {
    if (!resposta.http)
        return PresencaNoPortal::indefinida;
    switch (resposta.status) {
    case 200:
        return PresencaNoPortal::esta;
    case 404:
        // A 404 means absent only when the body carries that exact code; a bare 404 stays
        // undetermined.
        return codigo(resposta.corpo) == QStringLiteral("gravacao_inexistente") ? PresencaNoPortal::ausente
                                                                                : PresencaNoPortal::indefinida;
    case 410:
        return PresencaNoPortal::apagada;
    case 401:
        throw FalhaDeConta::sessaoInvalida();
    default:
        return PresencaNoPortal::indefinida;
    }
}

QList<ProjetoDoApp> resultadoDosProjetos(const Resposta& resposta) {
    if (!resposta.http)
        throw FalhaDeConta::semConexao();
    if (resposta.status == 401)
        throw FalhaDeConta::sessaoInvalida();
    if (sucesso(resposta.status))
        if (auto lista = projetos(resposta.corpo))
            return *lista;
    // A 200 with a malformed list also ends here, reporting status 200.
    throw FalhaDeConta::portal(QStringLiteral("O Portal não devolveu os projetos (%1).").arg(resposta.status));
}

std::optional<VersaoPublicada> resultadoDaVersao(const Resposta& resposta, const QUrl& portal, const QString& sistema) {
    if (!resposta.http || resposta.status != 200)
        return std::nullopt;
    // The URL reached after redirects must still be accepted for this Portal; otherwise the body
    // is ignored.
    if (resposta.final.isEmpty() || !EnderecoNoPortal::aceito(resposta.final, portal))
        return std::nullopt;
    return VersaoPublicada::interpretar(resposta.corpo, sistema);
}

} // namespace RespostasDoPortal

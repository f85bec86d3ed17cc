/*
 * Maps an optional stored upload record to the state shown to the user, and gives each state its
 * label. A missing record and any code the switch does not handle both read as waiting. Only the
 * failed case carries a reason.
 */
#include "guarda/SituacaoDoEnvio.h"

SituacaoDoEnvio SituacaoDoEnvio::de(const std::optional<EnvioDaGravacao>& envio) {
    if (!envio)
        return {Caso::aguardando, {}};
    switch (envio->situacao) {
    case EnvioDaGravacao::Codigo::aguardando: return {Caso::aguardando, {}};
    case EnvioDaGravacao::Codigo::enviando: return {Caso::enviando, {}};
    case EnvioDaGravacao::Codigo::enviada: return {Caso::enviada, {}};
    case EnvioDaGravacao::Codigo::falhou:
        // A failed record with no stored reason gets a generic message, so a failed state built
        // here always has non-empty text.
        return falhou(envio->motivo.value_or(QStringLiteral("O envio não deu certo.")));
    case EnvioDaGravacao::Codigo::apagada: return {Caso::apagadaNoPortal, {}};
    case EnvioDaGravacao::Codigo::ausente: return {Caso::foraDoPortal, {}};
    }
    return {Caso::aguardando, {}};
}

QString SituacaoDoEnvio::texto() const {
    switch (caso) {
    case Caso::aguardando: return QStringLiteral("Aguardando envio");
    case Caso::enviando: return QStringLiteral("Enviando");
    case Caso::enviada: return QStringLiteral("Enviada");
    case Caso::falhou: return QStringLiteral("Falhou");
    case Caso::apagadaNoPortal: return QStringLiteral("Apagada no Portal");
    case Caso::foraDoPortal: return QStringLiteral("Fora do Portal");
    }
    return {};
}

/*
 * Value type for the upload state shown to the user. It is built from the stored record by
 * SituacaoDoEnvio::de and compared by case; the reason counts only for failures.
 */
#pragma once

#include "guarda/EnvioDaGravacao.h"

#include <QString>
#include <optional>

// Situação do envio mostrada à pessoa, derivada do registro guardado.
struct SituacaoDoEnvio {
    enum class Caso { aguardando, enviando, enviada, falhou, apagadaNoPortal, foraDoPortal };

    Caso caso = Caso::aguardando;
    QString motivo;   // só em `falhou`

    static SituacaoDoEnvio falhou(QString motivo) { return {Caso::falhou, std::move(motivo)}; }
    static SituacaoDoEnvio de(const std::optional<EnvioDaGravacao>& envio);

    QString texto() const;
    bool pendente() const { return caso == Caso::aguardando || caso == Caso::enviando; }

    friend bool operator==(const SituacaoDoEnvio& a, const SituacaoDoEnvio& b) {
        // The reason is ignored outside `falhou`, so two waiting states are equal even if one
        // carries a stray motivo.
        return a.caso == b.caso && (a.caso != Caso::falhou || a.motivo == b.motivo);
    }
};

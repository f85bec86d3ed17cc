#pragma once

#include "atualizacao/VersaoDoApp.h"

#include <QString>
#include <optional>

// Estado da porteira de versão: em dia (envios liberados) ou abaixo da mínima
// que o Portal pede (envios parados).
class SituacaoDaVersao {
public:
    static SituacaoDaVersao emDia() { return SituacaoDaVersao(); }
    static SituacaoDaVersao abaixoDaMinima(VersaoDoApp minima) { return SituacaoDaVersao(std::move(minima)); }

    // abaixoDaMinima(mínima) quando o texto é versão e a instalada é menor; senão emDia.
    static SituacaoDaVersao decidir(const std::optional<QString>& versaoMinima, const VersaoDoApp& instalada);

    bool envioBloqueado() const { return minima_.has_value(); }
    // A mínima pedida, só em abaixoDaMinima.
    const std::optional<VersaoDoApp>& minima() const { return minima_; }

    // Iguais quando as duas estão em dia ou trazem versões iguais.
    friend bool operator==(const SituacaoDaVersao&, const SituacaoDaVersao&) = default;

private:
    SituacaoDaVersao() = default;
    explicit SituacaoDaVersao(VersaoDoApp minima) : minima_(std::move(minima)) {}

    std::optional<VersaoDoApp> minima_;
};

#pragma once

#include "atualizacao/VersaoPublicada.h"

#include <QCoro/QCoroTask>
#include <optional>

// A versão publicada e a mínima aceita pelo Portal. Nunca falha: ausente é leitura inútil.
class LeituraDaVersaoPublicada {
public:
    virtual ~LeituraDaVersaoPublicada() = default;

    virtual QCoro::Task<std::optional<VersaoPublicada>> versaoPublicada() = 0;
};

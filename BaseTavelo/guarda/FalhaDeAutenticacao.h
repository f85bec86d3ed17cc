#pragma once

#include "Falha.h"

// Um bloco completo de um arquivo selado não passou na conferência do GCM:
// foi danificado, trocado de lugar ou lido com o contexto de outro arquivo.
class FalhaDeAutenticacao : public Falha {
public:
    FalhaDeAutenticacao()
        : Falha(QStringLiteral("Esta gravação está danificada: um trecho dela não passou na conferência de autenticidade.")) {}
};

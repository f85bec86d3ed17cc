#pragma once

#include "atualizacao/SituacaoDaVersao.h"

#include <QString>
#include <optional>

// Todos os textos que a interface mostra sobre atualizações.
namespace TextosDaAtualizacao {

// Por que os envios pararam; ausente em dia ou com o atualizador ligado (a
// interface da atualização explica sozinha).
std::optional<QString> envioParado(const SituacaoDaVersao& situacao, bool atualizadorLigado);

} // namespace TextosDaAtualizacao

#pragma once

#include "inicio/EnderecoDoPortal.h"

#include <QJsonObject>

// O endereço do Portal que a montagem traz no arquivo de informações.
namespace Montagem {

// validar() do valor "EnderecoDoPortal" (um valor que não é texto conta como ausente).
EnderecoDoPortal::Resultado enderecoDe(const QJsonObject& informacoes);

// O endereço do Portal desta montagem, avaliado uma vez por processo.
const EnderecoDoPortal::Resultado& endereco();

} // namespace Montagem

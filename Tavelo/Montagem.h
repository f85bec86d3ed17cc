#pragma once

#include "inicio/EnderecoDoPortal.h"

#include <QJsonObject>
#include <QString>

// O que a montagem traz no arquivo de informações ao lado do executável
// (tavelo-info.json, escrito pelo CMake e pelo instalar.sh por ambiente).
namespace Montagem {

// Caminho do arquivo de informações deste executável.
QString arquivoDeInformacoes();

// Lê um arquivo de informações; ausente, ilegível ou sem objeto JSON dá um objeto vazio.
QJsonObject lerInformacoes(const QString& caminho);

// validar() do valor "EnderecoDoPortal" (um valor que não é texto conta como ausente).
EnderecoDoPortal::Resultado enderecoDe(const QJsonObject& informacoes);

// As informações deste processo, lidas uma vez na primeira consulta.
const QJsonObject& informacoes();

// O endereço do Portal desta montagem, avaliado uma vez por processo.
const EnderecoDoPortal::Resultado& endereco();

} // namespace Montagem

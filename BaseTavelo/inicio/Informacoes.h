#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

// O arquivo de informações da montagem (tavelo-info.json, ao lado do executável),
// escrito pelo CMake e pelo instalar.sh por ambiente: o endereço do Portal, a
// versão, os grupos de acesso ao chaveiro, o feed de atualizações e a chave
// pública dele (EnderecoDoAppcast, ChavePublicaDoAppcast).
namespace Informacoes {

// Caminho do arquivo de informações deste executável.
QString arquivo();

// Lê um arquivo de informações; ausente, ilegível, grande demais ou sem objeto
// JSON dá um objeto vazio.
QJsonObject ler(const QString& caminho);

// As informações deste processo, lidas uma vez na primeira consulta.
const QJsonObject& daMontagem();

// Chave do arquivo PEM da autoridade certificadora do laboratório, a única
// confiada além das do sistema nos pedidos ao Portal. Só a montagem do
// laboratório a traz.
inline const QString chaveDaAutoridade = QStringLiteral("AutoridadeDoLaboratorio");

// O caminho da autoridade do laboratório nas informações dadas (relativo à
// pasta dada, a do arquivo); ausente quando a chave falta ou não é um texto.
std::optional<QString> autoridadeDoLaboratorio(const QJsonObject& informacoes, const QString& pasta);

// O sistema desta montagem, como a porteira de versão o pede ao Portal ("Sistema";
// sem ele, "linux"): o Portal publica versão e mínima por sistema.
inline const QString chaveDoSistema = QStringLiteral("Sistema");
QString sistema(const QJsonObject& informacoes);

// A origem mandada com cada gravação ("Origem"; sem ela, "mac", o valor que o Portal
// sempre recebeu).
inline const QString chaveDaOrigem = QStringLiteral("Origem");
QString origem(const QJsonObject& informacoes);

} // namespace Informacoes

#pragma once

#include <QList>
#include <QUrl>
#include <optional>

// A regra que aceita os arquivos de uma atualização.
namespace ArquivosDoAppcast {

// Falso sem endereço do arquivo. Senão todos, o principal e cada diferença,
// precisam de https, nenhum usuário nem senha, o host do Portal (sem
// distinguir maiúsculas) e a porta do Portal (443 quando ausente no arquivo;
// no Portal, 443 para https e 80 para http).
bool aceitos(const std::optional<QUrl>& arquivo, const QList<QUrl>& diferencas, const QUrl& portal);

} // namespace ArquivosDoAppcast

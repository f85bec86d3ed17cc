#pragma once

#include <QUrl>

// Se um endereço está na origem https do próprio Portal.
namespace EnderecoNoPortal {

bool aceito(const QUrl& url, const QUrl& portal);

// Porta explícita do Portal; senão 80 para http e 443 para o resto.
int porta(const QUrl& portal);

// Se `url` está na mesma origem que `portal`: mesmo esquema, mesmo host e mesma
// porta (as implícitas contam como 80 e 443), sem usuário nem senha.
bool mesmaOrigem(const QUrl& url, const QUrl& portal);

} // namespace EnderecoNoPortal

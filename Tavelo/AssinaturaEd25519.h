#pragma once

#include <QByteArray>

// Conferência de assinaturas Ed25519 (OpenSSL).
namespace AssinaturaEd25519 {

// Se `assinatura` (64 bytes) é de `dados` com a chave pública `chave` (32 bytes).
bool confere(const QByteArray& dados, const QByteArray& assinatura, const QByteArray& chave);

} // namespace AssinaturaEd25519

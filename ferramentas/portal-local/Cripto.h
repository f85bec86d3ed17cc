#pragma once

// Peças de criptografia do Portal substituto: bytes aleatórios, base64url, SHA-256,
// o desafio PKCE S256 e os JWT de acesso (HS256).

#include <QByteArray>
#include <QJsonObject>
#include <optional>
#include <string>

namespace cripto {

QByteArray aleatorio(int n);                  // gerador seguro do OpenSSL
QByteArray base64url(const QByteArray& bytes);  // sem "=" no fim
std::optional<QByteArray> deBase64url(const QByteArray& texto);
QByteArray sha256(const QByteArray& bytes);
QByteArray hmacSha256(const QByteArray& chave, const QByteArray& bytes);
bool iguais(const QByteArray& a, const QByteArray& b);  // comparação em tempo constante

// Identificador opaco de 32 bytes aleatórios em base64url (43 caracteres).
QByteArray ficha();
// Resumo hexadecimal guardado no lugar de um código ou de uma renovação.
QByteArray resumo(const QByteArray& segredo);

// Desafio S256: base64url(SHA-256(verificador)).
QByteArray desafio(const QByteArray& verificador);
// Verificador válido pela RFC 7636: 43 a 128 caracteres não reservados.
bool verificadorValido(const QByteArray& verificador);

// JWT de três partes assinado com HMAC-SHA256.
QByteArray assinarJwt(const QJsonObject& carga, const QByteArray& segredo);
// A carga de um JWT assinado com o segredo (sem conferir prazos), ou nada.
std::optional<QJsonObject> lerJwt(const QByteArray& jwt, const QByteArray& segredo);

}  // namespace cripto

/*
 * Implements cryptographic helpers on top of OpenSSL and Qt: random bytes, unpadded base64url,
 * SHA-256, HMAC-SHA256, constant-time comparison, PKCE S256 challenges and HS256 JWTs. The JWT
 * functions are built from the lower ones. Signing encodes a fixed header and the compact JSON
 * payload, then appends the base64url HMAC of both. Reading reverses this, checking the header
 * bytes and the signature before it decodes the payload. Failures in the OpenSSL generator or in
 * HMAC throw std::runtime_error, while parse failures return an empty optional.
 */
#include "Cripto.h"

#include <QJsonDocument>
#include <QList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace cripto {

// n must not be negative. The function throws rather than returning partly filled bytes.
QByteArray aleatorio(int n) {
    QByteArray b(n, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(b.data()), n) != 1)
        throw std::runtime_error("gerador aleatório do OpenSSL falhou");
    return b;
}

QByteArray base64url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

std::optional<QByteArray> deBase64url(const QByteArray& texto) {
    // Rejects anything outside the base64url alphabet, including '=' padding and whitespace,
    // before Qt decodes.
    for (char c : texto) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok) return std::nullopt;
    }
    // AbortOnBase64DecodingErrors makes the decode fail on malformed input instead of ignoring it.
    // The result then tests false.
    auto r = QByteArray::fromBase64Encoding(texto, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!r) return std::nullopt;
    return r.decoded;
}

QByteArray sha256(const QByteArray& bytes) {
    QByteArray d(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256(reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<size_t>(bytes.size()),
           reinterpret_cast<unsigned char*>(d.data()));
    return d;
}

QByteArray hmacSha256(const QByteArray& chave, const QByteArray& bytes) {
    // The buffer is sized for the largest digest, then shrunk to the length HMAC reports, which is
    // 32 for SHA-256.
    QByteArray d(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int n = 0;
    if (!HMAC(EVP_sha256(), chave.constData(), static_cast<int>(chave.size()),
              reinterpret_cast<const unsigned char*>(bytes.constData()), static_cast<size_t>(bytes.size()),
              reinterpret_cast<unsigned char*>(d.data()), &n))
        throw std::runtime_error("HMAC do OpenSSL falhou");
    d.resize(static_cast<qsizetype>(n));
    return d;
}

bool iguais(const QByteArray& a, const QByteArray& b) {
    // Different lengths return false at once. Only equal-length contents go through the
    // constant-time compare.
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

// 32 random bytes become 43 base64url characters (256 bits, no padding).
QByteArray ficha() { return base64url(aleatorio(32)); }

// 64 hex characters. Only this digest is stored, never the secret itself.
QByteArray resumo(const QByteArray& segredo) { return sha256(segredo).toHex(); }

QByteArray desafio(const QByteArray& verificador) { return base64url(sha256(verificador)); }

// Accepts lengths from 43 to 128 made only of letters, digits, '-', '.', '_' and '~'.
bool verificadorValido(const QByteArray& v) {
    if (v.size() < 43 || v.size() > 128) return false;
    for (char c : v) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_' || c == '~';
        if (!ok) return false;
    }
    return true;
}

namespace {
// Encoded once. lerJwt demands this exact first part, so any other header bytes are rejected, even
// an equivalent JSON.
const QByteArray cabecalhoJwt = base64url(R"({"alg":"HS256","typ":"JWT"})");
}

QByteArray assinarJwt(const QJsonObject& carga, const QByteArray& segredo) {
    const QByteArray assinado = cabecalhoJwt + '.' + base64url(QJsonDocument(carga).toJson(QJsonDocument::Compact));
    return assinado + '.' + base64url(hmacSha256(segredo, assinado));
}

// The signature is checked over the raw first two parts before the payload is decoded, so an
// unsigned payload is never parsed. Expiry is left to the caller.
std::optional<QJsonObject> lerJwt(const QByteArray& jwt, const QByteArray& segredo) {
    const QList<QByteArray> partes = jwt.split('.');
    if (partes.size() != 3 || partes[0] != cabecalhoJwt) return std::nullopt;
    const auto assinatura = deBase64url(partes[2]);
    if (!assinatura || !iguais(*assinatura, hmacSha256(segredo, partes[0] + '.' + partes[1]))) return std::nullopt;
    const auto carga = deBase64url(partes[1]);
    if (!carga) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*carga);
    if (!doc.isObject()) return std::nullopt;
    return doc.object();
}

}  // namespace cripto

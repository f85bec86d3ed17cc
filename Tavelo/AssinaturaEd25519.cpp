/*
 * Checks an Ed25519 signature over a byte string with OpenSSL's one-shot digest-verify calls,
 * taking the public key as 32 raw bytes.
 */
#include "AssinaturaEd25519.h"

#include <openssl/evp.h>

#include <memory>

namespace AssinaturaEd25519 {

bool confere(const QByteArray& dados, const QByteArray& assinatura, const QByteArray& chave) {
    // Wrong lengths are refused before any OpenSSL call.
    if (chave.size() != 32 || assinatura.size() != 64)
        return false;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publica(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(chave.constData()),
                                    static_cast<size_t>(chave.size())),
        &EVP_PKEY_free);
    if (!publica)
        return false;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> contexto(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 takes no separate digest, so the digest type is null and the whole message goes to a
    // single verify call.
    if (!contexto || EVP_DigestVerifyInit(contexto.get(), nullptr, nullptr, nullptr, publica.get()) != 1)
        return false;
    // Only a result of exactly 1 counts; a bad signature (0) and error values below 0 both give
    // false.
    return EVP_DigestVerify(contexto.get(), reinterpret_cast<const unsigned char*>(assinatura.constData()),
                            static_cast<size_t>(assinatura.size()),
                            reinterpret_cast<const unsigned char*>(dados.constData()),
                            static_cast<size_t>(dados.size()))
        == 1;
}

} // namespace AssinaturaEd25519

#pragma once

// A referência das bancadas do formato selado: a decifração AES-256-GCM crua dos
// blocos de um arquivo, feita como o `openssl speed -evp aes-256-gcm` a faz: um
// contexto, chave posta uma vez, saída alocada e tocada antes do relógio, nada
// alocado por bloco (o contexto de cada bloco é montado num buffer da pilha). Por
// bloco só nonce, AAD, texto e tag.

#include "guarda/Cofre.h"
#include "guarda/Guarda.h"

#include <QByteArray>
#include <QUuid>

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Segundos para decifrar todos os blocos de `arquivo` (um arquivo selado inteiro na
// memória) para `saida`, alocada uma vez por quem chama e tocada aqui antes do relógio.
inline double decifrarCru(const QByteArray& chave, const QByteArray& arquivo, const QUuid& id,
                          std::vector<unsigned char>& saida) {
    EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    saida.resize(size_t(arquivo.size()));
    std::memset(saida.data(), 1, saida.size());
    const QByteArray prefixo = Guarda::textoDoId(id).toUtf8() + ':';
    char ad[96];
    std::memcpy(ad, prefixo.constData(), size_t(prefixo.size()));
    const auto* k = reinterpret_cast<const unsigned char*>(chave.constData());
    const auto* inicioDosDados = reinterpret_cast<const unsigned char*>(arquivo.constData());
    const auto* fim = inicioDosDados + arquivo.size();

    const auto inicio = std::chrono::steady_clock::now();
    bool ok = EVP_DecryptInit_ex2(ctx, aes, k, nullptr, nullptr) == 1;
    const unsigned char* p = inicioDosDados + Cofre::tamanhoDoCabecalho;
    unsigned char* destino = saida.data();
    for (unsigned n = 0; fim - p >= 4; ++n) {
        const int l = int((unsigned(p[0]) << 24) | (unsigned(p[1]) << 16) | (unsigned(p[2]) << 8) | unsigned(p[3]));
        const int tamanho = l - Cofre::acrescimoDoBloco;
        const int tamanhoDoAd = int(prefixo.size()) + std::snprintf(ad + prefixo.size(), 24, "%u", n);
        const unsigned char* nonce = p + 4;
        const unsigned char* cifrado = nonce + Cofre::tamanhoDoNonce;
        int escrito = 0;
        ok &= EVP_DecryptInit_ex2(ctx, nullptr, nullptr, nonce, nullptr) == 1;
        ok &= EVP_DecryptUpdate(ctx, nullptr, &escrito, reinterpret_cast<const unsigned char*>(ad), tamanhoDoAd) == 1;
        ok &= EVP_DecryptUpdate(ctx, destino, &escrito, cifrado, tamanho) == 1;
        ok &= EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, Cofre::tamanhoDaTag,
                                  const_cast<unsigned char*>(cifrado + tamanho)) == 1;
        ok &= EVP_DecryptFinal_ex(ctx, destino + tamanho, &escrito) == 1;
        destino += tamanho;
        p += 4 + l;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(aes);
    if (!ok) {
        std::fprintf(stderr, "o AES-GCM cru não abriu os blocos\n");
        std::exit(1);
    }
    return s;
}

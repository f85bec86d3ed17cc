/*
 * Returns the master key stored under contaDaChave, or, when allowed, creates 32 random bytes and
 * stores them before handing them back.
 */
#include "guarda/Chaveiro.h"

#include "guarda/FalhaDoChaveiro.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

QByteArray Chaveiro::chave(const QString& servico, bool podeCriar, const LugarDoChaveiro& lugar,
                           ArmazemDoChaveiro& armazem) {
    // A stored item is returned even when podeCriar is set, so an existing key is never replaced.
    if (auto guardada = armazem.ler(servico, contaDaChave, lugar))
        return *guardada;
    if (!podeCriar)
        throw FalhaDoChaveiro(FalhaDoChaveiro::naoEncontrado);

    QByteArray nova(tamanhoDaChave, Qt::Uninitialized);
    // RAND_bytes returns 1 only on success; on failure the buffer is wiped before throwing.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nova.data()), tamanhoDaChave) != 1) {
        OPENSSL_cleanse(nova.data(), static_cast<size_t>(nova.size()));
        throw FalhaDoSistema(QStringLiteral("Não foi possível gerar a chave das gravações. Tente de novo."));
    }
    try {
        armazem.gravar(nova, servico, contaDaChave, lugar);
    } catch (...) {
        OPENSSL_cleanse(nova.data(), static_cast<size_t>(nova.size()));
        throw;
    }
    return nova;
}

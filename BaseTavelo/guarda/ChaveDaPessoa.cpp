/*
 * Builds the person's Cofre from the keychain master key on every call. provedor wraps obter in a
 * closure that owns its arguments and asks usuario anew each time it runs.
 */
#include "guarda/ChaveDaPessoa.h"

#include "gravacao/Alerta.h"

#include <openssl/crypto.h>

Cofre ChaveDaPessoa::obter(const std::optional<QString>& usuario, const Guarda& guarda,
                           const LugarDoChaveiro& lugar, ArmazemDoChaveiro& armazem, const QString& servico) {
    if (!usuario)
        throw Alerta::semChave();
    // Chave nova só sem áudio cifrado: uma chave perdida nunca vira, calada,
    // gravações ilegíveis com uma chave nova ao lado.
    const bool podeCriar = !guarda.temCifradas();
    QByteArray mestra = Chaveiro::chave(servico, podeCriar, lugar, armazem);
    try {
        Cofre cofre = Cofre::daPessoa(mestra, *usuario);
        // The master key is wiped from this buffer on both the return path and the rethrow path.
        OPENSSL_cleanse(mestra.data(), static_cast<size_t>(mestra.size()));
        return cofre;
    } catch (...) {
        OPENSSL_cleanse(mestra.data(), static_cast<size_t>(mestra.size()));
        throw;
    }
}

std::function<Cofre()> ChaveDaPessoa::provedor(Usuario usuario, Guarda guarda, LugarDoChaveiro lugar,
                                               std::shared_ptr<ArmazemDoChaveiro> armazem, QString servico) {
    return [usuario = std::move(usuario), guarda = std::move(guarda), lugar = std::move(lugar),
            armazem = std::move(armazem), servico = std::move(servico)] {
        // An empty usuario function counts as no one logged in, so obter throws Alerta::semChave.
        return obter(usuario ? usuario() : std::nullopt, guarda, lugar, *armazem, servico);
    };
}

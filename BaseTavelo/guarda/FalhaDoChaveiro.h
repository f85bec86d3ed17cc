#pragma once

#include "Falha.h"

#include <QtGlobal>

// Erro do chaveiro com o código de situação (números do Keychain do macOS,
// para os mesmos casos). O Secret Service não tem códigos; ChaveiroDoSistema
// traduz cada tipo de falha num destes.
class FalhaDoChaveiro : public Falha {
public:
    // O item não existe (só a regra da chave mestra lança com este código).
    static constexpr qint32 naoEncontrado = -25300;
    // Sem barramento de sessão ou sem o Secret Service nele (errSecNotAvailable).
    static constexpr qint32 semServico = -25291;
    // Coleção trancada que não foi destrancada (errSecInteractionNotAllowed).
    static constexpr qint32 trancado = -25308;
    // O serviço não respondeu no prazo e a operação foi cancelada (errSecUserCanceled).
    static constexpr qint32 semResposta = -128;
    // Qualquer outro erro do serviço ou do D-Bus (errSecInternalComponent).
    static constexpr qint32 erroInterno = -2070;

    explicit FalhaDoChaveiro(qint32 situacao);

    qint32 situacao() const noexcept { return situacao_; }

    friend bool operator==(const FalhaDoChaveiro& a, const FalhaDoChaveiro& b) {
        return a.situacao_ == b.situacao_;
    }

private:
    static QString descrever(qint32 situacao);

    qint32 situacao_;
};

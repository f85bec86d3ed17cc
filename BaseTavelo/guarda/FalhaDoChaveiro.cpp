/*
 * Builds the exception's message from a keychain status code: naoEncontrado gets a fixed
 * explanation, and any other code is shown in parentheses.
 */
#include "guarda/FalhaDoChaveiro.h"

FalhaDoChaveiro::FalhaDoChaveiro(qint32 situacao)
    : Falha(descrever(situacao)), situacao_(situacao) {}

QString FalhaDoChaveiro::descrever(qint32 situacao) {
    if (situacao == naoEncontrado)
        return QStringLiteral("A chave das gravações não está no chaveiro deste computador. "
                              "As gravações cifradas não abrem e nenhuma chave nova foi criada.");
    return QStringLiteral("Não foi possível acessar o chaveiro (%1).").arg(situacao);
}

/*
 * Turns the engine on when an account connects and a configuration exists, and off otherwise;
 * ligado_ mirrors the outcome, and ligadoMudou fires only on change.
 */
#include "atualizacao/LigacaoDoAtualizador.h"

#include <exception>

LigacaoDoAtualizador::LigacaoDoAtualizador(std::optional<ConfiguracaoDoAtualizador> configuracao,
                                           std::shared_ptr<Atualizador> atualizador, QObject* pai)
    : QObject(pai), configuracao_(std::move(configuracao)), atualizador_(std::move(atualizador)) {}

void LigacaoDoAtualizador::acompanhar(bool conectada) {
    if (!configuracao_ || !conectada) {
        // desligar reaches the engine only when it was on, so repeated disconnects call it once.
        if (ligado_)
            atualizador_->desligar();
        mudar(false);
        return;
    }
    if (ligado_)
        return;
    try {
        atualizador_->ligar();
    } catch (const std::exception&) {
        // O motor não subiu: fica desligado; a próxima entrada tenta de novo.
        return;
    }
    mudar(true);
}

void LigacaoDoAtualizador::verificar() {
    if (ligado_)
        atualizador_->verificar();
}

void LigacaoDoAtualizador::mudar(bool ligado) {
    if (ligado == ligado_)
        return;
    ligado_ = ligado;
    emit ligadoMudou();
}

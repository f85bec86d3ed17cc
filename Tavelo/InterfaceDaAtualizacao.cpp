#include "InterfaceDaAtualizacao.h"

#include "atualizacao/ComportamentoDaAtualizacao.h"

void InterfaceDaAtualizacao::pedirPermissao(std::function<void(bool, bool)> responder) {
    // O app agenda as próprias verificações e não manda o perfil do sistema.
    responder(false, false);
}

void InterfaceDaAtualizacao::achada(const ItemDaAtualizacao& item, EtapaDaAtualizacao etapa,
                                    std::function<void(EscolhaDaAtualizacao)> responder) {
    versao = item.versao;
    critica = item.critica;
    if (etapa == EtapaDaAtualizacao::instalando) {
        if (comportamento)
            comportamento->pronta(versao, critica, [responder] { responder(EscolhaDaAtualizacao::instalar); });
        return;
    }
    // Baixa em segundo plano sem perguntar.
    responder(EscolhaDaAtualizacao::instalar);
}

void InterfaceDaAtualizacao::prontaParaInstalar(std::function<void(EscolhaDaAtualizacao)> responder) {
    if (comportamento)
        comportamento->pronta(versao, critica, [responder] { responder(EscolhaDaAtualizacao::instalar); });
}

#pragma once

#include "MotorDeAtualizacao.h"

#include <QPointer>
#include <QString>

class ComportamentoDaAtualizacao;

// A interface do motor de atualização: nunca mostra janela; baixa sem perguntar
// e entrega a versão pronta ao comportamento da atualização.
class InterfaceDaAtualizacao : public InterfaceDoMotor {
public:
    QPointer<ComportamentoDaAtualizacao> comportamento;
    // A versão anunciada por último e se é crítica.
    QString versao;
    bool critica = false;

    void pedirPermissao(std::function<void(bool verificarSozinho, bool mandarPerfil)> responder) override;
    void achada(const ItemDaAtualizacao& item, EtapaDaAtualizacao etapa,
                std::function<void(EscolhaDaAtualizacao)> responder) override;
    void prontaParaInstalar(std::function<void(EscolhaDaAtualizacao)> responder) override;
    void naoAchada(std::function<void()> ciente) override { ciente(); }
    void erro(const ErroDoMotor&, std::function<void()> ciente) override { ciente(); }
    void instaladaEReaberta(std::function<void()> ciente) override { ciente(); }
    void progresso(qint64, qint64) override {}
};

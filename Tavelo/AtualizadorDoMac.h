#pragma once

#include "InterfaceDaAtualizacao.h"
#include "MotorDeAtualizacao.h"
#include "atualizacao/Atualizador.h"
#include "atualizacao/ConfiguracaoDoAtualizador.h"

#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class ComportamentoDaAtualizacao;

// O adaptador do motor de atualização: o único que fala com ele. Liga e
// desliga as verificações, recusa arquivos fora do Portal e repassa os
// eventos do motor ao comportamento da atualização.
class AtualizadorDoMac : public Atualizador, public DelegadoDoMotor {
public:
    using FabricaDoMotor = std::function<std::unique_ptr<MotorDeAtualizacao>(InterfaceDoMotor&, DelegadoDoMotor&)>;

    AtualizadorDoMac(QUrl portal, FabricaDoMotor fabrica);
    ~AtualizadorDoMac() override;

    // O motor da montagem: o feed e a chave da configuração, a versão e a
    // autoridade do laboratório do arquivo de informações, a raiz da instalação
    // em que este executável roda; o último feed aceito fica em `estado`. `encerrar`: como o app
    // sai depois de pedir a reabertura (vazio: QCoreApplication::quit).
    static std::shared_ptr<AtualizadorDoMac> daMontagem(const ConfiguracaoDoAtualizador& configuracao, QUrl portal,
                                                        std::shared_ptr<Preferencias> estado,
                                                        std::function<void()> encerrar = {});

    // Liga o adaptador e a interface ao comportamento (depois de construídos os dois).
    void acompanhar(ComportamentoDaAtualizacao* comportamento);

    InterfaceDaAtualizacao& interface() { return interface_; }
    MotorDeAtualizacao* motor() const { return atualizador_.get(); }
    bool consultas() const { return consultas_; }

    // Atualizador
    void ligar() override;
    void desligar() override { consultas_ = false; }
    void verificar() override;

    // DelegadoDoMotor
    bool podeVerificar() override { return consultas_; }
    bool podeSeguir(const ItemDaAtualizacao& item) override;
    void achou(const ItemDaAtualizacao& item) override;
    void naoAchou() override;
    void abortou(const ErroDoMotor& erro) override;
    void terminouCiclo(const std::optional<ErroDoMotor>& erro) override;
    bool adiarReabertura(std::function<void()> reabrir) override;

private:
    InterfaceDaAtualizacao interface_;
    QUrl portal_;
    FabricaDoMotor fabrica_;
    std::unique_ptr<MotorDeAtualizacao> atualizador_;
    bool consultas_ = false;
    QPointer<ComportamentoDaAtualizacao> comportamento_;
};

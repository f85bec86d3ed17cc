#pragma once

#include "atualizacao/ConfiguracaoDoAtualizador.h"
#include "atualizacao/LeituraDaVersaoPublicada.h"
#include "atualizacao/SituacaoDaVersao.h"
#include "atualizacao/VersaoDoApp.h"
#include "atualizacao/VersaoPublicada.h"
#include "portal/SessaoDoPortal.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class Conta;

// A porteira de versão: abaixo da versão mínima que o Portal pede, as gravações
// continuam guardadas mas nenhuma é enviada. Sabe também se o Portal publica
// versão mais nova. Vive na thread principal; `situacao` só avisa quando muda.
class Atualizacao : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool envioBloqueado READ envioBloqueado NOTIFY situacaoMudou)

public:
    // O que a porteira lê da conta: se está conectada e a configuração que
    // veio com a sessão.
    struct VisaoDaConta {
        bool conectada = false;
        std::optional<ConfiguracaoDoTavelo> configuracao;
    };

    // `leitura` nula: a montagem não tem configuração de atualização e a
    // mínima vem da configuração da sessão.
    Atualizacao(std::optional<VersaoDoApp> instalada, std::shared_ptr<LeituraDaVersaoPublicada> leitura,
                QObject* pai = nullptr);

    // Guarda a leitura só quando a montagem tem configuração de atualização.
    static std::unique_ptr<Atualizacao> daMontagem(const std::optional<ConfiguracaoDoAtualizador>& configuracao,
                                                   std::shared_ptr<LeituraDaVersaoPublicada> leitura,
                                                   std::optional<VersaoDoApp> instalada);

    const SituacaoDaVersao& situacao() const { return situacao_; }
    const std::optional<VersaoDoApp>& instalada() const { return instalada_; }
    const std::shared_ptr<LeituraDaVersaoPublicada>& leitura() const { return leitura_; }
    const std::optional<VersaoPublicada>& publicada() const { return publicada_; }

    bool envioBloqueado() const { return situacao_.envioBloqueado(); }
    // A instalada e a publicada existem e a instalada é menor.
    bool versaoNovaPublicada() const;

    static VisaoDaConta visaoDe(const Conta& conta);

    // Refaz a situação com o que se sabe agora.
    void verificar(const Conta& conta) { verificar(visaoDe(conta)); }
    void verificar(const VisaoDaConta& conta);
    // Lê a versão publicada e refaz a situação com a conta como estiver depois.
    QCoro::Task<> lerPublicada(const Conta& conta);
    // Lê a versão publicada (só com leitura e conta conectada) e refaz a
    // situação. `conta` é consultada de novo depois da leitura.
    QCoro::Task<> lerPublicada(std::function<VisaoDaConta()> conta);

signals:
    void situacaoMudou();

private:
    void mudar(SituacaoDaVersao nova);

    SituacaoDaVersao situacao_ = SituacaoDaVersao::emDia();
    std::optional<VersaoDoApp> instalada_;
    std::shared_ptr<LeituraDaVersaoPublicada> leitura_;
    std::optional<VersaoPublicada> publicada_;
};

/*
 * Decides whether uploads are blocked by comparing the installed version with a minimum. The
 * minimum comes from the published version read through leitura_ when a reader exists, and
 * otherwise from the session configuration. lerPublicada refreshes publicada_ and then calls
 * verificar, which goes through mudar so situacaoMudou fires only on change.
 */
#include "atualizacao/Atualizacao.h"

#include "portal/Conta.h"

#include <QPointer>

Atualizacao::Atualizacao(std::optional<VersaoDoApp> instalada, std::shared_ptr<LeituraDaVersaoPublicada> leitura,
                         QObject* pai)
    : QObject(pai), instalada_(std::move(instalada)), leitura_(std::move(leitura)) {}

std::unique_ptr<Atualizacao> Atualizacao::daMontagem(const std::optional<ConfiguracaoDoAtualizador>& configuracao,
                                                     std::shared_ptr<LeituraDaVersaoPublicada> leitura,
                                                     std::optional<VersaoDoApp> instalada) {
    return std::make_unique<Atualizacao>(std::move(instalada), configuracao ? std::move(leitura) : nullptr);
}

Atualizacao::VisaoDaConta Atualizacao::visaoDe(const Conta& conta) {
    return {conta.conectada(), conta.configuracao()};
}

QCoro::Task<> Atualizacao::lerPublicada(const Conta& conta) {
    QPointer<const Conta> c(&conta);
    // The QPointer lets the coroutine outlive the account: if the account is destroyed during the
    // read, the view falls back to disconnected and verificar yields emDia.
    auto visao = [c] { return c ? visaoDe(*c) : VisaoDaConta{}; };
    auto leitura = lerPublicada(std::function<VisaoDaConta()>(visao));
    co_await leitura;
}

bool Atualizacao::versaoNovaPublicada() const {
    return instalada_ && publicada_ && publicada_->versao && *instalada_ < *publicada_->versao;
}

void Atualizacao::verificar(const VisaoDaConta& conta) {
    if (!conta.conectada || !instalada_) {
        mudar(SituacaoDaVersao::emDia());
        return;
    }
    std::optional<QString> minima;
    // With a reader, only the published minimum counts, even before anything was read; the session
    // configuration is consulted only when there is no reader.
    if (leitura_) {
        if (publicada_ && publicada_->minima)
            minima = publicada_->minima->texto();
    } else if (conta.configuracao) {
        minima = conta.configuracao->versaoMinima;
    }
    mudar(SituacaoDaVersao::decidir(minima, *instalada_));
}

QCoro::Task<> Atualizacao::lerPublicada(std::function<VisaoDaConta()> conta) {
    QPointer<Atualizacao> eu(this);
    if (leitura_ && conta().conectada) {
        auto leitura = leitura_;
        auto lida = co_await leitura->versaoPublicada();
        if (!eu)
            co_return;
        if (lida)
            publicada_ = std::move(lida);
    }
    verificar(conta());
}

void Atualizacao::mudar(SituacaoDaVersao nova) {
    if (nova == situacao_)
        return;
    situacao_ = std::move(nova);
    emit situacaoMudou();
}

#include "portal/SessaoNoChaveiro.h"

SessaoNoChaveiro::SessaoNoChaveiro(QString servico, LugarDoChaveiro lugar, std::shared_ptr<ArmazemDoChaveiro> armazem)
    : servico_(std::move(servico)),
      lugar_(std::move(lugar)),
      armazem_(std::move(armazem)),
      fila_(std::make_shared<FilaSerial>(QStringLiteral("taveloapp.sessao"))) {}

QCoro::Task<std::optional<QString>> SessaoNoChaveiro::ler() {
    auto fila = fila_;
    auto trabalho = fila->executar([armazem = armazem_, servico = servico_, lugar = lugar_]() -> std::optional<QString> {
        // Um chaveiro trancado ou que não responde lança (FalhaDoChaveiro): não é item ausente.
        const auto bytes = armazem->ler(servico, conta, lugar);
        if (!bytes)
            return std::nullopt;
        // Bytes inválidos viram o caractere de substituição.
        return QString::fromUtf8(*bytes);
    });
    co_return co_await trabalho;
}

QCoro::Task<> SessaoNoChaveiro::guardar(QString renovacao) {
    auto fila = fila_;
    auto trabalho = fila->executar(
        [armazem = armazem_, servico = servico_, lugar = lugar_, dados = renovacao.toUtf8()] {
            armazem->gravar(dados, servico, conta, lugar);
        });
    co_await trabalho;
}

QCoro::Task<> SessaoNoChaveiro::apagar() {
    auto fila = fila_;
    auto trabalho = fila->executar([armazem = armazem_, servico = servico_, lugar = lugar_] {
        armazem->apagar(servico, conta, lugar);
    });
    co_await trabalho;
}

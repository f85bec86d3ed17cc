#pragma once

// Uma Conta de verdade para os testes: a sessão guardada na memória, as
// preferências na memória e, quando não se dá outro, um serviço de tokens falso
// que renova sempre (ou recusa, com recusarRenovacao). Conectada: a sessão
// restaurada já está "conectada" quando o construtor volta.

#include "PreferenciasNaMemoria.h"
#include "portal/Conta.h"
#include "portal/FalhaDeConta.h"
#include "portal/GuardaDaSessao.h"
#include "portal/ServicoDoPortal.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

class GuardaDaSessaoNaMemoria : public GuardaDaSessao {
public:
    QCoro::Task<std::optional<QString>> ler() override {
        // Cópia local: o GCC 12 move um membro dado direto ao co_return.
        std::optional<QString> copia = renovacao;
        co_return copia;
    }
    QCoro::Task<> guardar(QString texto) override {
        renovacao = std::move(texto);
        co_return;
    }
    QCoro::Task<> apagar() override {
        renovacao.reset();
        co_return;
    }
    std::optional<QString> renovacao;
};

// Um JWT de três partes com o `sub` dado (assinatura qualquer).
inline QString acessoDeTeste(const QString& sub, int numero) {
    const QByteArray meio = QJsonDocument(QJsonObject{{"sub", sub}, {"n", numero}})
                                .toJson(QJsonDocument::Compact)
                                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("eyJhbGciOiJub25lIn0.") + QString::fromLatin1(meio) + QStringLiteral(".assinatura");
}

class ServicoDoPortalFalso : public ServicoDoPortal {
public:
    QCoro::Task<SessaoDoPortal> trocar(QString, QString, QString) override {
        throw FalhaDeConta::semConexao();
        co_return SessaoDoPortal{};
    }
    QCoro::Task<SessaoDoPortal> renovar(QString) override {
        ++renovacoes;
        if (recusarRenovacao)
            throw FalhaDeConta::sessaoInvalida();
        co_return SessaoDoPortal{acessoDeTeste(QStringLiteral("pessoa-1"), renovacoes), 3600,
                                 QStringLiteral("renovacao-%1").arg(renovacoes), QStringLiteral("Ana"), {}};
    }
    QCoro::Task<void> sair(QString) override { co_return; }

    int renovacoes = 0;
    bool recusarRenovacao = false;
};

struct ContaDeTeste {
    // `renovacao`: o token de renovação guardado (um que o serviço dado aceite).
    explicit ContaDeTeste(QUrl portal, bool conectada = true, std::shared_ptr<ServicoDoPortal> servicoDado = {},
                          QString renovacao = QStringLiteral("renovacao-0"))
        : servico(servicoDado ? std::move(servicoDado) : falso) {
        if (conectada) {
            guarda->renovacao = renovacao;
            preferencias.definir(Conta::chaveDoNome, QStringLiteral("Ana"));
            preferencias.definir(Conta::chaveDoPortal, portal.toString(QUrl::FullyEncoded));
            preferencias.definir(Conta::chaveDoUsuario, QStringLiteral("pessoa-1"));
        }
        conta = std::make_unique<Conta>(
            portal, servico, [] { return std::shared_ptr<EscutaDeRetorno>(); }, guarda, preferencias,
            QStringLiteral("teste"), [](const QUrl&) {});
        QCoro::waitFor(conta->restaurada());
    }

    PreferenciasNaMemoria preferencias;
    std::shared_ptr<GuardaDaSessaoNaMemoria> guarda = std::make_shared<GuardaDaSessaoNaMemoria>();
    std::shared_ptr<ServicoDoPortalFalso> falso = std::make_shared<ServicoDoPortalFalso>();
    std::shared_ptr<ServicoDoPortal> servico;
    std::unique_ptr<Conta> conta;
};

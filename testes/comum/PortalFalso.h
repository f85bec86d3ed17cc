/*
 * Test doubles for the account flow. The token service logs each exchange or renewal, waits
 * `demora` on the event loop so calls can overlap, then returns the test's answer or a fresh
 * session. The in-memory session store counts reads, writes and deletes, and can throw on read or
 * write. The return listener's esperar polls every 2 ms until entregar or fechar sets a result.
 * Helpers build unsigned three-part JWTs and pause on the event loop.
 */
#pragma once

// Falsos da conta para testes: o serviço de tokens, a guarda da sessão e a
// escuta do retorno, com registro das chamadas.

#include "portal/EscutaDeRetorno.h"
#include "portal/FalhaDeConta.h"
#include "portal/GuardaDaSessao.h"
#include "portal/ServicoDoPortal.h"

#include <QCoro/QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

// Um JWT de três partes com o conteúdo dado (assinatura qualquer).
inline QString jwtDeTeste(const QJsonObject& conteudo) {
    const auto parte = [](const QByteArray& b) {
        // Base64url without padding, as JWT segments use; the header is fixed and the signature is
        // a literal text, so only the payload varies between tokens.
        return QString::fromLatin1(b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return parte(R"({"alg":"HS256","typ":"JWT"})") + QLatin1Char('.')
        + parte(QJsonDocument(conteudo).toJson(QJsonDocument::Compact)) + QStringLiteral(".assinatura");
}
inline QString jwtDeTeste(const QString& sub) {
    return jwtDeTeste(QJsonObject{{QStringLiteral("sub"), sub}});
}

// Espera um pouco no laço de eventos.
inline QCoro::Task<> esperarUmPouco(std::chrono::milliseconds quanto) {
    // A single-shot timer awaited with co_await suspends the coroutine while the event loop keeps
    // running, unlike a blocking sleep.
    QTimer t;
    t.setSingleShot(true);
    t.start(quanto);
    co_await t;
}

class ServicoDoPortalFalso : public ServicoDoPortal {
public:
    // Respostas; lançam para falhar. Sem resposta dada, a renovação devolve uma sessão nova.
    std::function<SessaoDoPortal(const QString& renovacao)> aoRenovar;
    std::function<SessaoDoPortal(const QString& codigo, const QString& verificador, const QString& retorno)> aoTrocar;
    // Quanto cada pedido demora (para sobreporem).
    std::chrono::milliseconds demora{5};

    QStringList renovacoes;  // tokens de renovação recebidos
    QStringList trocas;      // "codigo|verificador|retorno"
    QStringList saidas;      // acessos recebidos em sair

    // Counts sessions made, so each access token carries a distinct "n" claim and each renewal
    // token a distinct suffix: two calls give renovacao-1, then renovacao-2.
    int numero = 0;
    SessaoDoPortal novaSessao(const QString& sub = QStringLiteral("pessoa-1")) {
        ++numero;
        SessaoDoPortal s;
        s.acesso = jwtDeTeste(QJsonObject{{QStringLiteral("sub"), sub}, {QStringLiteral("n"), numero}});
        s.prazo = 300;
        s.renovacao = QStringLiteral("renovacao-%1").arg(numero);
        s.nome = QStringLiteral("Ana Souza");
        return s;
    }

    QCoro::Task<SessaoDoPortal> trocar(QString codigo, QString verificador, QString retorno) override {
        trocas.append(codigo + QLatin1Char('|') + verificador + QLatin1Char('|') + retorno);
        // The call is recorded before the wait, so a test can see a request that is still pending.
        auto espera = esperarUmPouco(demora);
        co_await espera;
        // aoTrocar may throw to simulate a failure; the exception leaves the coroutine and reaches
        // whoever awaits trocar.
        if (aoTrocar)
            co_return aoTrocar(codigo, verificador, retorno);
        co_return novaSessao();
    }
    QCoro::Task<SessaoDoPortal> renovar(QString renovacao) override {
        renovacoes.append(renovacao);
        auto espera = esperarUmPouco(demora);
        co_await espera;
        if (aoRenovar)
            co_return aoRenovar(renovacao);
        co_return novaSessao();
    }
    QCoro::Task<> sair(QString acesso) override {
        saidas.append(acesso);
        co_return;
    }
};

class GuardaNaMemoria : public GuardaDaSessao {
public:
    std::optional<QString> valor;
    bool falharAoGuardar = false;
    bool falharAoLer = false;  // o chaveiro trancado ou sem resposta
    int leituras = 0;
    int gravacoes = 0;
    int exclusoes = 0;

    QCoro::Task<std::optional<QString>> ler() override {
        ++leituras;
        if (falharAoLer)
            throw Falha(QStringLiteral("O chaveiro está trancado."));
        std::optional<QString> copia = valor;  // o GCC 12 moveria o membro num co_return
        co_return copia;
    }
    QCoro::Task<> guardar(QString renovacao) override {
        ++gravacoes;
        if (falharAoGuardar)
            throw Falha(QStringLiteral("O chaveiro recusou."));
        valor = renovacao;
        co_return;
    }
    QCoro::Task<> apagar() override {
        ++exclusoes;
        valor.reset();
        co_return;
    }
};

class EscutaFalsa : public EscutaDeRetorno {
public:
    quint16 porta = 4242;
    QString estado;
    bool aberta = false;
    bool fechada = false;
    std::optional<std::variant<QUrl, bool>> resultado;  // bool: cancelada

    // The first result wins: a later URL, or one delivered after fechar, is ignored.
    void entregar(const QUrl& url) {
        if (!resultado)
            resultado = url;
    }

    QCoro::Task<quint16> abrir(QString estadoEsperado) override {
        estado = estadoEsperado;
        aberta = true;
        co_return porta;
    }
    QCoro::Task<QUrl> esperar() override {
        while (!resultado) {
            auto volta = esperarUmPouco(std::chrono::milliseconds(2));
            co_await volta;
        }
        // A bool result means fechar ran before any URL arrived, so the wait ends with
        // EsperaCancelada.
        if (const QUrl* url = std::get_if<QUrl>(&*resultado))
            co_return *url;
        throw EsperaCancelada();
    }
    void fechar() override {
        // Closing also ends a pending esperar, but only when nothing was delivered yet.
        fechada = true;
        if (!resultado)
            resultado = true;
    }
};

#pragma once

// Monta um Gravador para os testes: guarda real numa pasta temporária, chave
// fixa, fontes falsas, permissão que o teste responde e relógio que o teste
// move. Misturador, escritor e escrita cifrada são os reais.

#include "FontesFalsas.h"
#include "gravacao/Gravador.h"
#include "guarda/Cofre.h"
#include "guarda/Guarda.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QFuture>
#include <QPromise>
#include <QTemporaryDir>

#include <memory>

struct GravadorDeTeste {
    // A pasta das gravações; `pasta` vazia: uma pasta temporária nova.
    explicit GravadorDeTeste(QString pasta = {}) {
        if (pasta.isEmpty()) {
            temporaria = std::make_unique<QTemporaryDir>();
            pasta = temporaria->path() + QStringLiteral("/Gravacoes");
        }
        this->pasta = pasta;
        gravador = std::make_unique<Gravador>(
            Guarda(pasta),
            [this]() -> Cofre {
                ++pedidosDeChave;
                if (provedorDeChave) {
                    return provedorDeChave();
                }
                return cofre;
            },
            [this]() -> std::shared_ptr<FonteDeAudio> {
                microfone = std::make_shared<FonteFalsa>(configMicrofone);
                return microfone;
            },
            [this]() -> std::shared_ptr<FonteDeAudio> {
                computador = std::make_shared<FonteFalsa>(configComputador);
                return computador;
            },
            [this]() -> QCoro::Task<bool> {
                if (!perguntar) {
                    co_return permitir;
                }
                auto promessa = std::make_shared<QPromise<bool>>();
                promessa->start();
                pergunta = promessa;
                auto futuro = promessa->future();
                co_return co_await qCoro(futuro).waitForFinished();
            },
            [this] { return agora; });
        gravador->autorizado = [this] { return conectado; };
        gravador->intervaloDoRelogio = std::chrono::milliseconds(20);
    }

    static Cofre cofrePadrao() { return Cofre(QByteArray(32, '\x2a')); }

    // Responde a pergunta de permissão aberta.
    void responder(bool sim) {
        auto p = std::move(pergunta);
        p->addResult(sim);
        p->finish();
    }

    std::unique_ptr<QTemporaryDir> temporaria;
    QString pasta;
    Cofre cofre = cofrePadrao();
    std::function<Cofre()> provedorDeChave; // vazio: devolve `cofre`
    int pedidosDeChave = 0;
    bool conectado = true;
    bool permitir = true;
    bool perguntar = false; // true: a permissão espera responder()
    std::shared_ptr<QPromise<bool>> pergunta;
    QDateTime agora = QDateTime(QDate(2025, 3, 14), QTime(12, 30, 5), Qt::UTC);
    FonteFalsa::Config configMicrofone;
    FonteFalsa::Config configComputador = [] {
        FonteFalsa::Config c;
        c.canais = 2;
        c.frequencia = 1000;
        return c;
    }();
    std::shared_ptr<FonteFalsa> microfone;
    std::shared_ptr<FonteFalsa> computador;
    std::unique_ptr<Gravador> gravador;
};

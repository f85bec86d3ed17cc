#pragma once

// Falsos da atualização: o motor (Atualizador) e a gravação em curso.

#include "atualizacao/Atualizador.h"
#include "Falha.h"
#include "gravacao/GravacaoEmCurso.h"

#include <QCoro/QCoroTask>
#include <QTimer>
#include <QStringList>
#include <coroutine>
#include <functional>
#include <utility>
#include <vector>

// Motor falso: registra as chamadas; `aoVerificar` faz o papel do motor.
class AtualizadorFalso : public Atualizador {
public:
    QStringList chamadas;
    bool falharAoLigar = false;
    std::function<void()> aoVerificar;

    void ligar() override {
        chamadas << QStringLiteral("ligar");
        if (falharAoLigar)
            throw Falha(QStringLiteral("O motor não subiu."));
    }
    void desligar() override { chamadas << QStringLiteral("desligar"); }
    void verificar() override {
        chamadas << QStringLiteral("verificar");
        if (aoVerificar)
            aoVerificar();
    }
    int quantas(const QString& chamada) const { return static_cast<int>(chamadas.count(chamada)); }
};

// Gravação em curso falsa: o teste liga e desliga `gravando` e `partindo`; quem
// espera o fim acorda na volta seguinte do laço.
class GravacaoFalsa : public GravacaoEmCurso {
public:
    bool gravando() const override { return gravando_; }
    bool partindo() const override { return partindo_; }
    void definir(bool gravando) {
        gravando_ = gravando;
        acordar();
    }
    void definirPartindo(bool partindo) {
        partindo_ = partindo;
        acordar();
    }
    QCoro::Task<> terminada() override {
        ++esperas;
        while (gravando_ || partindo_)
            co_await Fim{this};
    }
    int esperas = 0;

private:
    struct Fim {
        GravacaoFalsa* g;
        bool await_ready() const noexcept { return !g->gravando_ && !g->partindo_; }
        void await_suspend(std::coroutine_handle<> quem) { g->esperando_.push_back(quem); }
        void await_resume() const noexcept {}
    };
    void acordar() {
        if (gravando_ || partindo_)
            return;
        for (auto quem : std::exchange(esperando_, {}))
            QTimer::singleShot(0, [quem] { quem.resume(); });
    }
    bool gravando_ = false;
    bool partindo_ = false;
    std::vector<std::coroutine_handle<>> esperando_;
};

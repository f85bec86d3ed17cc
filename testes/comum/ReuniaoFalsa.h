#pragma once

// Falsos do vigia para testes: os avisos, que anotam cada pedido, e um
// observador do microfone que o teste aciona à mão.

#include "reuniao/AvisosDeReuniao.h"
#include "reuniao/ObservadorDoMicrofone.h"

#include <QStringList>

#include <functional>
#include <utility>

class AvisosFalsos : public AvisosDeReuniao {
public:
    void perguntar(const QString& app) override { chamadas << QStringLiteral("perguntar:") + app; }
    void retirar() override { chamadas << QStringLiteral("retirar"); }
    void avisarGuardada(const QString& app) override { chamadas << QStringLiteral("avisarGuardada:") + app; }
    void avisarGravando(const QString& app) override { chamadas << QStringLiteral("avisarGravando:") + app; }
    // Os pedidos desde a última vez.
    QStringList tirar() { return std::exchange(chamadas, {}); }
    QStringList chamadas;
};

class ObservadorFalso : public ObservadorDoMicrofone {
public:
    void ligar(std::function<void()> chamar) override {
        ++ligacoes;
        aoMudar = std::move(chamar);
        aoMudar();
    }
    void desligar() override { aoMudar = nullptr; }
    std::function<void()> aoMudar; // vazio enquanto desligado
    int ligacoes = 0;
};

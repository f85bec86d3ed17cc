#pragma once

#include <QObject>
#include <QSet>
#include <QTimer>

#include <memory>

class Gravador;
struct NiveisDoMisturador;

// Os níveis ao vivo dos dois canais enquanto grava, para os medidores das telas:
// o pico de cada canal desde a leitura anterior, com uma queda lenta, numa escala
// de 0 (−60 dBFS ou menos) a 1 (0 dBFS). O misturador deixa os picos em atômicos;
// um relógio na thread principal os lê no máximo 15 vezes por segundo, e só
// enquanto alguma vista que os mostra está visível e há gravação; fora disso o
// misturador nem mede.
class NiveisAoVivo : public QObject {
    Q_OBJECT
    Q_PROPERTY(double microfone READ microfone NOTIFY mudou)
    Q_PROPERTY(double computador READ computador NOTIFY mudou)

public:
    static constexpr int intervaloMs = 67;           // ~15 leituras por segundo
    static constexpr double quedaPorSegundo = 0.5;   // 30 dB por segundo na escala de 60 dB
    static constexpr double pisoDb = -60.0;

    explicit NiveisAoVivo(Gravador& gravador, QObject* pai = nullptr);
    ~NiveisAoVivo() override;

    double microfone() const { return microfone_; }
    double computador() const { return computador_; }

    // Uma vista diz se está mostrando os medidores; some sozinha ao ser destruída.
    Q_INVOKABLE void mostrar(QObject* vista, bool visivel);

    // Se o relógio está correndo (para os testes).
    bool lendo() const { return relogio_.isActive(); }
    // Uma leitura agora (o que o relógio faz a cada tique).
    void ler();

    // Pico linear → posição na escala de 0 a 1.
    static double escala(float pico);

signals:
    void mudou();

private:
    void reavaliar();
    void mudar(double microfone, double computador);

    Gravador& gravador_;
    QSet<QObject*> vistas_;
    QTimer relogio_;
    std::shared_ptr<NiveisDoMisturador> fonte_;
    double microfone_ = 0;
    double computador_ = 0;
};

#pragma once

#include "gravacao/FonteDeAudio.h"

#include <pulse/pulseaudio.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>
#include <optional>

class ConexaoDoPulse;

// O áudio do computador: um fluxo de gravação no monitor do sink padrão, mono em float na
// taxa do sink, refeito quando o sink padrão muda. Uma remontagem que falha deixa a fonte
// indisponível e é tentada de novo a cada 5 s. O monitor ouve todo fluxo do sink, inclusive
// o som deste app. Os blocos chegam na thread "taveloapp.computador".
// iniciar, parar e as remontagens rodam na thread principal.
class CapturaDoComputador : public FonteDeAudio {
public:
    static constexpr int quadrosPorBloco = 4096;
    static constexpr int intervaloDeReligarMs = 5000;

    CapturaDoComputador();
    ~CapturaDoComputador() override;

    void iniciar(Entrega entregar) override;
    void parar() override;
    bool disponivel() const override { return disponivel_.load(std::memory_order_acquire); }

    // O primeiro canal de dados float intercalados, como bloco mono; nada sem dados,
    // sem canais ou com menos bytes que um quadro.
    static std::optional<BlocoDeAudio> mono(const void* dados, std::size_t bytes, int canais, double taxa);

private:
    void montar();  // lança FalhaDeGravacao
    void remontar();
    void desmontar();
    static void aoEvento(pa_context*, pa_subscription_event_type_t tipo, uint32_t, void* dados);
    static void aoLer(pa_stream* s, std::size_t, void* dados);
    static void aoMudarOFluxo(pa_stream* s, void* dados);
    void pedirRemontagem();  // da thread do laço para a principal

    std::unique_ptr<ConexaoDoPulse> conexao_;
    Entrega entregar_;
    pa_stream* fluxo_ = nullptr;
    QString sinkAtual_;
    std::unique_ptr<QObject> contexto_;  // dono dos pedidos à thread principal
    QTimer religar_;
    std::atomic<bool> remontagemPedida_{false};
    std::atomic<bool> disponivel_{true};
};

#pragma once

#include "gravacao/Acumulador.h"
#include "gravacao/ConexaoDoPulse.h"
#include "gravacao/FonteDeAudio.h"

#include <pulse/pulseaudio.h>

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

// O áudio do computador: um fluxo de gravação no monitor do sink padrão, mono em float na
// taxa do sink, refeito quando o sink padrão muda (também depois de o servidor reiniciar:
// cada conexão nova se inscreve de novo). Uma montagem que falha ou não fica pronta no prazo
// deixa a fonte indisponível e é tentada de novo a cada 5 s. O monitor ouve todo fluxo do
// sink, inclusive o som deste app. Nada espera o servidor na thread principal: a montagem
// roda na thread "taveloapp.computador", onde também chegam os blocos.
class CapturaDoComputador : public FonteDeAudio {
public:
    // Pedaços pedidos ao servidor e blocos entregues ao misturador, em milissegundos.
    static constexpr int msPorPedaco = 100;
    static constexpr int msPorBloco = 100;
    static constexpr int intervaloDeReligarMs = 5000;
    static constexpr int prazoMs = ConexaoDoPulse::prazoPadraoMs;
    // Um fluxo pronto que não entrega nada por mais que isso (servidor parado) fica indisponível.
    static constexpr int silencioMaximoMs = 2000;

    CapturaDoComputador();
    ~CapturaDoComputador() override;

    // Lança FalhaDeGravacao só sem `entregar`; sem servidor ou sem saída, a fonte fica
    // indisponível e tenta de novo a cada 5 s.
    void iniciar(Entrega entregar) override;
    void parar() override;
    bool disponivel() const override { return disponivel_.load(std::memory_order_acquire); }

    // O primeiro canal de dados float intercalados, como bloco mono; nada sem dados,
    // sem canais ou com menos bytes que um quadro.
    static std::optional<BlocoDeAudio> mono(const void* dados, std::size_t bytes, int canais, double taxa);

private:
    // Tudo abaixo roda na thread do laço (ou com a trava).
    void aoConectar();
    void montar();
    void comServidor(const pa_server_info* info, bool soSeMudou);
    void comSink(const pa_sink_info* info);
    void falhou();
    void desmontar();
    void vigiar();
    void lerDoFluxo(pa_stream* s);
    void aoMudarOFluxo(pa_stream* s);
    static void aoEvento(pa_context*, pa_subscription_event_type_t tipo, uint32_t, void* dados);

    std::unique_ptr<ConexaoDoPulse> conexao_;
    std::unique_ptr<ConexaoDoPulse::Alarme> prazo_;
    std::unique_ptr<ConexaoDoPulse::Alarme> religar_;
    std::unique_ptr<ConexaoDoPulse::Alarme> vigia_;
    Entrega entregar_;
    pa_stream* fluxo_ = nullptr;
    bool fluxoPronto_ = false;
    bool montando_ = false;
    pa_usec_t ultimoDado_ = 0;
    QString sinkAtual_;
    QString sinkDoFluxo_;
    unsigned geracao_ = 0;
    Acumulador acumulador_;
    std::atomic<bool> disponivel_{true};
};

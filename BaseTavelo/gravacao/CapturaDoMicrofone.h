#pragma once

#include "gravacao/Acumulador.h"
#include "gravacao/ConexaoDoPulse.h"
#include "gravacao/FonteDeAudio.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

// O microfone: um fluxo de gravação na fonte padrão do servidor de som, em float de 32 bits
// na taxa e nos canais da própria fonte. Segue as trocas da fonte padrão pela inscrição no
// servidor e se religa sozinha, também depois de o servidor reiniciar; iniciar() nunca lança
// nem espera o servidor (sem microfone usável, fica indisponível). Enquanto a primeira
// tentativa não conclui, a fonte se diz disponível, como a do computador, para o alerta não
// piscar no começo de toda gravação. O monitor de uma saída nunca é microfone. Os blocos
// chegam na thread do servidor ("taveloapp.microfone").
class CapturaDoMicrofone : public FonteDeAudio {
public:
    // Pedaços pedidos ao servidor e blocos entregues ao misturador, em milissegundos.
    static constexpr int msPorPedaco = 100;
    static constexpr int msPorBloco = 100;
    // Prazo para o fluxo ficar pronto; depois dele, nova tentativa a cada intervaloDeReligarMs.
    static constexpr int prazoMs = ConexaoDoPulse::prazoPadraoMs;
    static constexpr int intervaloDeReligarMs = 5000;
    // Um fluxo pronto que não entrega nada por mais que isso (servidor parado) fica indisponível.
    static constexpr int silencioMaximoMs = 2000;

    CapturaDoMicrofone();
    ~CapturaDoMicrofone() override;

    void iniciar(Entrega entregar) override;
    void parar() override;
    bool disponivel() const override { return disponivel_.load(std::memory_order_acquire); }

    // A fonte padrão usável (o nome dela no servidor), ou nada: sem fonte padrão, sem
    // servidor, um monitor, ou quando a descrição começa com "Microsoft Teams Audio".
    // Espera o servidor (com prazo): não chame da thread principal.
    static std::optional<QString> microfoneDoSistema();
    // Se uma fonte com essa descrição serve de microfone.
    static bool usavel(const char* descricao);

private:
    // Tudo abaixo roda na thread do laço (ou com a trava).
    void aoConectar();
    void ligar();
    void desligar();
    void falhou();
    void semMicrofone();
    void vigiar();
    void comServidor(const pa_server_info* info);
    void comFonte(const pa_source_info* info);
    void lerDoFluxo(pa_stream* s);
    void aoMudarOFluxo(pa_stream* s);
    static void aoEvento(pa_context*, pa_subscription_event_type_t tipo, uint32_t indice, void* dados);

    std::unique_ptr<ConexaoDoPulse> conexao_;
    std::unique_ptr<ConexaoDoPulse::Alarme> prazo_;
    std::unique_ptr<ConexaoDoPulse::Alarme> religar_;
    std::unique_ptr<ConexaoDoPulse::Alarme> vigia_;
    Entrega entregar_;
    pa_stream* fluxo_ = nullptr;
    bool fluxoPronto_ = false;
    bool partindo_ = false;  // a primeira tentativa ainda não concluiu
    pa_usec_t ultimoDado_ = 0;
    QString fonteAtual_;
    unsigned geracao_ = 0;
    Acumulador acumulador_;
    std::atomic<bool> disponivel_{false};
};

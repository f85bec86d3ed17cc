#pragma once

#include "gravacao/FonteDeAudio.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

#include <pulse/pulseaudio.h>

class ConexaoDoPulse;

// O microfone: um fluxo de gravação na fonte padrão do servidor de som, em float de 32 bits
// na taxa e nos canais da própria fonte. Segue as trocas da fonte padrão pela inscrição no
// servidor e se religa sozinha; iniciar() nunca lança (sem microfone usável, fica indisponível).
// Os blocos chegam na thread do servidor ("taveloapp.microfone").
class CapturaDoMicrofone : public FonteDeAudio {
public:
    // Quadros por bloco pedidos ao servidor.
    static constexpr int quadrosPorBloco = 4096;

    CapturaDoMicrofone();
    ~CapturaDoMicrofone() override;

    void iniciar(Entrega entregar) override;
    void parar() override;
    bool disponivel() const override { return disponivel_.load(std::memory_order_acquire); }

    // A fonte padrão usável (o nome dela no servidor), ou nada: sem fonte padrão, sem
    // servidor, ou quando a descrição começa com "Microsoft Teams Audio".
    static std::optional<QString> microfoneDoSistema();
    // Se uma fonte com essa descrição serve de microfone.
    static bool usavel(const char* descricao);

private:
    // Tudo abaixo roda na thread do laço (ou com a trava).
    void ligar();
    void desligar();
    void comServidor(const pa_server_info* info);
    void comFonte(const pa_source_info* info);
    void lerDoFluxo(pa_stream* s, std::size_t bytes);
    static void aoEvento(pa_context*, pa_subscription_event_type_t tipo, uint32_t indice, void* dados);

    std::unique_ptr<ConexaoDoPulse> conexao_;
    Entrega entregar_;
    pa_stream* fluxo_ = nullptr;
    QString fonteAtual_;
    unsigned geracao_ = 0;
    std::atomic<bool> disponivel_{false};
};

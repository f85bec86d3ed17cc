#pragma once

#include <pulse/pulseaudio.h>

#include <QString>

#include <atomic>
#include <functional>

// Uma conexão com o servidor de som (PulseAudio ou o servidor pulse do PipeWire):
// um pa_threaded_mainloop com thread própria e nome, e um pa_context.
// Tudo o que toca o contexto roda com a trava (Trava) ou na própria thread do laço.
// Toda espera tem prazo: um servidor parado (SIGSTOP) nunca prende quem espera.
class ConexaoDoPulse {
public:
    // Prazo padrão de uma conexão e de uma operação.
    static constexpr int prazoPadraoMs = 5000;

    // papel: rótulo da conexão no servidor (propriedade "tavelo.papel").
    ConexaoDoPulse(const char* nomeDaThread, const char* papel);
    ~ConexaoDoPulse();

    ConexaoDoPulse(const ConexaoDoPulse&) = delete;
    ConexaoDoPulse& operator=(const ConexaoDoPulse&) = delete;

    // Conecta e espera o contexto ficar pronto (ou falhar, ou vencer o prazo). Não chame da
    // thread do laço nem da principal. Uma conexão que caiu é refeita. Verdadeiro quando pronta.
    bool conectar(int prazoMs = prazoPadraoMs);

    // Começa a conectar sem esperar (serve à thread principal). Uma conexão que não fica
    // pronta em prazoPadraoMs é largada e, com religarSozinha, tentada de novo.
    void abrir();

    // Com religarSozinha, uma conexão que cai (ou não sobe) é tentada de novo a cada
    // `intervaloMs` na thread do laço; aoFicarPronta roda nela a cada conexão pronta.
    // aoCair (opcional) roda nela quando uma conexão pronta cai.
    void religarSozinha(int intervaloMs, std::function<void()> aoFicarPronta, std::function<void()> aoCair = {});

    bool pronta() const { return pronta_.load(std::memory_order_acquire); }
    pa_threaded_mainloop* laco() const { return laco_; }
    pa_context* contexto() const { return contexto_; }  // com a trava
    bool naThreadDoLaco() const { return pa_threaded_mainloop_in_thread(laco_) != 0; }

    // Espera uma operação terminar (com a trava, fora da thread do laço) e a solta.
    // Falso se a operação era nula, foi cancelada ou venceu o prazo (então é cancelada:
    // o callback dela não roda mais).
    bool esperar(pa_operation* operacao, int prazoMs = prazoPadraoMs);
    // Espera `pronto()` ficar verdadeiro (com a trava, fora da thread do laço); os callbacks
    // chamam sinalizar(). Falso se o prazo venceu antes.
    bool esperarAte(const std::function<bool()>& pronto, int prazoMs = prazoPadraoMs);
    // Acorda quem espera (dos callbacks, na thread do laço).
    void sinalizar() { pa_threaded_mainloop_signal(laco_, 0); }

    // Solta um fluxo (com a trava): tira os callbacks, desconecta e zera.
    static void soltarFluxo(pa_stream*& fluxo);

    // Outro cliente no mesmo laço e com as mesmas propriedades (com a trava), já conectando;
    // nulo se nem começou. Quem pede segue o estado e o solta com soltarContexto.
    pa_context* contextoAvulso(pa_context_notify_cb_t aoMudar, void* dados);
    static void soltarContexto(pa_context*& contexto);

    // Trava do laço; não faz nada se já estamos na thread do laço.
    class Trava {
    public:
        explicit Trava(const ConexaoDoPulse& c) : laco_(c.naThreadDoLaco() ? nullptr : c.laco_) {
            if (laco_) pa_threaded_mainloop_lock(laco_);
        }
        ~Trava() {
            if (laco_) pa_threaded_mainloop_unlock(laco_);
        }
        Trava(const Trava&) = delete;
        Trava& operator=(const Trava&) = delete;

    private:
        pa_threaded_mainloop* laco_;
    };

    // Um despertador na thread do laço: armar(ms) roda `acao` lá depois de ms (rearmar troca
    // o momento). Armar e desarmar com a trava; precisa sumir antes da conexão.
    class Alarme {
    public:
        Alarme(ConexaoDoPulse& conexao, std::function<void()> acao);
        ~Alarme();
        Alarme(const Alarme&) = delete;
        Alarme& operator=(const Alarme&) = delete;
        void armar(int ms);
        void desarmar();
        bool armado() const { return armado_; }

    private:
        static void aoTempo(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* dados);
        ConexaoDoPulse& conexao_;
        std::function<void()> acao_;
        pa_time_event* evento_ = nullptr;
        bool armado_ = false;
    };

private:
    static void aoMudarDeEstado(pa_context* c, void* dados);
    static void aoTempo(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* dados);
    static void aoVencerAConexao(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* dados);
    bool novoContexto();  // com a trava
    void descartarContexto();  // com a trava
    void agendarReligamento();  // com a trava
    void largarPrazoDeConexao();  // com a trava

    QString papel_;
    pa_threaded_mainloop* laco_ = nullptr;
    pa_context* contexto_ = nullptr;
    std::atomic<bool> pronta_{false};
    int intervaloMs_ = 0;
    std::function<void()> aoFicarPronta_;
    std::function<void()> aoCair_;
    pa_time_event* religamento_ = nullptr;
    pa_time_event* prazoDeConexao_ = nullptr;
    bool encerrando_ = false;
};

#include "gravacao/ConexaoDoPulse.h"

#include <QByteArray>

ConexaoDoPulse::ConexaoDoPulse(const char* nomeDaThread, const char* papel) : papel_(QString::fromUtf8(papel)) {
    laco_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(laco_, nomeDaThread);
    pa_threaded_mainloop_start(laco_);
}

ConexaoDoPulse::~ConexaoDoPulse() {
    {
        Trava trava(*this);
        encerrando_ = true;
        if (religamento_) {
            pa_threaded_mainloop_get_api(laco_)->time_free(religamento_);
            religamento_ = nullptr;
        }
        descartarContexto();
    }
    pa_threaded_mainloop_stop(laco_);
    pa_threaded_mainloop_free(laco_);
}

bool ConexaoDoPulse::novoContexto() {
    descartarContexto();
    pa_proplist* propriedades = pa_proplist_new();
    pa_proplist_sets(propriedades, PA_PROP_APPLICATION_NAME, "Tavelo");
    pa_proplist_sets(propriedades, PA_PROP_APPLICATION_ID, "taveloapp");
    pa_proplist_sets(propriedades, "tavelo.papel", papel_.toUtf8().constData());
    contexto_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(laco_), "Tavelo", propriedades);
    pa_proplist_free(propriedades);
    if (!contexto_) return false;
    pa_context_set_state_callback(contexto_, &ConexaoDoPulse::aoMudarDeEstado, this);
    if (pa_context_connect(contexto_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        descartarContexto();
        return false;
    }
    return true;
}

void ConexaoDoPulse::descartarContexto() {
    pronta_.store(false, std::memory_order_release);
    if (!contexto_) return;
    pa_context_set_state_callback(contexto_, nullptr, nullptr);
    pa_context_set_subscribe_callback(contexto_, nullptr, nullptr);
    pa_context_disconnect(contexto_);
    pa_context_unref(contexto_);
    contexto_ = nullptr;
}

bool ConexaoDoPulse::conectar() {
    Trava trava(*this);
    if (pronta()) return true;
    if (!contexto_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(contexto_))) {
        if (!novoContexto()) {
            agendarReligamento();
            return false;
        }
    }
    for (;;) {
        const pa_context_state_t estado = pa_context_get_state(contexto_);
        if (estado == PA_CONTEXT_READY) return true;
        if (!PA_CONTEXT_IS_GOOD(estado)) return false;
        pa_threaded_mainloop_wait(laco_);
        if (!contexto_) return false;
    }
}

void ConexaoDoPulse::religarSozinha(int intervaloMs, std::function<void()> aoFicarPronta) {
    Trava trava(*this);
    intervaloMs_ = intervaloMs;
    aoFicarPronta_ = std::move(aoFicarPronta);
    if (contexto_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(contexto_))) agendarReligamento();
}

void ConexaoDoPulse::agendarReligamento() {
    if (encerrando_ || intervaloMs_ <= 0 || religamento_) return;
    timeval quando{};
    pa_timeval_add(pa_gettimeofday(&quando), static_cast<pa_usec_t>(intervaloMs_) * PA_USEC_PER_MSEC);
    religamento_ = pa_threaded_mainloop_get_api(laco_)->time_new(
        pa_threaded_mainloop_get_api(laco_), &quando, &ConexaoDoPulse::aoTempo, this);
}

void ConexaoDoPulse::aoTempo(pa_mainloop_api* api, pa_time_event* evento, const struct timeval*, void* dados) {
    auto* self = static_cast<ConexaoDoPulse*>(dados);
    api->time_free(evento);
    self->religamento_ = nullptr;
    if (self->encerrando_) return;
    if (self->contexto_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(self->contexto_))) return;
    if (!self->novoContexto()) self->agendarReligamento();
}

void ConexaoDoPulse::aoMudarDeEstado(pa_context* c, void* dados) {
    auto* self = static_cast<ConexaoDoPulse*>(dados);
    const pa_context_state_t estado = pa_context_get_state(c);
    if (estado == PA_CONTEXT_READY) {
        self->pronta_.store(true, std::memory_order_release);
        if (self->aoFicarPronta_) self->aoFicarPronta_();
    } else if (!PA_CONTEXT_IS_GOOD(estado)) {
        self->pronta_.store(false, std::memory_order_release);
        self->agendarReligamento();
    }
    self->sinalizar();
}

bool ConexaoDoPulse::esperar(pa_operation* operacao) {
    if (!operacao) return false;
    pa_operation_state_t estado;
    while ((estado = pa_operation_get_state(operacao)) == PA_OPERATION_RUNNING) {
        pa_threaded_mainloop_wait(laco_);
    }
    pa_operation_unref(operacao);
    return estado == PA_OPERATION_DONE;
}

void ConexaoDoPulse::soltarFluxo(pa_stream*& fluxo) {
    if (!fluxo)
        return;
    pa_stream_set_state_callback(fluxo, nullptr, nullptr);
    pa_stream_set_read_callback(fluxo, nullptr, nullptr);
    pa_stream_disconnect(fluxo);
    pa_stream_unref(fluxo);
    fluxo = nullptr;
}

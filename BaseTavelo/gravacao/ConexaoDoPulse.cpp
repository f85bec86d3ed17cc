/*
 * Runs one sound-server connection on a threaded mainloop. The constructor starts the loop thread,
 * and abrir or conectar then create a context guarded by a deadline timer. The state callback
 * marks the connection ready, or schedules a retry after intervaloMs_ when religarSozinha set one.
 * contexto_, religamento_, prazoDeConexao_ and encerrando_ are touched only under Trava or on the
 * loop thread. esperarAte and esperar block the caller on the loop's condition with their own
 * timer, and sinalizar wakes them. Alarme wraps one reusable time event that runs an action on the
 * loop thread.
 */
#include "gravacao/ConexaoDoPulse.h"

#include <QByteArray>

namespace {

// Converts a delay into the absolute time that time events need, and clamps negative values to 0.
// For example, -5 fires at once, while 5000 lands 5 000 000 µs ahead.
timeval daquiA(int ms) {
    timeval quando{};
    pa_timeval_add(pa_gettimeofday(&quando), static_cast<pa_usec_t>(ms > 0 ? ms : 0) * PA_USEC_PER_MSEC);
    return quando;
}

}  // namespace

// The loop thread runs from here until the destructor, with no context yet; nothing connects until
// abrir or conectar is called.
ConexaoDoPulse::ConexaoDoPulse(const char* nomeDaThread, const char* papel) : papel_(QString::fromUtf8(papel)) {
    laco_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(laco_, nomeDaThread);
    pa_threaded_mainloop_start(laco_);
}

ConexaoDoPulse::~ConexaoDoPulse() {
    {
        // encerrando_ is set under the lock before anything is freed. A retry or deadline callback
        // that runs afterwards then returns without creating a new context. The loop is stopped
        // only after this block releases the lock.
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

// The properties are copied into the new context, so they are freed at once. If connecting fails
// immediately, soltarContexto nulls the pointer, so the caller sees the same nullptr as a failed
// creation. PA_CONTEXT_NOAUTOSPAWN means a missing server is never started from here.
pa_context* ConexaoDoPulse::contextoAvulso(pa_context_notify_cb_t aoMudar, void* dados) {
    pa_proplist* propriedades = pa_proplist_new();
    pa_proplist_sets(propriedades, PA_PROP_APPLICATION_NAME, "Tavelo");
    pa_proplist_sets(propriedades, PA_PROP_APPLICATION_ID, "taveloapp");
    pa_proplist_sets(propriedades, "tavelo.papel", papel_.toUtf8().constData());
    pa_context* contexto = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(laco_), "Tavelo", propriedades);
    pa_proplist_free(propriedades);
    if (!contexto) return nullptr;
    pa_context_set_state_callback(contexto, aoMudar, dados);
    if (pa_context_connect(contexto, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) soltarContexto(contexto);
    return contexto;
}

// The callbacks are cleared before disconnecting, so the state change from the disconnect never
// reaches aoMudarDeEstado and never schedules a retry.
void ConexaoDoPulse::soltarContexto(pa_context*& contexto) {
    if (!contexto) return;
    pa_context_set_state_callback(contexto, nullptr, nullptr);
    pa_context_set_subscribe_callback(contexto, nullptr, nullptr);
    pa_context_disconnect(contexto);
    pa_context_unref(contexto);
    contexto = nullptr;
}

bool ConexaoDoPulse::novoContexto() {
    // Discarding first clears pronta_ and the old deadline, so only one context and one deadline
    // exist at a time.
    descartarContexto();
    contexto_ = contextoAvulso(&ConexaoDoPulse::aoMudarDeEstado, this);
    if (!contexto_) return false;
    // Um servidor parado aceita o soquete e não responde: a conexão tem prazo.
    const timeval quando = daquiA(prazoPadraoMs);
    prazoDeConexao_ = pa_threaded_mainloop_get_api(laco_)->time_new(pa_threaded_mainloop_get_api(laco_), &quando,
                                                                     &ConexaoDoPulse::aoVencerAConexao, this);
    return true;
}

void ConexaoDoPulse::largarPrazoDeConexao() {
    if (!prazoDeConexao_) return;
    pa_threaded_mainloop_get_api(laco_)->time_free(prazoDeConexao_);
    prazoDeConexao_ = nullptr;
}

void ConexaoDoPulse::descartarContexto() {
    largarPrazoDeConexao();
    pronta_.store(false, std::memory_order_release);
    soltarContexto(contexto_);
}

void ConexaoDoPulse::abrir() {
    Trava trava(*this);
    // This returns early while a context is connecting or ready. A creation failure is retried
    // only if religarSozinha set a positive interval.
    if (contexto_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(contexto_))) return;
    if (!novoContexto()) agendarReligamento();
}

bool ConexaoDoPulse::conectar(int prazoMs) {
    Trava trava(*this);
    if (pronta()) return true;
    if (!contexto_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(contexto_))) {
        if (!novoContexto()) {
            agendarReligamento();
            return false;
        }
    }
    // The wait ends on READY, on a failed state, or when the deadline callback has discarded
    // contexto_. The READY check after it is needed because the wait can also end by timeout.
    esperarAte(
        [this] {
            return !contexto_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(contexto_))
                   || pa_context_get_state(contexto_) == PA_CONTEXT_READY;
        },
        prazoMs);
    return contexto_ && pa_context_get_state(contexto_) == PA_CONTEXT_READY;
}

void ConexaoDoPulse::religarSozinha(int intervaloMs, std::function<void()> aoFicarPronta, std::function<void()> aoCair) {
    Trava trava(*this);
    intervaloMs_ = intervaloMs;
    aoFicarPronta_ = std::move(aoFicarPronta);
    aoCair_ = std::move(aoCair);
    // An immediate retry is scheduled only when the current context has already failed; a missing
    // context is left to abrir or conectar.
    if (contexto_ && !PA_CONTEXT_IS_GOOD(pa_context_get_state(contexto_))) agendarReligamento();
}

void ConexaoDoPulse::agendarReligamento() {
    // A non-null religamento_ means a retry is already pending, so at most one is queued; an
    // interval of 0 turns retries off.
    if (encerrando_ || intervaloMs_ <= 0 || religamento_) return;
    const timeval quando = daquiA(intervaloMs_);
    religamento_ = pa_threaded_mainloop_get_api(laco_)->time_new(
        pa_threaded_mainloop_get_api(laco_), &quando, &ConexaoDoPulse::aoTempo, this);
}

void ConexaoDoPulse::aoTempo(pa_mainloop_api* api, pa_time_event* evento, const struct timeval*, void* dados) {
    auto* self = static_cast<ConexaoDoPulse*>(dados);
    // The event is freed and its field nulled first, so agendarReligamento can queue a new one. If
    // conectar brought a context up in the meantime, nothing is done.
    api->time_free(evento);
    self->religamento_ = nullptr;
    if (self->encerrando_) return;
    if (self->contexto_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(self->contexto_))) return;
    if (!self->novoContexto()) self->agendarReligamento();
}

void ConexaoDoPulse::aoVencerAConexao(pa_mainloop_api* api, pa_time_event* evento, const struct timeval*, void* dados) {
    auto* self = static_cast<ConexaoDoPulse*>(dados);
    api->time_free(evento);
    self->prazoDeConexao_ = nullptr;
    // Acts only on a context that is still not ready. sinalizar lets a waiting conectar return
    // false now instead of sitting out its own deadline.
    if (self->encerrando_ || !self->contexto_ || pa_context_get_state(self->contexto_) == PA_CONTEXT_READY) return;
    // Não ficou pronta a tempo: larga e tenta de novo mais tarde.
    self->descartarContexto();
    self->agendarReligamento();
    self->sinalizar();
}

void ConexaoDoPulse::aoMudarDeEstado(pa_context* c, void* dados) {
    auto* self = static_cast<ConexaoDoPulse*>(dados);
    const pa_context_state_t estado = pa_context_get_state(c);
    if (estado == PA_CONTEXT_READY) {
        // The deadline is dropped so it cannot discard a good context. pronta_ is set before
        // aoFicarPronta_ runs, so the callback sees pronta() as true.
        self->largarPrazoDeConexao();
        self->pronta_.store(true, std::memory_order_release);
        if (self->aoFicarPronta_) self->aoFicarPronta_();
    } else if (!PA_CONTEXT_IS_GOOD(estado)) {
        self->largarPrazoDeConexao();
        // The exchange runs aoCair_ once, and only for a context that had been ready; one that
        // fails while connecting just schedules a retry.
        const bool estavaPronta = self->pronta_.exchange(false, std::memory_order_acq_rel);
        if (estavaPronta && self->aoCair_) self->aoCair_();
        self->agendarReligamento();
    }
    self->sinalizar();
}

bool ConexaoDoPulse::esperarAte(const std::function<bool()>& pronto, int prazoMs) {
    if (pronto()) return true;
    // Prazo lives on this stack frame; freeing the event before returning keeps its callback from
    // running after the frame is gone.
    struct Prazo {
        ConexaoDoPulse* conexao;
        bool venceu = false;
    } prazo{this};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(laco_);
    const timeval quando = daquiA(prazoMs);
    pa_time_event* evento = api->time_new(
        api, &quando,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* dados) {
            auto* p = static_cast<Prazo*>(dados);
            p->venceu = true;
            p->conexao->sinalizar();
        },
        &prazo);
    bool ok;
    while (!(ok = pronto()) && !prazo.venceu) pa_threaded_mainloop_wait(laco_);
    api->time_free(evento);
    return ok;
}

bool ConexaoDoPulse::esperar(pa_operation* operacao, int prazoMs) {
    if (!operacao) return false;
    esperarAte([operacao] { return pa_operation_get_state(operacao) != PA_OPERATION_RUNNING; }, prazoMs);
    const pa_operation_state_t estado = pa_operation_get_state(operacao);
    // The state is read before unref, and only PA_OPERATION_DONE counts as success.
    if (estado == PA_OPERATION_RUNNING) pa_operation_cancel(operacao);  // o callback não roda mais
    pa_operation_unref(operacao);
    return estado == PA_OPERATION_DONE;
}

void ConexaoDoPulse::soltarFluxo(pa_stream*& fluxo) {
    if (!fluxo)
        return;
    // As with contexts, the callbacks go first so the disconnect cannot call back into the owner.
    pa_stream_set_state_callback(fluxo, nullptr, nullptr);
    pa_stream_set_read_callback(fluxo, nullptr, nullptr);
    pa_stream_set_write_callback(fluxo, nullptr, nullptr);
    pa_stream_disconnect(fluxo);
    pa_stream_unref(fluxo);
    fluxo = nullptr;
}

ConexaoDoPulse::Alarme::Alarme(ConexaoDoPulse& conexao, std::function<void()> acao)
    : conexao_(conexao), acao_(std::move(acao)) {}

ConexaoDoPulse::Alarme::~Alarme() {
    // The event belongs to the loop thread, so it is freed under the lock.
    Trava trava(conexao_);
    if (evento_) pa_threaded_mainloop_get_api(conexao_.laco_)->time_free(evento_);
    evento_ = nullptr;
}

void ConexaoDoPulse::Alarme::armar(int ms) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(conexao_.laco_);
    const timeval quando = daquiA(ms);
    // The event is reused, so rearming only moves its time and never leaves a second event
    // pending.
    if (evento_) {
        api->time_restart(evento_, &quando);
    } else {
        evento_ = api->time_new(api, &quando, &Alarme::aoTempo, this);
    }
    armado_ = true;
}

void ConexaoDoPulse::Alarme::desarmar() {
    // A null time disables the event without freeing it, which lets armar restart it later.
    if (evento_ && armado_) pa_threaded_mainloop_get_api(conexao_.laco_)->time_restart(evento_, nullptr);
    armado_ = false;
}

void ConexaoDoPulse::Alarme::aoTempo(pa_mainloop_api* api, pa_time_event* evento, const struct timeval*, void* dados) {
    auto* self = static_cast<Alarme*>(dados);
    // The event is disabled, not freed, and armado_ is cleared before the action runs. This lets
    // the action rearm itself, as a watcher repeating every second would.
    api->time_restart(evento, nullptr);
    self->armado_ = false;
    if (self->acao_) self->acao_();
}

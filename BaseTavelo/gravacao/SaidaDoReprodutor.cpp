/*
 * Plays interleaved float audio through a libpulse stream driven by its own threaded main loop.
 * abrir records the session and format. It then builds the stream on a ready context, or starts a
 * new context whose state callback builds it later. While pedido_ is set, at most one resposta_ is
 * sent: empty on READY, or an error text. empurrar queues chunks only after that answer, and
 * escrever feeds them as the server asks. Each finished chunk is reported through concluido_, and
 * the last one only after a drain.
 */
#include "gravacao/SaidaDoReprodutor.h"

namespace {

// Quanto o servidor guarda à frente do que toca.
constexpr int latenciaMs = 250;

const QString semServidor = QStringLiteral("O servidor de som não está disponível.");
const QString recusado = QStringLiteral("O servidor de som recusou o áudio para ouvir.");

class Trava {
public:
    // Callbacks already run on the loop thread holding the loop lock, and they call helpers that
    // build a Trava. Locking from that thread is not allowed, so the guard does nothing there.
    explicit Trava(pa_threaded_mainloop* laco) : laco_(pa_threaded_mainloop_in_thread(laco) ? nullptr : laco) {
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

}  // namespace

SaidaDoReprodutor::SaidaDoReprodutor(Resposta resposta, Concluido concluido)
    : resposta_(std::move(resposta)), concluido_(std::move(concluido)) {
    laco_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(laco_, "taveloapp.reprodutor");
    pa_threaded_mainloop_start(laco_);
}

SaidaDoReprodutor::~SaidaDoReprodutor() {
    {
        Trava trava(laco_);
        pedido_ = false;
        soltarFluxo();
        soltarContexto();
    }
    // stop is called only after the lock scope has closed, because it must not run with the lock
    // held. The loop is freed only once its thread has stopped, and all callbacks were detached
    // above.
    pa_threaded_mainloop_stop(laco_);
    pa_threaded_mainloop_free(laco_);
}

void SaidaDoReprodutor::abrir(std::uint64_t sessao, int taxa, int canais) {
    Trava trava(laco_);
    // The old stream and its queued chunks go first, so nothing from an earlier session reaches
    // the new stream.
    soltarFluxo();
    sessao_ = sessao;
    taxa_ = taxa;
    canais_ = canais;
    pedido_ = true;
    // There are three cases. A READY context gets the stream now. A context still connecting is
    // left alone, and aoMudarContexto builds the stream on READY. A missing, failed or terminated
    // context is replaced.
    if (contexto_ && pa_context_get_state(contexto_) == PA_CONTEXT_READY) {
        criarFluxo();
    } else if (!contexto_ || !PA_CONTEXT_IS_GOOD(pa_context_get_state(contexto_))) {
        novoContexto();  // o fluxo nasce quando o contexto ficar pronto
    }
}

void SaidaDoReprodutor::parar() {
    Trava trava(laco_);
    pedido_ = false;
    soltarFluxo();
}

void SaidaDoReprodutor::empurrar(std::uint64_t sessao, std::vector<float> amostras, bool fim) {
    Trava trava(laco_);
    // Chunks are dropped while pedido_ is still set, meaning the stream has not reported READY
    // yet. They are also dropped for any session but the current one.
    if (!fluxo_ || sessao != sessao_ || pedido_) return;
    fila_.push_back(Pedaco{std::move(amostras), 0, fim});
    escrever();
}

void SaidaDoReprodutor::novoContexto() {
    soltarContexto();
    pa_proplist* propriedades = pa_proplist_new();
    pa_proplist_sets(propriedades, PA_PROP_APPLICATION_NAME, "Tavelo");
    pa_proplist_sets(propriedades, PA_PROP_APPLICATION_ID, "taveloapp");
    pa_proplist_sets(propriedades, "tavelo.papel", "reprodutor");
    contexto_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(laco_), "Tavelo", propriedades);
    pa_proplist_free(propriedades);
    if (!contexto_) {
        falharPedido(semServidor);
        return;
    }
    pa_context_set_state_callback(contexto_, &SaidaDoReprodutor::aoMudarContexto, this);
    // PA_CONTEXT_NOAUTOSPAWN keeps libpulse from starting a server, and a null server name means
    // the default server. An immediate failure reports semServidor only if abrir is still waiting.
    if (pa_context_connect(contexto_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        soltarContexto();
        falharPedido(semServidor);
    }
}

void SaidaDoReprodutor::soltarContexto() {
    if (!contexto_) return;
    // The state callback is removed before disconnecting, so the dropped context cannot call back
    // into this object.
    pa_context_set_state_callback(contexto_, nullptr, nullptr);
    pa_context_disconnect(contexto_);
    pa_context_unref(contexto_);
    contexto_ = nullptr;
}

void SaidaDoReprodutor::falharPedido(const QString& erro) {
    // The pedido_ guard means a request fails at most once, and a failure after the answer never
    // reaches resposta_.
    if (!pedido_) return;
    pedido_ = false;
    soltarFluxo();
    resposta_(sessao_, erro);
}

void SaidaDoReprodutor::aoMudarContexto(pa_context* c, void* dados) {
    auto* self = static_cast<SaidaDoReprodutor*>(dados);
    // A context that has already been replaced is ignored.
    if (c != self->contexto_) return;
    const pa_context_state_t estado = pa_context_get_state(c);
    if (estado == PA_CONTEXT_READY) {
        if (self->pedido_ && !self->fluxo_) self->criarFluxo();
    } else if (!PA_CONTEXT_IS_GOOD(estado)) {
        // O contexto caiu ou não subiu: a próxima abertura faz outro.
        if (self->pedido_) {
            self->falharPedido(semServidor);
        } else if (self->fluxo_) {
            // With no pending request but a live stream, losing the context ends playback: the
            // stream is released and concluido_ reports fim for its session.
            const std::uint64_t sessao = self->sessao_;
            self->soltarFluxo();
            self->concluido_(sessao, true);
        }
    }
}

void SaidaDoReprodutor::criarFluxo() {
    pa_sample_spec formato{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(taxa_), static_cast<uint8_t>(canais_)};
    pa_channel_map mapa;
    // Formats libpulse cannot use, such as a zero rate or channel count, are refused. The default
    // channel map for the channel count is built in the same check.
    if (!pa_sample_spec_valid(&formato) || !pa_channel_map_init_auto(&mapa, formato.channels, PA_CHANNEL_MAP_DEFAULT)) {
        falharPedido(recusado);
        return;
    }
    pa_proplist* propriedades = pa_proplist_new();
    pa_proplist_sets(propriedades, PA_PROP_MEDIA_NAME, "Gravação");
    fluxo_ = pa_stream_new_with_proplist(contexto_, "Gravação", &formato, &mapa, propriedades);
    pa_proplist_free(propriedades);
    if (!fluxo_) {
        falharPedido(recusado);
        return;
    }
    pa_stream_set_state_callback(fluxo_, &SaidaDoReprodutor::aoMudarFluxo, this);
    pa_stream_set_write_callback(fluxo_, &SaidaDoReprodutor::aoPedirDados, this);
    pa_buffer_attr atributos{};
    atributos.maxlength = static_cast<uint32_t>(-1);
    // Only the target length is chosen: 250 ms of audio in bytes. For example, 48000 Hz stereo
    // float gives 48000 × 2 × 4 × 0.25 = 96000 bytes. The -1 fields let the server choose, and
    // PA_STREAM_ADJUST_LATENCY asks it to size its buffering to that target.
    atributos.tlength = static_cast<uint32_t>(pa_usec_to_bytes(latenciaMs * PA_USEC_PER_MSEC, &formato));
    atributos.prebuf = static_cast<uint32_t>(-1);
    atributos.minreq = static_cast<uint32_t>(-1);
    atributos.fragsize = static_cast<uint32_t>(-1);
    if (pa_stream_connect_playback(fluxo_, nullptr, &atributos, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
        falharPedido(recusado);
}

void SaidaDoReprodutor::soltarFluxo() {
    // The queue is emptied even when there is no stream, so parar and abrir always drop pending
    // chunks.
    fila_.clear();
    if (!fluxo_) return;
    pa_stream_set_state_callback(fluxo_, nullptr, nullptr);
    pa_stream_set_write_callback(fluxo_, nullptr, nullptr);
    pa_stream_disconnect(fluxo_);
    pa_stream_unref(fluxo_);
    fluxo_ = nullptr;
}

void SaidaDoReprodutor::aoMudarFluxo(pa_stream* s, void* dados) {
    auto* self = static_cast<SaidaDoReprodutor*>(dados);
    if (s != self->fluxo_) return;
    const pa_stream_state_t estado = pa_stream_get_state(s);
    if (estado == PA_STREAM_READY) {
        if (self->pedido_) {
            // pedido_ is cleared before the answer, so from then on empurrar accepts chunks for
            // this session.
            self->pedido_ = false;
            self->resposta_(self->sessao_, QString());
        }
    } else if (!PA_STREAM_IS_GOOD(estado)) {
        if (self->pedido_) {
            self->falharPedido(recusado);
        } else {
            // O fluxo caiu no meio (o sink sumiu, o servidor o matou): a reprodução acaba.
            const std::uint64_t sessao = self->sessao_;
            self->soltarFluxo();
            self->concluido_(sessao, true);
        }
    }
}

void SaidaDoReprodutor::aoPedirDados(pa_stream* s, std::size_t, void* dados) {
    auto* self = static_cast<SaidaDoReprodutor*>(dados);
    // Write requests from a stream that has since been replaced are ignored.
    if (s == self->fluxo_) self->escrever();
}

void SaidaDoReprodutor::escrever() {
    if (!fluxo_ || pa_stream_get_state(fluxo_) != PA_STREAM_READY) return;
    while (!fila_.empty()) {
        Pedaco& p = fila_.front();
        const std::size_t total = p.amostras.size() * sizeof(float);
        const std::size_t pode = pa_stream_writable_size(fluxo_);
        // A writable size of (size_t)-1 signals an error. Zero space with bytes left means waiting
        // for the next aoPedirDados. An empty chunk (total 0) passes through and completes at
        // once.
        if (pode == static_cast<std::size_t>(-1) || (pode == 0 && p.escritos < total)) return;
        // Only what fits is written, and escritos remembers the offset. For example, a 10 s stereo
        // chunk at 48000 Hz is 10 × 48000 × 2 × 4 = 3840000 bytes and goes out over many requests.
        const std::size_t n = std::min(pode, total - p.escritos);
        if (n > 0) {
            const auto* origem = reinterpret_cast<const char*>(p.amostras.data()) + p.escritos;
            // On a write error the chunk stays at the front with its offset, and is retried on the
            // next request.
            if (pa_stream_write(fluxo_, origem, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            p.escritos += n;
        }
        if (p.escritos < total) return;
        const bool fim = p.fim;
        fila_.pop_front();
        if (fim) {
            // O último pedaço conclui quando termina de tocar.
            if (pa_operation* o = pa_stream_drain(fluxo_, &SaidaDoReprodutor::aoDrenar, this)) {
                pa_operation_unref(o);
            } else {
                concluido_(sessao_, true);
            }
            return;
        }
        // Each chunk that has been fully handed over reports fim false, so the receiver can queue
        // the next one. The loop then moves on to any chunk already waiting behind it.
        concluido_(sessao_, false);
    }
}

void SaidaDoReprodutor::aoDrenar(pa_stream* s, int, void* dados) {
    auto* self = static_cast<SaidaDoReprodutor*>(dados);
    // The drain's success flag is not used. fim is reported for the current session unless the
    // stream has been replaced in the meantime.
    if (s == self->fluxo_) self->concluido_(self->sessao_, true);
}

/*
 * Captures the computer's audio from PulseAudio by recording the monitor source of the current
 * default sink as mono float, and hands blocks to the Entrega callback through Acumulador. iniciar
 * creates a connection with its own loop thread and three alarms. prazo_ fails a setup that takes
 * too long, religar_ retries setup after a failure, and vigia_ checks every second for a stalled
 * stream. Each connection subscribes to server events and then mounts: a server-info query gives
 * the default sink, a sink-info query gives its monitor, and a record stream is connected.
 * geracao_ rises with each step and in parar, so replies to older queries are ignored.
 */
#include "CapturaDoComputador.h"

#include "guarda/FalhaDeGravacao.h"

#include <pulse/rtclock.h>

#include <cstring>

namespace {

const QString semMontagem = QStringLiteral("Não foi possível montar a captura do áudio do computador.");

// Passed as userdata to PulseAudio queries. The generation captured at request time lets the
// callback tell whether the reply is stale.
struct Pedido {
    CapturaDoComputador* fonte;
    unsigned geracao;
};

}  // namespace

CapturaDoComputador::CapturaDoComputador() = default;

CapturaDoComputador::~CapturaDoComputador() { parar(); }

void CapturaDoComputador::iniciar(Entrega entregar) {
    // Throws before touching any state. Calling iniciar again stops the previous capture first.
    if (!entregar) throw FalhaDeGravacao(semMontagem);
    parar();
    conexao_ = std::make_unique<ConexaoDoPulse>("taveloapp.computador", "computador");
    // The alarm callbacks run on the connection's loop thread, like every other PulseAudio
    // callback here.
    prazo_ = std::make_unique<ConexaoDoPulse::Alarme>(*conexao_, [this] { falhou(); });
    religar_ = std::make_unique<ConexaoDoPulse::Alarme>(*conexao_, [this] { montar(); });
    vigia_ = std::make_unique<ConexaoDoPulse::Alarme>(*conexao_, [this] { vigiar(); });
    {
        // The lock keeps the loop thread from running callbacks while entregar_ and the alarms are
        // being set.
        ConexaoDoPulse::Trava trava(*conexao_);
        entregar_ = std::move(entregar);
        prazo_->armar(prazoMs);  // sem conexão pronta no prazo: indisponível
        // vigiar rearms itself every 1000 ms for as long as entregar_ is set.
        vigia_->armar(1000);
    }
    // A cada conexão pronta, a primeira e as que voltam depois de o servidor reiniciar:
    // inscreve-se de novo e monta no sink padrão de agora.
    conexao_->religarSozinha(intervaloDeReligarMs, [this] { aoConectar(); });
    conexao_->abrir();
}

void CapturaDoComputador::parar() {
    if (!conexao_) return;
    {
        ConexaoDoPulse::Trava trava(*conexao_);
        if (fluxo_ && fluxoPronto_) lerDoFluxo(fluxo_);  // o que já chegou entra
        desmontar();
        // With entregar_ cleared, montar, comSink, vigiar and the server-event reply all return
        // early.
        entregar_ = nullptr;
        // Bumping the generation discards replies to queries still in flight.
        ++geracao_;
        prazo_->desarmar();
        religar_->desarmar();
        vigia_->desarmar();
    }
    prazo_.reset();
    religar_.reset();
    vigia_.reset();
    conexao_.reset();  // encerra a thread do laço; nada mais chega depois daqui
}

void CapturaDoComputador::aoConectar() {
    pa_context* c = conexao_->contexto();
    // Each new context subscribes to server events again, so a restarted server is watched too.
    pa_context_set_subscribe_callback(c, &CapturaDoComputador::aoEvento, this);
    if (pa_operation* o = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr)) pa_operation_unref(o);
    montar();
}

void CapturaDoComputador::montar() {
    if (!entregar_) return;
    religar_->desarmar();
    // Without a ready connection, setup fails at once and is retried after intervaloDeReligarMs.
    if (!conexao_->pronta()) {
        falhou();
        return;
    }
    const unsigned geracao = ++geracao_;
    montando_ = true;
    prazo_->armar(prazoMs);
    auto* pedido = new Pedido{this, geracao};
    pa_operation* o = pa_context_get_server_info(
        conexao_->contexto(),
        [](pa_context*, const pa_server_info* info, void* dados) {
            auto* p = static_cast<Pedido*>(dados);
            // soSeMudou is false here, so a reply to montar always rebuilds, even for the same
            // default sink.
            if (p->geracao == p->fonte->geracao_) p->fonte->comServidor(info, false);
            delete p;
        },
        pedido);
    if (o) {
        pa_operation_unref(o);
    } else {
        delete pedido;
        falhou();
    }
}

void CapturaDoComputador::comServidor(const pa_server_info* info, bool soSeMudou) {
    // A null info or a missing default sink gives an empty name, and the setup then fails below.
    const QByteArray padrao = info && info->default_sink_name ? QByteArray(info->default_sink_name) : QByteArray();
    if (soSeMudou && QString::fromUtf8(padrao) == sinkAtual_) return;
    // The old stream is removed before the new one is built, so there is at most one stream.
    desmontar();
    sinkAtual_ = QString::fromUtf8(padrao);
    if (padrao.isEmpty()) {
        falhou();
        return;
    }
    const unsigned geracao = ++geracao_;
    montando_ = true;
    prazo_->armar(prazoMs);
    auto* pedido = new Pedido{this, geracao};
    pa_operation* o = pa_context_get_sink_info_by_name(
        conexao_->contexto(), padrao.constData(),
        [](pa_context*, const pa_sink_info* sink, int fim, void* dados) {
            auto* p = static_cast<Pedido*>(dados);
            const bool atual = p->geracao == p->fonte->geracao_;
            // PulseAudio calls back once per matching sink and then once more with fim set. If no
            // stream exists by then, the sink was missing or unusable.
            if (fim) {
                if (atual && !p->fonte->fluxo_) p->fonte->falhou();  // o sink padrão não existe
                delete p;
                return;
            }
            if (atual) p->fonte->comSink(sink);
        },
        pedido);
    if (o) {
        pa_operation_unref(o);
    } else {
        delete pedido;
        falhou();
    }
}

void CapturaDoComputador::comSink(const pa_sink_info* info) {
    if (!info || !entregar_ || fluxo_) return;
    if (!info->monitor_source_name || info->sample_spec.rate == 0) return;  // o fim da lista falha
    // Records a single float channel at the sink's own rate.
    const pa_sample_spec formato{PA_SAMPLE_FLOAT32LE, info->sample_spec.rate, 1};
    if (!pa_sample_spec_valid(&formato)) return;
    pa_proplist* propriedades = pa_proplist_new();
    pa_proplist_sets(propriedades, PA_PROP_MEDIA_ROLE, "phone");
    pa_stream* s = pa_stream_new_with_proplist(conexao_->contexto(), "Áudio do computador", &formato, nullptr, propriedades);
    pa_proplist_free(propriedades);
    if (!s) return;
    fluxo_ = s;
    fluxoPronto_ = false;
    sinkDoFluxo_ = QString::fromUtf8(info->name);
    // Block size in samples: at 48000 Hz with msPorBloco 100, that is 48000*100/1000 = 4800
    // samples.
    acumulador_.configurar(formato.rate, 1, static_cast<std::size_t>(formato.rate) * msPorBloco / 1000, entregar_);
    pa_stream_set_state_callback(
        s, [](pa_stream* st, void* dados) { static_cast<CapturaDoComputador*>(dados)->aoMudarOFluxo(st); }, this);
    pa_stream_set_read_callback(
        s, [](pa_stream* st, std::size_t, void* dados) { static_cast<CapturaDoComputador*>(dados)->lerDoFluxo(st); }, this);
    // Pedaços curtos: o começo e o fim da reunião chegam ao arquivo.
    pa_buffer_attr atributos{};
    // maxlength -1 lets the server choose. fragsize covers msPorPedaco of audio, e.g. 100 ms at
    // 48000 Hz mono float = 4800*4 = 19200 bytes.
    atributos.maxlength = static_cast<uint32_t>(-1);
    atributos.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(msPorPedaco * PA_USEC_PER_MSEC, &formato));
    // PA_STREAM_DONT_MOVE keeps the server from moving the stream elsewhere. A change of default
    // sink is handled by remounting instead.
    const auto opcoes = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(s, info->monitor_source_name, &atributos, opcoes) < 0) falhou();
}

void CapturaDoComputador::aoMudarOFluxo(pa_stream* s) {
    if (s != fluxo_) return;
    const pa_stream_state_t estado = pa_stream_get_state(s);
    // On READY the deadline is cancelled, and the silence watch starts counting from now.
    if (estado == PA_STREAM_READY) {
        prazo_->desarmar();
        montando_ = false;
        fluxoPronto_ = true;
        ultimoDado_ = pa_rtclock_now();
        disponivel_.store(true, std::memory_order_release);
    } else if (!PA_STREAM_IS_GOOD(estado)) {
        // O monitor sumiu, o servidor caiu ou recusou: indisponível, nova tentativa em 5 s
        // (uma troca do sink padrão remonta antes).
        falhou();
    }
}

void CapturaDoComputador::falhou() {
    // Drops the stream and marks the source unavailable. A retry is armed only while capture is
    // running.
    desmontar();
    montando_ = false;
    prazo_->desarmar();
    disponivel_.store(false, std::memory_order_release);
    if (entregar_) religar_->armar(intervaloDeReligarMs);
}

void CapturaDoComputador::desmontar() {
    // Samples still held in the accumulator are delivered before the stream goes.
    if (entregar_) acumulador_.esvaziar(entregar_);
    ConexaoDoPulse::soltarFluxo(fluxo_);
    fluxoPronto_ = false;
    sinkDoFluxo_.clear();
}

void CapturaDoComputador::vigiar() {
    if (!entregar_) return;
    vigia_->armar(1000);
    // With silencioMaximoMs at 2000 and no data for longer, the source becomes unavailable. The
    // next read marks it available again.
    if (fluxo_ && fluxoPronto_ && pa_rtclock_now() - ultimoDado_ > silencioMaximoMs * PA_USEC_PER_MSEC)
        disponivel_.store(false, std::memory_order_release);  // o servidor parou de entregar
}

void CapturaDoComputador::aoEvento(pa_context* c, pa_subscription_event_type_t tipo, uint32_t, void* dados) {
    if ((tipo & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
    auto* self = static_cast<CapturaDoComputador*>(dados);
    // Só o sink padrão interessa: remonta se ele mudou.
    auto* pedido = new Pedido{self, self->geracao_};
    pa_operation* o = pa_context_get_server_info(
        c,
        [](pa_context*, const pa_server_info* info, void* d) {
            auto* p = static_cast<Pedido*>(d);
            CapturaDoComputador* fonte = p->fonte;
            delete p;
            if (!fonte->entregar_ || !info) return;
            const QString padrao = info->default_sink_name ? QString::fromUtf8(info->default_sink_name) : QString();
            if (padrao != fonte->sinkAtual_) fonte->montar();
        },
        pedido);
    if (o) {
        pa_operation_unref(o);
    } else {
        delete pedido;
    }
}

void CapturaDoComputador::lerDoFluxo(pa_stream* s) {
    const pa_sample_spec* formato = pa_stream_get_sample_spec(s);
    for (;;) {
        const void* dados = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(s, &dados, &bytes) < 0 || bytes == 0) break;
        // A hole, reported as null data with a nonzero size, is dropped without being delivered.
        if (dados && entregar_) acumulador_.acrescentar(dados, bytes, formato->channels, entregar_);
        pa_stream_drop(s);
    }
    // Only a ready stream updates the last-data time and the availability flag.
    if (!fluxoPronto_) return;
    ultimoDado_ = pa_rtclock_now();
    if (!disponivel_.load(std::memory_order_relaxed)) disponivel_.store(true, std::memory_order_release);
}

std::optional<BlocoDeAudio> CapturaDoComputador::mono(const void* dados, std::size_t bytes, int canais, double taxa) {
    // Takes the first float of each interleaved frame. With 2 channels and 32 bytes there are 4
    // frames of 8 bytes, sampled at byte offsets 0, 8, 16 and 24, and a trailing partial frame is
    // dropped.
    if (!dados || canais <= 0) return std::nullopt;
    const std::size_t bytesPorQuadro = static_cast<std::size_t>(canais) * sizeof(float);
    if (bytes < bytesPorQuadro) return std::nullopt;
    const std::size_t quadros = bytes / bytesPorQuadro;
    BlocoDeAudio bloco;
    bloco.taxa = taxa;
    bloco.canais = 1;
    bloco.amostras.resize(quadros);
    const auto* origem = static_cast<const unsigned char*>(dados);
    // memcpy copies each sample without assuming the input is aligned for float.
    for (std::size_t i = 0; i < quadros; ++i) std::memcpy(&bloco.amostras[i], origem + i * bytesPorQuadro, sizeof(float));
    return bloco;
}

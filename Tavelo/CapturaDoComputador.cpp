#include "CapturaDoComputador.h"

#include "gravacao/ConexaoDoPulse.h"
#include "guarda/FalhaDeGravacao.h"

#include <QByteArray>

#include <cstring>

namespace {

const QString semCaptura = QStringLiteral("Não foi possível captar o áudio do computador.");
const QString semMontagem = QStringLiteral("Não foi possível montar a captura do áudio do computador.");

struct Saida {
    ConexaoDoPulse* conexao;
    QByteArray sink;
    QByteArray monitor;
    uint32_t taxa = 0;
};

}  // namespace

CapturaDoComputador::CapturaDoComputador() : contexto_(std::make_unique<QObject>()) {
    religar_.setSingleShot(true);
    religar_.setTimerType(Qt::PreciseTimer);
    religar_.setInterval(intervaloDeReligarMs);
    QObject::connect(&religar_, &QTimer::timeout, contexto_.get(), [this] { remontar(); });
}

CapturaDoComputador::~CapturaDoComputador() { parar(); }

void CapturaDoComputador::iniciar(Entrega entregar) {
    entregar_ = std::move(entregar);
    if (!conexao_) conexao_ = std::make_unique<ConexaoDoPulse>("taveloapp.computador", "computador");
    if (!conexao_->conectar()) throw FalhaDeGravacao(semCaptura);
    montar();
    ConexaoDoPulse::Trava trava(*conexao_);
    pa_context_set_subscribe_callback(conexao_->contexto(), &CapturaDoComputador::aoEvento, this);
    if (pa_operation* o = pa_context_subscribe(conexao_->contexto(), PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
        pa_operation_unref(o);
}

void CapturaDoComputador::montar() {
    if (!conexao_ || !conexao_->conectar()) throw FalhaDeGravacao(semCaptura);
    ConexaoDoPulse::Trava trava(*conexao_);
    // O sink padrão, o monitor dele e a taxa.
    Saida saida{conexao_.get(), {}, {}};
    const bool ok = conexao_->esperar(pa_context_get_server_info(
        conexao_->contexto(),
        [](pa_context*, const pa_server_info* info, void* dados) {
            auto* s = static_cast<Saida*>(dados);
            if (info && info->default_sink_name) s->sink = info->default_sink_name;
            s->conexao->sinalizar();
        },
        &saida));
    if (!ok || saida.sink.isEmpty()) throw FalhaDeGravacao(semCaptura);
    conexao_->esperar(pa_context_get_sink_info_by_name(
        conexao_->contexto(), saida.sink.constData(),
        [](pa_context*, const pa_sink_info* info, int fim, void* dados) {
            auto* s = static_cast<Saida*>(dados);
            if (!fim && info) {
                if (info->monitor_source_name) s->monitor = info->monitor_source_name;
                s->taxa = info->sample_spec.rate;
            }
            s->conexao->sinalizar();
        },
        &saida));
    if (saida.monitor.isEmpty() || saida.taxa == 0) throw FalhaDeGravacao(semCaptura);

    const pa_sample_spec formato{PA_SAMPLE_FLOAT32LE, saida.taxa, 1};
    if (!pa_sample_spec_valid(&formato) || !entregar_) throw FalhaDeGravacao(semMontagem);
    pa_proplist* propriedades = pa_proplist_new();
    pa_proplist_sets(propriedades, PA_PROP_MEDIA_ROLE, "phone");
    pa_stream* s = pa_stream_new_with_proplist(conexao_->contexto(), "Áudio do computador", &formato, nullptr, propriedades);
    pa_proplist_free(propriedades);
    if (!s) throw FalhaDeGravacao(semCaptura);
    pa_stream_set_state_callback(s, &CapturaDoComputador::aoMudarOFluxo, this);
    pa_stream_set_read_callback(s, &CapturaDoComputador::aoLer, this);
    pa_buffer_attr atributos{};
    atributos.maxlength = static_cast<uint32_t>(-1);
    atributos.fragsize = static_cast<uint32_t>(quadrosPorBloco * pa_frame_size(&formato));
    const auto opcoes = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    fluxo_ = s;
    if (pa_stream_connect_record(s, saida.monitor.constData(), &atributos, opcoes) < 0) {
        desmontar();
        throw FalhaDeGravacao(semCaptura);
    }
    pa_stream_state_t estado;
    while ((estado = pa_stream_get_state(s)) == PA_STREAM_CREATING || estado == PA_STREAM_UNCONNECTED)
        pa_threaded_mainloop_wait(conexao_->laco());
    if (estado != PA_STREAM_READY) {
        desmontar();
        throw FalhaDeGravacao(semCaptura);
    }
    sinkAtual_ = QString::fromUtf8(saida.sink);
}

void CapturaDoComputador::desmontar() {
    if (!conexao_) return;
    ConexaoDoPulse::Trava trava(*conexao_);
    ConexaoDoPulse::soltarFluxo(fluxo_);
    sinkAtual_.clear();
}

void CapturaDoComputador::remontar() {
    remontagemPedida_.store(false);
    if (!entregar_) return;
    religar_.stop();
    desmontar();
    try {
        montar();
        disponivel_.store(true, std::memory_order_release);
    } catch (const FalhaDeGravacao&) {
        disponivel_.store(false, std::memory_order_release);
        religar_.start();
    }
}

void CapturaDoComputador::parar() {
    religar_.stop();
    desmontar();
    if (conexao_) {
        {
            ConexaoDoPulse::Trava trava(*conexao_);
            if (conexao_->contexto()) pa_context_set_subscribe_callback(conexao_->contexto(), nullptr, nullptr);
            entregar_ = nullptr;
        }
        conexao_.reset();
    }
    entregar_ = nullptr;
}

void CapturaDoComputador::pedirRemontagem() {
    if (remontagemPedida_.exchange(true)) return;
    QMetaObject::invokeMethod(contexto_.get(), [this] { remontar(); }, Qt::QueuedConnection);
}

void CapturaDoComputador::aoEvento(pa_context* c, pa_subscription_event_type_t tipo, uint32_t, void* dados) {
    if ((tipo & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
    // Só o sink padrão interessa: confere se ele mudou antes de pedir a remontagem.
    pa_operation* o = pa_context_get_server_info(
        c,
        [](pa_context*, const pa_server_info* info, void* d) {
            auto* self = static_cast<CapturaDoComputador*>(d);
            const QString padrao = info && info->default_sink_name ? QString::fromUtf8(info->default_sink_name) : QString();
            if (!self->entregar_) return;
            if (!self->fluxo_ || padrao != self->sinkAtual_) self->pedirRemontagem();
        },
        dados);
    if (o) pa_operation_unref(o);
}

void CapturaDoComputador::aoMudarOFluxo(pa_stream* s, void* dados) {
    auto* self = static_cast<CapturaDoComputador*>(dados);
    self->conexao_->sinalizar();
    const pa_stream_state_t estado = pa_stream_get_state(s);
    // O monitor sumiu (o sink foi removido): remonta no que houver.
    if (s == self->fluxo_ && (estado == PA_STREAM_FAILED || estado == PA_STREAM_TERMINATED) && self->entregar_
        && !self->sinkAtual_.isEmpty())
        self->pedirRemontagem();
}

void CapturaDoComputador::aoLer(pa_stream* s, std::size_t, void* dados) {
    auto* self = static_cast<CapturaDoComputador*>(dados);
    const pa_sample_spec* formato = pa_stream_get_sample_spec(s);
    for (;;) {
        const void* bytes = nullptr;
        std::size_t tamanho = 0;
        if (pa_stream_peek(s, &bytes, &tamanho) < 0 || tamanho == 0) return;
        if (bytes && self->entregar_) {
            if (auto bloco = mono(bytes, tamanho, formato->channels, formato->rate)) self->entregar_(std::move(*bloco));
        }
        pa_stream_drop(s);
    }
}

std::optional<BlocoDeAudio> CapturaDoComputador::mono(const void* dados, std::size_t bytes, int canais, double taxa) {
    if (!dados || canais <= 0) return std::nullopt;
    const std::size_t bytesPorQuadro = static_cast<std::size_t>(canais) * sizeof(float);
    if (bytes < bytesPorQuadro) return std::nullopt;
    const std::size_t quadros = bytes / bytesPorQuadro;
    BlocoDeAudio bloco;
    bloco.taxa = taxa;
    bloco.canais = 1;
    bloco.amostras.resize(quadros);
    const auto* origem = static_cast<const unsigned char*>(dados);
    for (std::size_t i = 0; i < quadros; ++i) std::memcpy(&bloco.amostras[i], origem + i * bytesPorQuadro, sizeof(float));
    return bloco;
}

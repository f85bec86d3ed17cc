/*
 * Tracks whether the meeting audio plays on a speaker, and publishes the answer through atomics.
 * When the connection is ready, aoFicarPronta subscribes to sink and server events. Every event,
 * and readiness itself, starts a Rodada that asks for each sink's info under a new generation
 * number. aoSink folds the replies into the Rodada. Its last reply publishes the result only if no
 * newer Rodada has started, then removes the Rodada from rodadas_, which owns it while libpulse
 * holds its raw pointer.
 */
#include "gravacao/SaidaEmAltoFalante.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int intervaloDeReligarMs = 5000;

// A null string, such as a missing form factor, never matches.
bool igual(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

} // namespace

struct SaidaEmAltoFalante::Rodada {
    SaidaEmAltoFalante* dono;
    unsigned geracao;
    std::size_t faltam;
    bool altoFalante = false; // algum sink é (ou pode ser) alto-falante
    bool achou = false;       // algum sink respondeu
};

std::optional<bool> SaidaEmAltoFalante::doSink(const pa_sink_info& info) {
    // The active port type is checked before the form factor. So headphones plugged into a card
    // whose form factor is "internal" still give false.
    if (info.active_port) {
        switch (info.active_port->type) {
        case PA_DEVICE_PORT_TYPE_HEADPHONES:
        case PA_DEVICE_PORT_TYPE_HEADSET:
        case PA_DEVICE_PORT_TYPE_EARPIECE:
        case PA_DEVICE_PORT_TYPE_HANDSET:
        case PA_DEVICE_PORT_TYPE_HANDSFREE:
            return false;
        case PA_DEVICE_PORT_TYPE_SPEAKER:
            return true;
        default:
            break;
        }
    }
    const char* forma = info.proplist ? pa_proplist_gets(info.proplist, PA_PROP_DEVICE_FORM_FACTOR) : nullptr;
    for (const char* fone : {"headphone", "headset", "handset", "hands-free"})
        if (igual(forma, fone))
            return false;
    for (const char* alto : {"speaker", "internal", "car", "hifi", "tv"})
        if (igual(forma, alto))
            return true;
    return std::nullopt;
}

SaidaEmAltoFalante::Sinks SaidaEmAltoFalante::sinkPadrao() {
    return [] { return std::vector<QByteArray>{QByteArrayLiteral("@DEFAULT_SINK@")}; };
}

SaidaEmAltoFalante::SaidaEmAltoFalante(Sinks sinks) : sinks_(std::move(sinks)) {
    // The ready callback is registered before abrir, so it is in place when the connection is
    // opened.
    conexao_.religarSozinha(intervaloDeReligarMs, [this] { aoFicarPronta(); });
    conexao_.abrir();
}

SaidaEmAltoFalante::~SaidaEmAltoFalante() {
    // A conexão para a thread dela antes das rodadas sumirem (é o último membro).
    ConexaoDoPulse::Trava trava(conexao_);
    if (conexao_.contexto())
        pa_context_set_subscribe_callback(conexao_.contexto(), nullptr, nullptr);
}

void SaidaEmAltoFalante::aoFicarPronta() {
    pa_context* c = conexao_.contexto();
    // The callback is installed before subscribing so no event is lost. consultar then runs right
    // away for the current state, since subscription events only report later changes.
    pa_context_set_subscribe_callback(c, &SaidaEmAltoFalante::aoEvento, this);
    const auto mascara = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK);
    if (pa_operation* o = pa_context_subscribe(c, mascara, nullptr, nullptr))
        pa_operation_unref(o);
    consultar();
}

void SaidaEmAltoFalante::aoEvento(pa_context*, pa_subscription_event_type_t tipo, uint32_t, void* dados) {
    const int facilidade = tipo & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    // Only sink and server facilities start a new query; the event kind and index are not used.
    if (facilidade == PA_SUBSCRIPTION_EVENT_SINK || facilidade == PA_SUBSCRIPTION_EVENT_SERVER)
        static_cast<SaidaEmAltoFalante*>(dados)->consultar();
}

// Na thread do laço. As rodadas velhas que ainda não terminaram são largadas ao fim delas.
void SaidaEmAltoFalante::consultar() {
    pa_context* c = conexao_.contexto();
    if (!c)
        return;
    const std::vector<QByteArray> nomes = sinks_ ? sinks_() : std::vector<QByteArray>{};
    // Each call bumps geracao_, so any older Rodada still in flight is discarded when its last
    // reply arrives.
    auto rodada = std::make_unique<Rodada>(Rodada{this, ++geracao_, 0});
    for (const QByteArray& nome : nomes) {
        if (pa_operation* o = pa_context_get_sink_info_by_name(c, nome.constData(), &SaidaEmAltoFalante::aoSink,
                                                               rodada.get())) {
            pa_operation_unref(o);
            // faltam counts only queries that actually started, because each of those ends with
            // exactly one final aoSink call.
            ++rodada->faltam;
        }
    }
    if (rodada->faltam == 0) {
        // Nenhum sink para perguntar: sem saída conhecida, a remoção roda.
        altoFalante_.store(true, std::memory_order_relaxed);
        return;
    }
    rodadas_.push_back(std::move(rodada));
}

void SaidaEmAltoFalante::aoSink(pa_context*, const pa_sink_info* info, int fim, void* dados) {
    auto* rodada = static_cast<Rodada*>(dados);
    if (fim == 0 && info) {
        rodada->achou = true;
        // A sink that does not say what it is counts as a speaker. Headphones give false, but an
        // HDMI sink with no form factor gives true. One speaker is enough to make the whole round
        // true.
        rodada->altoFalante = rodada->altoFalante || doSink(*info).value_or(true);
        return;
    }
    // Fim da resposta deste sink (ou erro: um sink que sumiu).
    if (--rodada->faltam > 0)
        return;
    SaidaEmAltoFalante* dono = rodada->dono;
    if (rodada->geracao == dono->geracao_) {
        // If no sink answered at all, the result is also true. The release store pairs with the
        // acquire load in respondeu(), so a reader that sees respondeu_ also sees altoFalante_.
        dono->altoFalante_.store(!rodada->achou || rodada->altoFalante, std::memory_order_relaxed);
        dono->respondeu_.store(true, std::memory_order_release);
    }
    // This erase destroys the Rodada, so rodada is not touched after it.
    std::erase_if(dono->rodadas_, [rodada](const std::unique_ptr<Rodada>& r) { return r.get() == rodada; });
}

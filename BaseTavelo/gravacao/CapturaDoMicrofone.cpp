#include "gravacao/CapturaDoMicrofone.h"

#include "gravacao/ConexaoDoPulse.h"

#include <cstring>

namespace {

constexpr char prefixoDoTeams[] = "Microsoft Teams Audio";

struct PedidoDeInfo {
    CapturaDoMicrofone* fonte;
    unsigned geracao;
};

}  // namespace

CapturaDoMicrofone::CapturaDoMicrofone() = default;

CapturaDoMicrofone::~CapturaDoMicrofone() { parar(); }

bool CapturaDoMicrofone::usavel(const char* descricao) {
    return !descricao || std::strncmp(descricao, prefixoDoTeams, sizeof prefixoDoTeams - 1) != 0;
}

void CapturaDoMicrofone::iniciar(Entrega entregar) {
    parar();
    conexao_ = std::make_unique<ConexaoDoPulse>("taveloapp.microfone", "microfone");
    {
        ConexaoDoPulse::Trava trava(*conexao_);
        entregar_ = std::move(entregar);
    }
    // A cada conexão pronta (a primeira e as que voltam depois de o servidor cair):
    // inscreve-se nas mudanças do servidor e das fontes e se religa.
    conexao_->religarSozinha(5000, [this] {
        pa_context* c = conexao_->contexto();
        pa_context_set_subscribe_callback(c, &CapturaDoMicrofone::aoEvento, this);
        if (pa_operation* o = pa_context_subscribe(
                c, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE),
                nullptr, nullptr)) {
            pa_operation_unref(o);
        }
        ligar();
    });
    conexao_->conectar();
}

void CapturaDoMicrofone::parar() {
    if (!conexao_) return;
    {
        ConexaoDoPulse::Trava trava(*conexao_);
        desligar();
        entregar_ = nullptr;
        ++geracao_;
    }
    conexao_.reset();  // encerra a thread do laço; nada mais chega depois daqui
}

void CapturaDoMicrofone::aoEvento(pa_context*, pa_subscription_event_type_t tipo, uint32_t, void* dados) {
    auto* self = static_cast<CapturaDoMicrofone*>(dados);
    const int facilidade = tipo & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facilidade == PA_SUBSCRIPTION_EVENT_SERVER) {
        self->ligar();  // a fonte padrão pode ter mudado; ligar() confere
    } else if (facilidade == PA_SUBSCRIPTION_EVENT_SOURCE && !self->fluxo_) {
        // Uma fonte apareceu ou mudou enquanto estamos sem microfone: talvez agora sirva.
        self->ligar();
    }
}

void CapturaDoMicrofone::ligar() {
    if (!entregar_ || !conexao_->pronta()) return;
    const unsigned geracao = ++geracao_;
    auto* pedido = new PedidoDeInfo{this, geracao};
    pa_operation* o = pa_context_get_server_info(
        conexao_->contexto(),
        [](pa_context*, const pa_server_info* info, void* dados) {
            auto* p = static_cast<PedidoDeInfo*>(dados);
            if (p->geracao == p->fonte->geracao_) p->fonte->comServidor(info);
            delete p;
        },
        pedido);
    if (o) {
        pa_operation_unref(o);
    } else {
        delete pedido;
    }
}

void CapturaDoMicrofone::comServidor(const pa_server_info* info) {
    const QString padrao = info && info->default_source_name ? QString::fromUtf8(info->default_source_name) : QString();
    if (fluxo_ && padrao == fonteAtual_) return;  // nada mudou para o microfone
    desligar();
    if (padrao.isEmpty()) return;
    const unsigned geracao = geracao_;
    auto* pedido = new PedidoDeInfo{this, geracao};
    pa_operation* o = pa_context_get_source_info_by_name(
        conexao_->contexto(), info->default_source_name,
        [](pa_context*, const pa_source_info* fonte, int fim, void* dados) {
            auto* p = static_cast<PedidoDeInfo*>(dados);
            if (fim) {
                delete p;
                return;
            }
            if (p->geracao == p->fonte->geracao_) p->fonte->comFonte(fonte);
        },
        pedido);
    if (o) {
        pa_operation_unref(o);
    } else {
        delete pedido;
    }
}

void CapturaDoMicrofone::comFonte(const pa_source_info* info) {
    if (!info || !entregar_ || fluxo_) return;
    if (!usavel(info->description)) return;  // fica indisponível
    pa_sample_spec formato{PA_SAMPLE_FLOAT32LE, info->sample_spec.rate, info->sample_spec.channels};
    pa_channel_map mapa = info->channel_map;
    if (!pa_sample_spec_valid(&formato)) return;
    pa_proplist* propriedades = pa_proplist_new();
    pa_proplist_sets(propriedades, PA_PROP_MEDIA_ROLE, "phone");
    pa_stream* s = pa_stream_new_with_proplist(conexao_->contexto(), "Microfone", &formato,
                                               pa_channel_map_valid(&mapa) ? &mapa : nullptr, propriedades);
    pa_proplist_free(propriedades);
    if (!s) return;
    fluxo_ = s;
    fonteAtual_ = QString::fromUtf8(info->name);
    pa_stream_set_state_callback(
        s,
        [](pa_stream* st, void* dados) {
            auto* self = static_cast<CapturaDoMicrofone*>(dados);
            if (st != self->fluxo_) return;
            const pa_stream_state_t estado = pa_stream_get_state(st);
            if (estado == PA_STREAM_READY) {
                self->disponivel_.store(true, std::memory_order_release);
            } else if (!PA_STREAM_IS_GOOD(estado)) {
                // A fonte sumiu ou o servidor recusou: indisponível até a próxima mudança.
                self->desligar();
            }
        },
        this);
    pa_stream_set_read_callback(
        s, [](pa_stream* st, std::size_t bytes, void* dados) { static_cast<CapturaDoMicrofone*>(dados)->lerDoFluxo(st, bytes); },
        this);
    pa_buffer_attr atributos{};
    atributos.maxlength = static_cast<uint32_t>(-1);
    atributos.fragsize = static_cast<uint32_t>(quadrosPorBloco * pa_frame_size(&formato));
    const auto opcoes = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(s, info->name, &atributos, opcoes) < 0) desligar();
}

void CapturaDoMicrofone::desligar() {
    ConexaoDoPulse::soltarFluxo(fluxo_);
    fonteAtual_.clear();
    disponivel_.store(false, std::memory_order_release);
}

void CapturaDoMicrofone::lerDoFluxo(pa_stream* s, std::size_t) {
    const pa_sample_spec* formato = pa_stream_get_sample_spec(s);
    const int canais = formato->channels;
    const std::size_t bytesPorQuadro = static_cast<std::size_t>(canais) * sizeof(float);
    for (;;) {
        const void* dados = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(s, &dados, &bytes) < 0 || bytes == 0) return;
        const std::size_t quadros = bytes / bytesPorQuadro;
        if (dados && quadros > 0 && entregar_) {
            BlocoDeAudio bloco;
            bloco.taxa = formato->rate;
            bloco.canais = canais;
            bloco.amostras.resize(quadros * static_cast<std::size_t>(canais));
            // Intercalado → um canal depois do outro.
            float quadro[PA_CHANNELS_MAX];
            const auto* origem = static_cast<const unsigned char*>(dados);
            for (std::size_t i = 0; i < quadros; ++i) {
                std::memcpy(quadro, origem + i * bytesPorQuadro, bytesPorQuadro);
                for (int c = 0; c < canais; ++c) bloco.amostras[static_cast<std::size_t>(c) * quadros + i] = quadro[c];
            }
            entregar_(std::move(bloco));
        }
        pa_stream_drop(s);  // também descarta um buraco (dados nulos)
    }
}

std::optional<QString> CapturaDoMicrofone::microfoneDoSistema() {
    ConexaoDoPulse conexao("taveloapp.microfone", "consulta");
    if (!conexao.conectar()) return std::nullopt;
    ConexaoDoPulse::Trava trava(conexao);
    struct Consulta {
        ConexaoDoPulse* conexao;
        QByteArray nome;
        bool achou = false;
        bool serve = true;
    } consulta{&conexao, {}};
    const bool ok = conexao.esperar(pa_context_get_server_info(
        conexao.contexto(),
        [](pa_context*, const pa_server_info* info, void* dados) {
            auto* c = static_cast<Consulta*>(dados);
            if (info && info->default_source_name) c->nome = info->default_source_name;
            c->conexao->sinalizar();
        },
        &consulta));
    if (!ok || consulta.nome.isEmpty()) return std::nullopt;
    conexao.esperar(pa_context_get_source_info_by_name(
        conexao.contexto(), consulta.nome.constData(),
        [](pa_context*, const pa_source_info* info, int fim, void* dados) {
            auto* c = static_cast<Consulta*>(dados);
            if (!fim && info) {
                c->achou = true;
                c->serve = usavel(info->description);
            }
            c->conexao->sinalizar();
        },
        &consulta));
    // Sem a descrição, a fonte padrão vale como está.
    if (consulta.achou && !consulta.serve) return std::nullopt;
    return QString::fromUtf8(consulta.nome);
}

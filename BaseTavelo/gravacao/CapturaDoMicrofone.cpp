#include "gravacao/CapturaDoMicrofone.h"

#include <pulse/rtclock.h>

#include <cstring>

namespace {

constexpr char prefixoDoTeams[] = "Microsoft Teams Audio";

struct PedidoDeInfo {
    CapturaDoMicrofone* fonte;
    unsigned geracao;
};

bool serve(const pa_source_info* info) {
    return info->monitor_of_sink == PA_INVALID_INDEX && CapturaDoMicrofone::usavel(info->description);
}

}  // namespace

CapturaDoMicrofone::CapturaDoMicrofone() = default;

CapturaDoMicrofone::~CapturaDoMicrofone() { parar(); }

bool CapturaDoMicrofone::usavel(const char* descricao) {
    return !descricao || std::strncmp(descricao, prefixoDoTeams, sizeof prefixoDoTeams - 1) != 0;
}

void CapturaDoMicrofone::iniciar(Entrega entregar) {
    parar();
    conexao_ = std::make_unique<ConexaoDoPulse>("taveloapp.microfone", "microfone");
    prazo_ = std::make_unique<ConexaoDoPulse::Alarme>(*conexao_, [this] { falhou(); });
    religar_ = std::make_unique<ConexaoDoPulse::Alarme>(*conexao_, [this] { ligar(); });
    vigia_ = std::make_unique<ConexaoDoPulse::Alarme>(*conexao_, [this] { vigiar(); });
    {
        ConexaoDoPulse::Trava trava(*conexao_);
        entregar_ = std::move(entregar);
        partindo_ = true;
        disponivel_.store(true, std::memory_order_release);
        prazo_->armar(prazoMs);  // sem conexão pronta no prazo: indisponível
        vigia_->armar(1000);
    }
    // A cada conexão pronta (a primeira e as que voltam depois de o servidor cair):
    // inscreve-se nas mudanças do servidor e das fontes e se religa.
    conexao_->religarSozinha(intervaloDeReligarMs, [this] { aoConectar(); });
    conexao_->abrir();
}

void CapturaDoMicrofone::parar() {
    if (!conexao_) return;
    {
        ConexaoDoPulse::Trava trava(*conexao_);
        // O que já chegou do servidor entra antes de parar.
        if (fluxo_ && fluxoPronto_) lerDoFluxo(fluxo_);
        partindo_ = false;
        desligar();
        entregar_ = nullptr;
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

void CapturaDoMicrofone::aoConectar() {
    pa_context* c = conexao_->contexto();
    pa_context_set_subscribe_callback(c, &CapturaDoMicrofone::aoEvento, this);
    if (pa_operation* o = pa_context_subscribe(
            c, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE), nullptr, nullptr)) {
        pa_operation_unref(o);
    }
    ligar();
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
    religar_->desarmar();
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
        // Sem resposta no prazo (servidor parado): indisponível e nova tentativa depois.
        if (!fluxo_) prazo_->armar(prazoMs);
    } else {
        delete pedido;
    }
}

void CapturaDoMicrofone::comServidor(const pa_server_info* info) {
    const QString padrao = info && info->default_source_name ? QString::fromUtf8(info->default_source_name) : QString();
    if (fluxo_ && padrao == fonteAtual_) return;  // nada mudou para o microfone
    desligar();
    if (padrao.isEmpty()) {
        semMicrofone();
        return;
    }
    const unsigned geracao = geracao_;
    auto* pedido = new PedidoDeInfo{this, geracao};
    pa_operation* o = pa_context_get_source_info_by_name(
        conexao_->contexto(), info->default_source_name,
        [](pa_context*, const pa_source_info* fonte, int fim, void* dados) {
            auto* p = static_cast<PedidoDeInfo*>(dados);
            if (fim) {
                // Sem a fonte (ou ela não serve): nada a esperar até a próxima mudança.
                if (p->geracao == p->fonte->geracao_ && !p->fonte->fluxo_) p->fonte->semMicrofone();
                delete p;
                return;
            }
            if (p->geracao == p->fonte->geracao_) p->fonte->comFonte(fonte);
        },
        pedido);
    if (o) {
        pa_operation_unref(o);
        prazo_->armar(prazoMs);
    } else {
        delete pedido;
    }
}

void CapturaDoMicrofone::comFonte(const pa_source_info* info) {
    if (!info || !entregar_ || fluxo_) return;
    // Um monitor é o som de uma saída (o do computador), nunca uma voz; nem a fonte do Teams.
    if (!serve(info)) return;  // fica indisponível (o fim da consulta conclui)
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
    fluxoPronto_ = false;
    fonteAtual_ = QString::fromUtf8(info->name);
    acumulador_.configurar(formato.rate, formato.channels, static_cast<std::size_t>(formato.rate) * msPorBloco / 1000,
                           entregar_);
    pa_stream_set_state_callback(
        s, [](pa_stream* st, void* dados) { static_cast<CapturaDoMicrofone*>(dados)->aoMudarOFluxo(st); }, this);
    pa_stream_set_read_callback(
        s, [](pa_stream* st, std::size_t, void* dados) { static_cast<CapturaDoMicrofone*>(dados)->lerDoFluxo(st); }, this);
    // Pedaços curtos: o começo e o fim da reunião chegam ao arquivo.
    pa_buffer_attr atributos{};
    atributos.maxlength = static_cast<uint32_t>(-1);
    atributos.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(msPorPedaco * PA_USEC_PER_MSEC, &formato));
    const auto opcoes = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(s, info->name, &atributos, opcoes) < 0) desligar();
}

void CapturaDoMicrofone::aoMudarOFluxo(pa_stream* s) {
    if (s != fluxo_) return;
    const pa_stream_state_t estado = pa_stream_get_state(s);
    if (estado == PA_STREAM_READY) {
        prazo_->desarmar();
        partindo_ = false;
        fluxoPronto_ = true;
        ultimoDado_ = pa_rtclock_now();
        disponivel_.store(true, std::memory_order_release);
    } else if (!PA_STREAM_IS_GOOD(estado)) {
        // A fonte sumiu, o servidor caiu ou recusou: indisponível até a próxima mudança
        // (ou até a conexão voltar).
        partindo_ = false;
        desligar();
    }
}

void CapturaDoMicrofone::semMicrofone() {
    partindo_ = false;
    prazo_->desarmar();
    disponivel_.store(false, std::memory_order_release);
}

void CapturaDoMicrofone::falhou() {
    // O fluxo não ficou pronto no prazo (servidor parado?): larga e tenta de novo mais tarde.
    partindo_ = false;
    desligar();
    if (entregar_) religar_->armar(intervaloDeReligarMs);
}

void CapturaDoMicrofone::vigiar() {
    if (!entregar_) return;
    vigia_->armar(1000);
    if (fluxo_ && fluxoPronto_ && pa_rtclock_now() - ultimoDado_ > silencioMaximoMs * PA_USEC_PER_MSEC)
        disponivel_.store(false, std::memory_order_release);  // o servidor parou de entregar
}

void CapturaDoMicrofone::desligar() {
    if (entregar_) acumulador_.esvaziar(entregar_);
    ConexaoDoPulse::soltarFluxo(fluxo_);
    fluxoPronto_ = false;
    fonteAtual_.clear();
    if (!partindo_) disponivel_.store(false, std::memory_order_release);
}

void CapturaDoMicrofone::lerDoFluxo(pa_stream* s) {
    const pa_sample_spec* formato = pa_stream_get_sample_spec(s);
    for (;;) {
        const void* dados = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(s, &dados, &bytes) < 0 || bytes == 0) break;
        if (dados && entregar_) acumulador_.acrescentar(dados, bytes, formato->channels, entregar_);
        pa_stream_drop(s);  // também descarta um buraco (dados nulos)
    }
    if (!fluxoPronto_) return;
    ultimoDado_ = pa_rtclock_now();
    if (!disponivel_.load(std::memory_order_relaxed)) disponivel_.store(true, std::memory_order_release);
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
                c->serve = serve(info);
            }
            c->conexao->sinalizar();
        },
        &consulta));
    // Sem a descrição, a fonte padrão vale como está.
    if (consulta.achou && !consulta.serve) return std::nullopt;
    return QString::fromUtf8(consulta.nome);
}

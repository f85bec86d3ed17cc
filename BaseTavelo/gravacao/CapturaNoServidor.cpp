#include "gravacao/CapturaNoServidor.h"

#include <pulse/rtclock.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

// A conexão que as capturas do processo dividem. Existe enquanto alguma captura a segura;
// a lista de quem ouve muda e é lida com a trava do laço.
class CapturaNoServidor::Conexao {
public:
    static std::shared_ptr<Conexao> obter() {
        static std::mutex mutex;
        static std::weak_ptr<Conexao> atual;
        std::lock_guard trava(mutex);
        if (auto conexao = atual.lock()) return conexao;
        auto conexao = std::make_shared<Conexao>();
        atual = conexao;
        return conexao;
    }

    Conexao() {
        // A cada conexão pronta (a primeira e as que voltam depois de o servidor cair):
        // inscreve-se nas mudanças e religa todas as capturas.
        conexao_.religarSozinha(intervaloDeReligarMs, [this] { aoFicarPronta(); });
        conexao_.abrir();
    }

    ConexaoDoPulse& pulse() { return conexao_; }

    // Com a trava. Numa conexão já pronta, a captura se liga na volta seguinte do laço.
    void ouvir(CapturaNoServidor* captura) {
        ouvintes_.push_back(captura);
        if (conexao_.pronta()) captura->religar_->armar(0);
    }
    void largar(CapturaNoServidor* captura) { std::erase(ouvintes_, captura); }

private:
    void aoFicarPronta() {
        pa_context* c = conexao_.contexto();
        pa_context_set_subscribe_callback(c, &Conexao::aoEvento, this);
        const auto mascara = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE
                                                                 | PA_SUBSCRIPTION_MASK_SINK);
        if (pa_operation* o = pa_context_subscribe(c, mascara, nullptr, nullptr)) pa_operation_unref(o);
        for (CapturaNoServidor* captura : ouvintes_) captura->ligar();
    }

    static void aoEvento(pa_context*, pa_subscription_event_type_t tipo, uint32_t, void* dados) {
        const int facilidade = tipo & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        for (CapturaNoServidor* captura : static_cast<Conexao*>(dados)->ouvintes_) captura->aoMudar(facilidade);
    }

    std::vector<CapturaNoServidor*> ouvintes_;  // antes da conexão: some depois da thread dela
    ConexaoDoPulse conexao_{"taveloapp.captura", "captura"};
};

CapturaNoServidor::CapturaNoServidor(Politica politica)
    : politica_(politica), disponivel_(politica.disponivelAntesDeIniciar) {}

CapturaNoServidor::~CapturaNoServidor() { parar(); }

void CapturaNoServidor::iniciar(Entrega entregar) {
    parar();
    conexao_ = Conexao::obter();
    ConexaoDoPulse& pulse = conexao_->pulse();
    prazo_ = std::make_unique<ConexaoDoPulse::Alarme>(pulse, [this] { falhou(); });
    religar_ = std::make_unique<ConexaoDoPulse::Alarme>(pulse, [this] { ligar(); });
    vigia_ = std::make_unique<ConexaoDoPulse::Alarme>(pulse, [this] { vigiar(); });
    ConexaoDoPulse::Trava trava(pulse);
    entregar_ = std::move(entregar);
    partindo_ = true;
    conferirNumClienteNovo_ = false;
    if (politica_.soComFluxo) marcar(true);
    prazo_->armar(prazoMs);  // sem conexão pronta no prazo: indisponível
    vigia_->armar(vigiaMs);
    conexao_->ouvir(this);
}

void CapturaNoServidor::parar() {
    if (!conexao_) return;
    {
        ConexaoDoPulse::Trava trava(conexao_->pulse());
        // O que já chegou do servidor entra antes de parar.
        if (fluxo_ && fluxoPronto_) lerDoFluxo(fluxo_);
        partindo_ = false;
        cancelarConsulta();
        desligar();
        entregar_ = nullptr;
        prazo_->desarmar();
        religar_->desarmar();
        vigia_->desarmar();
        conexao_->largar(this);
    }
    // Nada desta captura roda mais na thread da conexão: sem fluxo, sem consulta, fora da
    // lista de quem ouve e sem despertadores.
    prazo_.reset();
    religar_.reset();
    vigia_.reset();
    conexao_.reset();  // a última captura encerra a conexão e a thread dela
}

void CapturaNoServidor::cancelarConsulta() {
    if (consulta_) {
        if (pa_operation_get_state(consulta_) == PA_OPERATION_RUNNING) pa_operation_cancel(consulta_);  // a resposta não roda
        pa_operation_unref(consulta_);
        consulta_ = nullptr;
    }
    ConexaoDoPulse::soltarContexto(avulso_);
}

void CapturaNoServidor::aoMudar(int facilidade) {
    if (facilidade == PA_SUBSCRIPTION_EVENT_SERVER) {
        ligar();  // o padrão pode ter mudado; comServidor confere
    } else if (facilidade == politica_.facilidade && (!fluxo_ || mudo())) {
        ligar();  // um dispositivo apareceu ou mudou enquanto estamos sem fluxo
    }
}

void CapturaNoServidor::ligar() {
    if (!entregar_) return;
    religar_->desarmar();
    ConexaoDoPulse& pulse = conexao_->pulse();
    if (!pulse.pronta()) {
        falhou();
        return;
    }
    // Uma consulta por vez: a resposta de uma anterior já não vale.
    cancelarConsulta();
    // A conferência depois de uma falha pergunta num cliente novo: o cliente antigo pode ter
    // ficado com uma visão velha do padrão (veja comServidor).
    if (std::exchange(conferirNumClienteNovo_, false)) {
        perguntarNumClienteNovo();
        return;
    }
    consulta_ = pa_context_get_server_info(
        pulse.contexto(),
        [](pa_context*, const pa_server_info* info, void* dados) { static_cast<CapturaNoServidor*>(dados)->comServidor(info); },
        this);
    if (!consulta_) {
        falhou();
        return;
    }
    // Sem resposta no prazo (servidor parado): indisponível e nova tentativa depois.
    if (!fluxo_) prazo_->armar(prazoMs);
}

void CapturaNoServidor::comServidor(const pa_server_info* info) {
    // Esta consulta termina aqui; a libpulse segura a operação até o fim da resposta.
    if (consulta_) pa_operation_unref(std::exchange(consulta_, nullptr));
    const QByteArray nome = info ? padrao(*info) : QByteArray();
    if (info) servidorPipeWire_ = info->server_name && std::strstr(info->server_name, "PipeWire");
    // "@DEFAULT_SINK@" e afins: o servidor não sabe dizer o padrão a este cliente. O
    // pipewire-pulse às vezes fica assim (ou com um padrão que já passou) para sempre com um
    // cliente antigo, depois de os dispositivos sumirem e voltarem, enquanto um cliente novo
    // vê o padrão certo: pergunta de novo num cliente novo, que some com a resposta.
    if (nome.startsWith('@')) {
        perguntarNumClienteNovo();
        return;
    }
    seguirCom(nome);
}

void CapturaNoServidor::perguntarNumClienteNovo() {
    cancelarConsulta();
    avulso_ = conexao_->pulse().contextoAvulso(
        [](pa_context* c, void* dados) { static_cast<CapturaNoServidor*>(dados)->aoMudarOAvulso(c); }, this);
    if (!avulso_) {
        falhou();
        return;
    }
    if (!fluxo_) prazo_->armar(prazoMs);
}

void CapturaNoServidor::aoMudarOAvulso(pa_context* c) {
    if (c != avulso_) return;
    const pa_context_state_t estado = pa_context_get_state(c);
    if (estado == PA_CONTEXT_READY) {
        consulta_ = pa_context_get_server_info(
            c,
            [](pa_context*, const pa_server_info* info, void* dados) {
                auto* eu = static_cast<CapturaNoServidor*>(dados);
                const QByteArray nome = info ? eu->padrao(*info) : QByteArray();
                // A resposta chegou: solta a operação e o cliente novo (a libpulse os segura
                // até o fim desta chamada).
                if (eu->consulta_) pa_operation_unref(std::exchange(eu->consulta_, nullptr));
                ConexaoDoPulse::soltarContexto(eu->avulso_);
                // Sem padrão para o cliente novo também: um fluxo que ainda entrega segue (ele
                // cai sozinho se o dispositivo sumiu).
                const bool semPadrao = nome.isEmpty() || nome.startsWith('@');
                if (semPadrao && eu->fluxo_ && eu->fluxoPronto_ && !eu->mudo()) return;
                eu->seguirCom(semPadrao ? QByteArray() : nome);
            },
            this);
        if (!consulta_) falhou();
    } else if (!PA_CONTEXT_IS_GOOD(estado)) {
        falhou();
    }
}

void CapturaNoServidor::seguirCom(const QByteArray& nome) {
    // Nada mudou para esta fonte. Um fluxo mudo não conta: no PipeWire o fluxo de um dispositivo
    // que sumiu pode ficar de pé, sem dados, e o que volta com o mesmo nome seria ignorado.
    if (fluxo_ && nome == atual_ && !mudo()) return;
    desligar();
    if (nome.isEmpty()) {
        falhou();
        return;
    }
    atual_ = nome;
    consulta_ = consultar(conexao_->pulse().contexto(), nome.constData());
    if (!consulta_) {
        falhou();
        return;
    }
    prazo_->armar(prazoMs);
}

void CapturaNoServidor::montar(const Montagem& m) {
    if (!entregar_ || fluxo_) return;
    if (!m.dispositivo || !pa_sample_spec_valid(&m.formato)) return;
    pa_proplist* propriedades = pa_proplist_new();
    pa_proplist_sets(propriedades, PA_PROP_MEDIA_ROLE, "phone");
    pa_stream* s = pa_stream_new_with_proplist(conexao_->pulse().contexto(), m.nomeDoFluxo, &m.formato,
                                               m.mapa && pa_channel_map_valid(m.mapa) ? m.mapa : nullptr, propriedades);
    pa_proplist_free(propriedades);
    if (!s) return;  // o fim da consulta conclui
    fluxo_ = s;
    fluxoPronto_ = false;
    acumulador_.configurar(m.formato.rate, m.formato.channels, static_cast<std::size_t>(m.formato.rate) * msPorBloco / 1000,
                           entregar_);
    pa_stream_set_state_callback(
        s, [](pa_stream* st, void* dados) { static_cast<CapturaNoServidor*>(dados)->aoMudarOFluxo(st); }, this);
    pa_stream_set_read_callback(
        s, [](pa_stream* st, std::size_t, void* dados) { static_cast<CapturaNoServidor*>(dados)->lerDoFluxo(st); }, this);
    // Pedaços curtos: o começo e o fim da reunião chegam ao arquivo.
    pa_buffer_attr atributos{};
    atributos.maxlength = static_cast<uint32_t>(-1);
    atributos.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(msPorPedaco * PA_USEC_PER_MSEC, &m.formato));
    const auto opcoes = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(s, m.dispositivo, &atributos, opcoes) < 0) falhou();
}

void CapturaNoServidor::fimDaConsulta() {
    // Sem o dispositivo, ou ele não serve.
    if (entregar_ && !fluxo_) falhou();
}

void CapturaNoServidor::aoMudarOFluxo(pa_stream* s) {
    if (s != fluxo_) return;
    const pa_stream_state_t estado = pa_stream_get_state(s);
    if (estado == PA_STREAM_READY) {
        prazo_->desarmar();
        partindo_ = false;
        fluxoPronto_ = true;
        ultimoDado_ = pa_rtclock_now();
        marcar(true);
    } else if (!PA_STREAM_IS_GOOD(estado)) {
        // O dispositivo sumiu, o servidor caiu ou recusou.
        falhou();
    }
}

void CapturaNoServidor::lerDoFluxo(pa_stream* s) {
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
    if (!disponivel_.load(std::memory_order_relaxed)) marcar(true);
}

void CapturaNoServidor::falhou() {
    // Sem conexão, sem resposta, sem o dispositivo, sem fluxo pronto no prazo ou com o fluxo
    // caído: larga, fica indisponível e confere de novo a cada intervaloDeReligarMs, além de
    // seguir as mudanças no servidor (um aviso pode chegar antes de o servidor responder com
    // ele, como a fonte padrão que volta em passos no PipeWire, e o fluxo pode cair depois do
    // último aviso).
    partindo_ = false;
    ConexaoDoPulse::soltarContexto(avulso_);  // e a consulta pendente nele
    desligar();
    prazo_->desarmar();
    marcar(false);
    if (entregar_) {
        conferirNumClienteNovo_ = true;
        religar_->armar(intervaloDeReligarMs);
    }
}

void CapturaNoServidor::desligar() {
    if (entregar_) acumulador_.esvaziar(entregar_);
    ConexaoDoPulse::soltarFluxo(fluxo_);
    fluxoPronto_ = false;
    atual_.clear();
    if (politica_.soComFluxo && !partindo_) marcar(false);
}

void CapturaNoServidor::vigiar() {
    if (!entregar_) return;
    vigia_->armar(vigiaMs);
    if (mudo()) {
        marcar(false);  // o servidor parou de entregar, ou o dispositivo sumiu
        // E confere o dispositivo de novo a cada intervaloDeReligarMs (comServidor refaz o fluxo mudo).
        if (!religar_->armado()) {
            conferirNumClienteNovo_ = true;
            religar_->armar(intervaloDeReligarMs);
        }
        return;
    }
    // No PipeWire, um cliente antigo pode deixar de saber das trocas de padrão (nem o aviso
    // chega): com o fluxo de pé, o padrão é conferido num cliente novo a cada
    // intervaloDeReligarMs, e uma troca que passou sem aviso refaz o fluxo.
    const bool consultando = avulso_ || (consulta_ && pa_operation_get_state(consulta_) == PA_OPERATION_RUNNING);
    if (servidorPipeWire_ && fluxo_ && fluxoPronto_ && !consultando && !religar_->armado()
        && ++voltasDoVigia_ * vigiaMs >= intervaloDeReligarMs) {
        voltasDoVigia_ = 0;
        conferirNumClienteNovo_ = true;
        ligar();
    }
}

bool CapturaNoServidor::mudo() const {
    return fluxo_ && fluxoPronto_ && pa_rtclock_now() - ultimoDado_ > silencioMaximoMs * PA_USEC_PER_MSEC;
}

/*
 * Captures the microphone by recording the server's default source through CapturaNoServidor, in
 * float at the source's own rate, channels and channel map. It reacts to source events. Unlike the
 * computer capture, it starts unavailable and its availability follows the stream. serve() rejects
 * monitor sources and sources whose description starts with the Teams prefix, both while mounting
 * and in microfoneDoSistema(). That function does a blocking one-off lookup on its own connection
 * and returns only a name; it never mounts anything.
 */
#include "gravacao/CapturaDoMicrofone.h"

#include <cstring>

namespace {

// Only the first sizeof - 1 characters are compared, so the terminating null is not part of the
// match.
constexpr char prefixoDoTeams[] = "Microsoft Teams Audio";

bool serve(const pa_source_info* info) {
    // A source whose monitor_of_sink is PA_INVALID_INDEX is not the monitor of any sink.
    return info->monitor_of_sink == PA_INVALID_INDEX && CapturaDoMicrofone::usavel(info->description);
}

}  // namespace

CapturaDoMicrofone::CapturaDoMicrofone()
    : CapturaNoServidor({.disponivelAntesDeIniciar = false,
                         .soComFluxo = true,
                         .facilidade = PA_SUBSCRIPTION_EVENT_SOURCE}) {}

CapturaDoMicrofone::~CapturaDoMicrofone() { parar(); }

bool CapturaDoMicrofone::usavel(const char* descricao) {
    // A null description counts as usable. A description such as "Microsoft Teams Audio Device"
    // matches the prefix and is rejected.
    return !descricao || std::strncmp(descricao, prefixoDoTeams, sizeof prefixoDoTeams - 1) != 0;
}

QByteArray CapturaDoMicrofone::padrao(const pa_server_info& info) const {
    return info.default_source_name ? QByteArray(info.default_source_name) : QByteArray();
}

pa_operation* CapturaDoMicrofone::consultar(pa_context* contexto, const char* nome) {
    return pa_context_get_source_info_by_name(
        contexto, nome,
        [](pa_context*, const pa_source_info* info, int fim, void* dados) {
            auto* self = static_cast<CapturaDoMicrofone*>(dados);
            if (fim) {
                self->fimDaConsulta();
                return;
            }
            // Um monitor é o som de uma saída (o do computador), nunca uma voz; nem a fonte do Teams.
            if (!info || !serve(info)) return;  // fica indisponível (o fim da consulta conclui)
            Montagem m;
            m.dispositivo = info->name;
            m.nomeDoFluxo = "Microfone";
            m.formato = {PA_SAMPLE_FLOAT32LE, info->sample_spec.rate, info->sample_spec.channels};
            // montar() uses the map only if it is valid. It reads it during this callback, while
            // info still exists.
            m.mapa = &info->channel_map;
            self->montar(m);
        },
        this);
}

std::optional<QString> CapturaDoMicrofone::microfoneDoSistema() {
    ConexaoDoPulse conexao("taveloapp.microfone", "consulta");
    if (!conexao.conectar()) return std::nullopt;
    // The lock is held across both waits below, and the callbacks run while it is held.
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
    // With no server reply or no default source, there is no microphone.
    if (!ok || consulta.nome.isEmpty()) return std::nullopt;
    // The result of this wait is ignored; a failed lookup leaves achou false.
    conexao.esperar(pa_context_get_source_info_by_name(
        conexao.contexto(), consulta.nome.constData(),
        [](pa_context*, const pa_source_info* info, int fim, void* dados) {
            auto* c = static_cast<Consulta*>(dados);
            if (!fim && info) {
                c->achou = true;
                c->serve = serve(info);
            }
            // Signals on the end marker too, so esperar returns even when no entry came.
            c->conexao->sinalizar();
        },
        &consulta));
    // Sem a descrição, a fonte padrão vale como está.
    if (consulta.achou && !consulta.serve) return std::nullopt;
    return QString::fromUtf8(consulta.nome);
}

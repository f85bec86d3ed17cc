/*
 * Captures what the computer plays by recording the default sink's monitor through
 * CapturaNoServidor. The base class takes the sink name from padrao() and passes it to
 * consultar(). That lookup's callback turns the sink's monitor source into a Montagem for
 * montar(), or calls fimDaConsulta() when the lookup ends without a stream. mono() is a standalone
 * helper that keeps only the first channel of interleaved float data.
 */
#include "gravacao/CapturaDoComputador.h"

#include "guarda/FalhaDeGravacao.h"

#include <cstring>

// The source counts as available from the start, its availability does not depend on the stream,
// and it reacts to sink events from the server.
CapturaDoComputador::CapturaDoComputador()
    : CapturaNoServidor({.disponivelAntesDeIniciar = true,
                         .soComFluxo = false,
                         .facilidade = PA_SUBSCRIPTION_EVENT_SINK}) {}

CapturaDoComputador::~CapturaDoComputador() { parar(); }

void CapturaDoComputador::iniciar(Entrega entregar) {
    if (!entregar) throw FalhaDeGravacao(QStringLiteral("Não foi possível montar a captura do áudio do computador."));
    CapturaNoServidor::iniciar(std::move(entregar));
}

QByteArray CapturaDoComputador::padrao(const pa_server_info& info) const {
    return info.default_sink_name ? QByteArray(info.default_sink_name) : QByteArray();
}

pa_operation* CapturaDoComputador::consultar(pa_context* contexto, const char* nome) {
    return pa_context_get_sink_info_by_name(
        contexto, nome,
        [](pa_context*, const pa_sink_info* info, int fim, void* dados) {
            auto* self = static_cast<CapturaDoComputador*>(dados);
            if (fim) {
                self->fimDaConsulta();  // sem o sink padrão (ou sem monitor): falha e tenta de novo
                return;
            }
            // A sink with no monitor or with a zero rate mounts nothing; the end-of-lookup call
            // then reports the failure.
            if (!info || !info->monitor_source_name || info->sample_spec.rate == 0) return;
            Montagem m;
            m.dispositivo = info->monitor_source_name;
            m.nomeDoFluxo = "Áudio do computador";
            // Asks for one channel at the sink's own rate, so blocks are delivered mono.
            m.formato = {PA_SAMPLE_FLOAT32LE, info->sample_spec.rate, 1};
            self->montar(m);
        },
        this);
}

std::optional<BlocoDeAudio> CapturaDoComputador::mono(const void* dados, std::size_t bytes, int canais, double taxa) {
    if (!dados || canais <= 0) return std::nullopt;
    const std::size_t bytesPorQuadro = static_cast<std::size_t>(canais) * sizeof(float);
    if (bytes < bytesPorQuadro) return std::nullopt;
    // Trailing bytes that don't fill a frame are dropped: with 2 channels and 20 bytes, a frame is
    // 8 bytes, so 2 frames are read and the last 4 bytes are ignored.
    const std::size_t quadros = bytes / bytesPorQuadro;
    BlocoDeAudio bloco;
    bloco.taxa = taxa;
    bloco.canais = 1;
    bloco.amostras.resize(quadros);
    const auto* origem = static_cast<const unsigned char*>(dados);
    // The copy goes through memcpy, so the byte buffer needs no float alignment.
    for (std::size_t i = 0; i < quadros; ++i) std::memcpy(&bloco.amostras[i], origem + i * bytesPorQuadro, sizeof(float));
    return bloco;
}

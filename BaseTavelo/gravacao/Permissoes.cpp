#include "gravacao/Permissoes.h"

#include "gravacao/ConexaoDoPulse.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

bool Permissoes::microfonePermitido() {
    ConexaoDoPulse conexao("taveloapp.permissao", "permissao");
    const bool conectou = conexao.conectar();
    ConexaoDoPulse::Trava trava(conexao);
    if (!conectou) return !conexao.contexto() || pa_context_errno(conexao.contexto()) != PA_ERR_ACCESS;
    const pa_sample_spec formato{PA_SAMPLE_FLOAT32LE, 16000, 1};
    pa_stream* s = pa_stream_new(conexao.contexto(), "Permissão do microfone", &formato, nullptr);
    if (!s) return true;
    pa_stream_set_state_callback(s, [](pa_stream*, void* c) { static_cast<ConexaoDoPulse*>(c)->sinalizar(); }, &conexao);
    bool permitido = true;
    if (pa_stream_connect_record(s, nullptr, nullptr, PA_STREAM_NOFLAGS) == 0) {
        // Com prazo: um servidor parado não é recusa.
        conexao.esperarAte([s] {
            const pa_stream_state_t e = pa_stream_get_state(s);
            return e != PA_STREAM_CREATING && e != PA_STREAM_UNCONNECTED;
        });
        const pa_stream_state_t estado = pa_stream_get_state(s);
        if (estado == PA_STREAM_FAILED) permitido = pa_context_errno(conexao.contexto()) != PA_ERR_ACCESS;
        pa_stream_disconnect(s);
    }
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_unref(s);
    return permitido;
}

QCoro::Task<bool> Permissoes::permitirMicrofone() {
    co_return co_await QtConcurrent::run(&Permissoes::microfonePermitido);
}

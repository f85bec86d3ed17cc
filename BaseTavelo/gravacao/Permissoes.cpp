/*
 * Picks the desktop's sound settings program for the microphone and computer-audio alerts,
 * launches it, and checks whether the sound server lets this process record. escolher reads the
 * XDG_CURRENT_DESKTOP entries and tries a fixed order: GNOME or Unity, then KDE, then pavucontrol
 * on any desktop. It accepts only absolute paths from the lookup. The process-wide variants keep
 * that choice in function statics. microfonePermitido opens a short-lived libpulse connection and
 * record stream, and permitirMicrofone runs it on a QtConcurrent pool thread.
 */
#include "gravacao/Permissoes.h"

#include "gravacao/ConexaoDoPulse.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

namespace {

enum class Lado { entrada, saida };

std::optional<AjustesDeSom> escolher(const QString& ambiente, const Permissoes::Procurar& procurar, Lado lado) {
    // Each entry is trimmed and compared case-insensitively, so "ubuntu:GNOME" and " gnome" both
    // match GNOME. Empty entries, such as the one between "::", are dropped.
    const QStringList nomes = ambiente.split(u':', Qt::SkipEmptyParts);
    const auto eh = [&](const QString& nome) {
        for (const QString& n : nomes)
            if (n.trimmed().compare(nome, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    // Só um caminho absoluto: um nome solto seria procurado de novo no PATH na hora de lançar.
    const auto achar = [&](const QString& programa) -> QString {
        // A null Procurar finds nothing, so every branch is skipped and the result is
        // std::nullopt.
        const QString caminho = procurar ? procurar(programa) : QString();
        return !caminho.isEmpty() && QFileInfo(caminho).isAbsolute() ? caminho : QString();
    };

    // O gnome-control-center só abre no GNOME e no Unity; o painel Som tem entrada e saída.
    if (eh(QStringLiteral("GNOME")) || eh(QStringLiteral("Unity"))) {
        if (const QString c = achar(QStringLiteral("gnome-control-center")); !c.isEmpty())
            return AjustesDeSom{c, {QStringLiteral("sound")}};
    }
    // No Plasma o módulo de áudio (plasma-pa) abre nas Configurações do sistema;
    // o Plasma 5 antigo só tem o nome com o 5.
    if (eh(QStringLiteral("KDE"))) {
        for (const QString& programa : {QStringLiteral("systemsettings"), QStringLiteral("systemsettings5")}) {
            if (const QString c = achar(programa); !c.isEmpty())
                return AjustesDeSom{c, {QStringLiteral("kcm_pulseaudio")}};
        }
    }
    // Em qualquer ambiente: a aba 4 são os dispositivos de entrada, a 3 os de saída.
    if (const QString c = achar(QStringLiteral("pavucontrol")); !c.isEmpty())
        return AjustesDeSom{c, {lado == Lado::entrada ? QStringLiteral("--tab=4") : QStringLiteral("--tab=3")}};
    return std::nullopt;
}

QString ambienteDoProcesso() {
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP");
}

QString procurarNoPath(const QString& programa) {
    return QStandardPaths::findExecutable(programa);
}

} // namespace

std::optional<AjustesDeSom> Permissoes::microfone(const QString& ambiente, const Procurar& procurar) {
    return escolher(ambiente, procurar, Lado::entrada);
}

std::optional<AjustesDeSom> Permissoes::audioDoComputador(const QString& ambiente, const Procurar& procurar) {
    return escolher(ambiente, procurar, Lado::saida);
}

std::optional<AjustesDeSom> Permissoes::microfone() {
    // This is a function-local static, so the environment and PATH are read on the first call
    // only. Later changes to either are not seen, and an absent result stays absent.
    static const std::optional<AjustesDeSom> ajustes = microfone(ambienteDoProcesso(), procurarNoPath);
    return ajustes;
}

std::optional<AjustesDeSom> Permissoes::audioDoComputador() {
    static const std::optional<AjustesDeSom> ajustes = audioDoComputador(ambienteDoProcesso(), procurarNoPath);
    return ajustes;
}

bool Permissoes::abrir(const AjustesDeSom& ajustes) {
    // Any AjustesDeSom passed in gets the same absolute-path rule as achar, so a bare name is
    // never resolved through PATH at launch.
    if (ajustes.programa.isEmpty() || !QFileInfo(ajustes.programa).isAbsolute())
        return false;
    // The working directory is the home directory, and the detached process is not tied to this
    // one's lifetime.
    return QProcess::startDetached(ajustes.programa, ajustes.argumentos, QDir::homePath());
}

bool Permissoes::microfonePermitido() {
    ConexaoDoPulse conexao("taveloapp.permissao", "permissao");
    const bool conectou = conexao.conectar();
    ConexaoDoPulse::Trava trava(conexao);
    // A failed connection counts as refusal only when a context exists and its error is
    // PA_ERR_ACCESS. No context, or any other error, returns true.
    if (!conectou) return !conexao.contexto() || pa_context_errno(conexao.contexto()) != PA_ERR_ACCESS;
    const pa_sample_spec formato{PA_SAMPLE_FLOAT32LE, 16000, 1};
    pa_stream* s = pa_stream_new(conexao.contexto(), "Permissão do microfone", &formato, nullptr);
    if (!s) return true;
    // The callback gets the local conexao and wakes esperarAte on every state change. That is why
    // it is cleared before the stream is released.
    pa_stream_set_state_callback(s, [](pa_stream*, void* c) { static_cast<ConexaoDoPulse*>(c)->sinalizar(); }, &conexao);
    bool permitido = true;
    if (pa_stream_connect_record(s, nullptr, nullptr, PA_STREAM_NOFLAGS) == 0) {
        // Com prazo: um servidor parado não é recusa.
        conexao.esperarAte([s] {
            const pa_stream_state_t e = pa_stream_get_state(s);
            return e != PA_STREAM_CREATING && e != PA_STREAM_UNCONNECTED;
        });
        const pa_stream_state_t estado = pa_stream_get_state(s);
        // Only a FAILED stream whose error is PA_ERR_ACCESS is a refusal. READY, a failure for any
        // other reason, or a wait that ends while still connecting all leave permitido true.
        if (estado == PA_STREAM_FAILED) permitido = pa_context_errno(conexao.contexto()) != PA_ERR_ACCESS;
        pa_stream_disconnect(s);
    }
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_unref(s);
    return permitido;
}

QCoro::Task<bool> Permissoes::permitirMicrofone() {
    // QtConcurrent::run puts the blocking probe on the global thread pool, and co_await on its
    // QFuture resumes this coroutine when it finishes.
    co_return co_await QtConcurrent::run(&Permissoes::microfonePermitido);
}

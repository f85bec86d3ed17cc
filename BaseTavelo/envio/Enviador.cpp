/*
 * Runs the upload queue as coroutines on the main thread. The constructor starts retomada_, which
 * returns interrupted "enviando" entries to "aguardando". verificar starts laco once; laco waits
 * for retomada_ and then repeatedly takes proxima and calls enviar until nothing qualifies, the
 * account disconnects, envioBloqueado says so, or enviar returns false. enviar reads the audio on
 * a worker thread, saves "enviando", uploads through conta_->comAcesso and maps the reply to a
 * state saved by registrar; transient failures go through pausar. Each coroutine holds a QPointer
 * to this object and checks it after every await.
 */
#include "envio/Enviador.h"

#include "gravacao/Gravador.h"
#include "portal/Conta.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

#include <algorithm>

namespace {

using Codigo = EnvioDaGravacao::Codigo;

// Default Esperar when the constructor gets an empty one: it awaits the sleep offered by the pause
// task's cancellation token.
QCoro::Task<> dormir(std::chrono::milliseconds duracao, Cancelamento cancelamento) {
    auto sono = cancelamento.dormir(duracao);
    co_await sono;
}

// An absent envio counts as never queued; proxima treats it like "aguardando".
std::optional<Codigo> codigoDe(const Gravacao& g) {
    return g.dados.envio ? std::optional(g.dados.envio->situacao) : std::nullopt;
}

std::optional<QUuid> idNoPortalDe(const Gravacao& g) {
    return g.dados.envio ? g.dados.envio->idNoPortal : std::nullopt;
}

// Lê e decifra fora da thread principal; qualquer falha vira ausente. O texto
// sai daqui sem outra referência a ele (o corpo do envio pode usar o buffer).
QCoro::Task<std::optional<QByteArray>> lerAudio(std::function<QByteArray()> ler) {
    auto resultado = std::make_shared<std::optional<QByteArray>>();
    auto futuro = QtConcurrent::run([ler = std::move(ler), resultado] {
        try {
            *resultado = ler();
        } catch (...) {
            // Any exception from the reader, such as a failed decryption, leaves nullopt, which
            // enviar records as "falhou" with textoSemAudio.
            resultado->reset();
        }
    });
    co_await futuro;
    std::optional<QByteArray> audio = std::move(*resultado);
    resultado->reset();
    co_return audio;
}

}  // namespace

Enviador::Enviador(Gravador& gravador, Conta& conta, std::shared_ptr<ServicoDeEnvio> servico, Esperar esperar,
                   QObject* pai)
    : QObject(pai),
      gravador_(&gravador),
      conta_(&conta),
      servico_(std::move(servico)),
      esperar_(esperar ? std::move(esperar) : Esperar(dormir)) {
    // Na volta seguinte do laço (o registro de cada uma espera o disco); o laço da fila
    // também espera por ela antes de escolher.
    retomada_ = Tarefa<>::iniciar([eu = QPointer<Enviador>(this)](Cancelamento) -> QCoro::Task<> {
        if (!eu)
            co_return;
        auto retomar = eu->retomarInterrompidas();
        co_await retomar;
    });
}

Enviador::~Enviador() {
    // Cancelling wakes a pending pausar, which then sees eu is null and returns false.
    if (pausa_)
        pausa_->cancelar();
}

std::chrono::seconds Enviador::espera(int depoisDe) {
    // Computes 30 s × 2^k with k = clamp(n − 1, 0, 10). n = 1 gives 30 s, n = 3 gives 120 s, and n
    // = 7 gives 1920 s, which is capped at 1800 s; n ≤ 0 also gives 30 s.
    const int k = std::clamp(depoisDe - 1, 0, 10);
    return std::min(std::chrono::seconds(30LL << k), std::chrono::seconds(1800));
}

bool Enviador::conectada() const {
    return conta_ && conta_->conectada();
}

// A recording with no Portal, or with another Portal, is never picked or checked.
bool Enviador::doPortal(const Gravacao& gravacao) const {
    return conta_ && gravacao.dados.portal && *gravacao.dados.portal == conta_->portal();
}

// Searches the current list, because a recording's registro may have changed while a coroutine was
// suspended.
std::optional<Gravacao> Enviador::atual(const QUuid& id) const {
    if (!gravador_)
        return std::nullopt;
    for (const Gravacao& g : gravador_->gravacoes())
        if (g.id() == id)
            return g;
    return std::nullopt;
}

QCoro::Task<bool> Enviador::registrar(QUuid id, Codigo codigo, std::optional<QString> motivo,
                                      std::optional<QUuid> idNoPortal) {
    if (!gravador_)
        co_return false;
    auto registro = gravador_->registrarEnvio(EnvioDaGravacao{codigo, std::move(motivo), idNoPortal, std::nullopt}, id);
    co_return co_await registro;
}

QCoro::Task<bool> Enviador::registrarRecebida(QUuid id) {
    QPointer<Enviador> eu(this);
    auto registro = registrar(id, Codigo::enviada, std::nullopt, recebidasSemRegistro_.value(id));
    if (!co_await registro || !eu)
        co_return false;
    // The entry is removed only after the disk write succeeds, so after a failed write
    // retomarInterrompidas retries only the registration and does not upload again.
    eu->recebidasSemRegistro_.remove(id);
    // A confirmed upload resets the backoff to 30 s.
    eu->falhasSeguidas_ = 0;
    emit eu->filaMudou();
    if (eu->aoConcluir) {
        if (const auto g = eu->atual(id))
            eu->aoConcluir(*g, std::nullopt);
    }
    co_return true;
}

QCoro::Task<> Enviador::retomarInterrompidas() {
    QPointer<Enviador> eu(this);
    const QList<Gravacao> lista = gravador_ ? gravador_->gravacoes() : QList<Gravacao>();
    for (const Gravacao& g : lista) {
        if (!eu)
            co_return;
        // An "enviando" entry with a pending registration was already accepted by the Portal. Any
        // other "enviando" entry was cut off mid-upload and goes back to "aguardando", keeping its
        // idNoPortal so the retry reuses the same id.
        if (codigoDe(g) == Codigo::enviando && eu->recebidasSemRegistro_.contains(g.id())) {
            auto registrada = eu->registrarRecebida(g.id());
            co_await registrada;
        } else if (codigoDe(g) == Codigo::enviando) {
            auto registro = eu->registrar(g.id(), Codigo::aguardando, std::nullopt, idNoPortalDe(g));
            co_await registro;
        }
    }
}

void Enviador::verificar() {
    // Set even while the queue is running, so laco does one more round (resume and selection)
    // after the current one.
    deNovo_ = true;
    if (pausa_) {
        falhasSeguidas_ = 0;
        pausa_->cancelar();
        emit filaMudou();
    }
    // Only one queue task runs at a time; a second call just leaves deNovo_ set.
    if (fila_)
        return;
    fila_ = Tarefa<>::iniciar([eu = QPointer<Enviador>(this)](Cancelamento) -> QCoro::Task<> {
        if (!eu)
            co_return;
        auto laco = eu->laco();
        co_await laco;
    });
    emit filaMudou();
}

QCoro::Task<> Enviador::laco() {
    QPointer<Enviador> eu(this);
    try {
        if (auto retomada = eu->retomada_) {
            co_await *retomada;
            if (!eu)
                co_return;
        }
        // deNovo_ is cleared before the round's work, so a verificar call during the round is not
        // lost.
        while (eu && eu->deNovo_) {
            eu->deNovo_ = false;
            auto retomar = eu->retomarInterrompidas();
            co_await retomar;
            if (!eu)
                break;
            while (eu && eu->conectada() && !(eu->envioBloqueado && eu->envioBloqueado())) {
                const auto gravacao = eu->proxima();
                if (!gravacao)
                    break;
                auto envio = eu->enviar(*gravacao);
                const bool segue = co_await envio;
                if (!segue)
                    break;
            }
        }
    } catch (...) {
        // nada escapa: a fila só termina e espera o próximo gatilho
    }
    // fila_ is cleared on every exit path, so the next verificar can start a new queue.
    if (eu) {
        eu->fila_.reset();
        emit eu->filaMudou();
    }
}

std::optional<Gravacao> Enviador::proxima() const {
    if (!gravador_)
        return std::nullopt;
    std::optional<Gravacao> escolhida;
    for (const Gravacao& g : gravador_->gravacoes()) {
        const auto codigo = codigoDe(g);
        // Only recordings with no code or with "aguardando" qualify.
        if (codigo && *codigo != Codigo::aguardando)
            continue;
        if (!doPortal(g))
            continue;
        // A lista vem da mais nova para a mais antiga: num empate fica a primeira.
        if (!escolhida || g.dados.inicio < escolhida->dados.inicio)
            escolhida = g;
    }
    return escolhida;
}

QCoro::Task<bool> Enviador::enviar(Gravacao gravacao) {
    QPointer<Enviador> eu(this);
    const QUuid id = gravacao.id();
    // The id already used on the Portal, if any. A first upload uses the local id (value_or(id)
    // below).
    const std::optional<QUuid> anterior = idNoPortalDe(gravacao);

    // O áudio, decifrado só para este envio.
    std::optional<QByteArray> audio;
    std::function<QByteArray()> ler;
    // Without dados.fim or gravador_, no reader is built and the recording falls into the no-audio
    // failure below. That is also why *gravacao.dados.fim further down is only reached when fim
    // exists.
    if (gravacao.dados.fim && gravador_) {
        try {
            ler = gravador_->leitorDoAudio(gravacao);
        } catch (...) {
            // sem chave
        }
        if (ler) {
            auto leitura = lerAudio(ler);
            audio = co_await leitura;
            if (!eu)
                co_return false;
        }
    }
    // Empty audio also fails. "falhou" is never picked by proxima again; only tentarDeNovo brings
    // it back. The registration result becomes the return value, so the queue moves on.
    if (!audio || audio->isEmpty()) {
        auto registro = registrar(id, Codigo::falhou, textoSemAudio, anterior);
        co_return co_await registro;
    }

    {
        // "enviando" is saved before the upload, so an upload cut off midway is found by
        // retomarInterrompidas.
        auto registro = registrar(id, Codigo::enviando, std::nullopt, anterior);
        if (!co_await registro || !eu)
            co_return false;
    }

    // O registro de agora: um projeto escolhido enquanto o áudio era lido vai junto (com
    // "enviando" guardado, o projeto não muda mais).
    const Gravacao agora = eu->atual(id).value_or(gravacao);
    const GravacaoParaEnviar paraEnviar{
        anterior.value_or(id), agora.dados.origem, agora.dados.inicio, *gravacao.dados.fim,
        agora.dados.projeto ? std::optional(agora.dados.projeto->chave) : std::nullopt};

    std::optional<RespostaDoEnvio> resposta;
    if (conta_) {
        try {
            // O áudio já aberto vai, só dele, na primeira chamada; a repetição depois
            // de uma renovação (rara) abre de novo. Um áudio na memória por vez.
            auto servico = servico_;
            // Shared slot: the first call takes the bytes, and a repeated call from comAcesso
            // finds it empty and reads again through ler.
            auto pronto = std::make_shared<std::optional<QByteArray>>(std::move(audio));
            auto chamada = conta_->comAcesso(
                [servico, paraEnviar, pronto, ler](QString acesso) -> QCoro::Task<RespostaDoEnvio> {
                    std::optional<QByteArray> bytes = std::exchange(*pronto, std::nullopt);
                    if (!bytes) {
                        auto leitura = lerAudio(ler);
                        bytes = co_await leitura;
                    }
                    // A failed re-read is treated as transient (TenteDepois).
                    if (!bytes)
                        co_return resposta::TenteDepois{};
                    auto envio = servico->enviar(paraEnviar, std::move(*bytes), std::move(acesso));
                    co_return co_await envio;
                });
            resposta = co_await chamada;
        } catch (...) {
            // sem acesso válido ou outro erro: como um problema passageiro
        }
    }
    if (!eu)
        co_return false;

    // An exception (no reply) or TenteDepois puts the recording back to "aguardando". If there was
    // no reply and the account is also disconnected, the queue stops without pausing; otherwise
    // pausar decides whether the loop continues.
    if (!resposta || std::holds_alternative<resposta::TenteDepois>(*resposta)) {
        auto registro = registrar(id, Codigo::aguardando, std::nullopt, anterior);
        if (!co_await registro || !eu)
            co_return false;
        if (!resposta && !conectada())
            co_return false;
        auto pausa = pausar();
        co_return co_await pausa;
    }
    if (std::holds_alternative<resposta::Recebida>(*resposta)) {
        // O Portal já tem a gravação: se o registro não chegar ao disco agora, a fila para e a
        // próxima volta tenta de novo só o registro, sem mandar a gravação outra vez.
        eu->recebidasSemRegistro_.insert(id, anterior);
        auto registrada = eu->registrarRecebida(id);
        co_return co_await registrada;
    }
    if (const auto* recusada = std::get_if<resposta::Recusada>(&*resposta)) {
        const QString motivo = recusada->texto;
        // The Portal's reason is saved and passed to aoConcluir. Returning true lets the queue go
        // on to the next recording.
        auto registro = registrar(id, Codigo::falhou, motivo, anterior);
        if (!co_await registro || !eu)
            co_return false;
        if (eu->aoConcluir)
            eu->aoConcluir(eu->atual(id).value_or(gravacao), motivo);
        co_return true;
    }
    std::optional<QCoro::Task<bool>> registro;
    // First time: a fresh UUID is saved as idNoPortal, so the next round uploads under the new id.
    // If that id also clashes, the recording fails with textoIdEmUso.
    if (std::holds_alternative<resposta::IdEmUso>(*resposta)) {
        // Na primeira vez, um identificador novo e a gravação volta à fila.
        if (!anterior)
            registro.emplace(registrar(id, Codigo::aguardando, std::nullopt, QUuid::createUuid()));
        else
            registro.emplace(registrar(id, Codigo::falhou, textoIdEmUso, anterior));
    } else {
        // apagada
        registro.emplace(registrar(id, Codigo::apagada, std::nullopt, anterior));
    }
    co_return co_await *registro;
}

QCoro::Task<bool> Enviador::pausar() {
    QPointer<Enviador> eu(this);
    // Incremented before computing the wait, so the first pause lasts espera(1) = 30 s.
    ++falhasSeguidas_;
    const std::chrono::milliseconds duracao = espera(falhasSeguidas_);
    auto esperar = esperar_;
    // Kept in pausa_ so verificar and the destructor can cancel it.
    pausa_ = Tarefa<>::iniciar([esperar, duracao](Cancelamento cancelamento) -> QCoro::Task<> {
        auto espera = esperar(duracao, cancelamento);
        co_await espera;
    });
    emit filaMudou();
    auto pausa = *pausa_;
    try {
        co_await pausa;
    } catch (...) {
        // uma espera que falha só encurta a pausa
    }
    if (!eu)
        co_return false;
    eu->pausa_.reset();
    emit eu->filaMudou();
    // Returns false when disconnected, which ends laco's inner loop.
    co_return eu->conectada();
}

void Enviador::recomecar(const Gravacao& gravacao, Codigo exigido) {
    const auto agora = atual(gravacao.id());
    // Acts only if the current state still equals exigido, which ignores an outdated copy held by
    // a screen.
    if (!agora || codigoDe(*agora) != exigido)
        return;
    // A fila só anda depois de o registro chegar ao disco; a ação volta na hora.
    acaoDaPessoa_ = Tarefa<>::iniciar([eu = QPointer<Enviador>(this), g = *agora](Cancelamento) -> QCoro::Task<> {
        if (!eu)
            co_return;
        auto registro = eu->registrar(g.id(), Codigo::aguardando, std::nullopt, idNoPortalDe(g));
        if (!co_await registro || !eu)
            co_return;
        // Resets the backoff before verificar, which also cancels a running pause.
        eu->falhasSeguidas_ = 0;
        eu->verificar();
    });
}

void Enviador::tentarDeNovo(const Gravacao& gravacao) {
    recomecar(gravacao, Codigo::falhou);
}

void Enviador::enviarDeNovo(const Gravacao& gravacao) {
    recomecar(gravacao, Codigo::ausente);
}

QCoro::Task<> Enviador::conferir() {
    // A call made while a check is running returns at once.
    if (conferindo_)
        co_return;
    conferindo_ = true;
    QPointer<Enviador> eu(this);
    const QList<Gravacao> lista = gravador_ ? gravador_->gravacoes() : QList<Gravacao>();
    try {
        for (const Gravacao& g : lista) {
            if (!eu)
                co_return;
            if (codigoDe(g) != Codigo::enviada || !eu->doPortal(g))
                continue;
            // A disconnection ends the whole pass; the remaining recordings wait for the next
            // conferir.
            if (!eu->conectada())
                break;
            // Uses the Portal id assigned after an IdEmUso, otherwise the local id.
            const QUuid alvo = idNoPortalDe(g).value_or(g.id());
            auto servico = eu->servico_;
            auto consulta = eu->conta_->comAcesso(
                [servico, alvo](QString acesso) { return servico->consultar(alvo, std::move(acesso)); });
            const PresencaNoPortal presenca = co_await consulta;
            if (!eu)
                co_return;
            const auto agora = eu->atual(g.id());
            // Skips a recording whose state changed during the query.
            if (!agora || codigoDe(*agora) != Codigo::enviada)
                continue;
            std::optional<Codigo> novo;
            // Any other presence leaves "enviada" unchanged.
            if (presenca == PresencaNoPortal::ausente)
                novo = Codigo::ausente;
            else if (presenca == PresencaNoPortal::apagada)
                novo = Codigo::apagada;
            if (novo) {
                auto registro = eu->registrar(g.id(), *novo, std::nullopt, idNoPortalDe(*agora));
                co_await registro;
            }
        }
    } catch (...) {
        // qualquer erro encerra a conferência inteira
    }
    // Also reached after an exception, so a later conferir can run again.
    if (eu)
        eu->conferindo_ = false;
}

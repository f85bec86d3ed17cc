/*
 * Drives the update states. acompanhar starts or stops a periodic cycle task along with the engine
 * connection, procurar asks the engine for a check only from idle states, and engine callbacks
 * move the state through baixando, pronta, emDia or falhou. Once the state is pronta, found,
 * not-found, check-failure and disconnect events leave it alone. Installing runs the stored
 * callback from a task that first waits until no recording is active or starting, and both tasks
 * reach the object only through a QPointer.
 */
#include "atualizacao/ComportamentoDaAtualizacao.h"

#include "atualizacao/TextosDaAtualizacao.h"

#include <QPointer>

using Caso = ComportamentoDaAtualizacao::Estado::Caso;

namespace {

bool ocupada(const GravacaoEmCurso& g) {
    return g.gravando() || g.partindo();
}

// Espera enquanto houver gravação em andamento ou começando; false se o objeto sumiu.
QCoro::Task<bool> esperarGravacao(QPointer<ComportamentoDaAtualizacao> eu) {
    // Loops because a new recording may start between the end of one and the resumption, so the
    // busy check is repeated after each terminada.
    for (;;) {
        ComportamentoDaAtualizacao* c = eu.data();
        if (c == nullptr)
            co_return false;
        if (!ocupada(c->gravacao()))
            co_return true;
        auto terminada = c->gravacao().terminada();
        co_await terminada;
    }
}

} // namespace

ComportamentoDaAtualizacao::ComportamentoDaAtualizacao(LigacaoDoAtualizador& ligacao, GravacaoEmCurso& gravacao,
                                                       std::function<bool()> obrigatoria,
                                                       std::function<bool()> versaoNovaPublicada, Esperar esperar,
                                                       QObject* pai)
    : QObject(pai),
      ligacao_(ligacao),
      gravacao_(gravacao),
      obrigatoria_(std::move(obrigatoria)),
      versaoNovaPublicada_(std::move(versaoNovaPublicada)),
      esperar_(std::move(esperar)) {
    if (!esperar_) {
        esperar_ = [](Cancelamento cancelamento, std::chrono::milliseconds duracao) -> QCoro::Task<> {
            co_await cancelamento.dormir(duracao);
        };
    }
    connect(&ligacao_, &LigacaoDoAtualizador::ligadoMudou, this, &ComportamentoDaAtualizacao::ligadoMudou);
}

ComportamentoDaAtualizacao::~ComportamentoDaAtualizacao() {
    if (ciclo_)
        ciclo_->cancelar();
    if (espera_)
        espera_->cancelar();
}

std::optional<QString> ComportamentoDaAtualizacao::versaoPronta() const {
    if (estado_.caso == Caso::pronta)
        return estado_.versao;
    return std::nullopt;
}

QString ComportamentoDaAtualizacao::textoDaSituacao() const {
    return TextosDaAtualizacao::situacao(estado_, esperandoGravacao_);
}

void ComportamentoDaAtualizacao::acompanhar(bool conectada) {
    ligacao_.acompanhar(conectada);
    // With the engine off, the cycle is cancelled and dropped so that a later connection starts a
    // fresh one, which checks at once.
    if (!ligacao_.ligado()) {
        if (ciclo_) {
            ciclo_->cancelar();
            ciclo_.reset();
        }
        // Uma versão pronta continua pronta.
        if (estado_.caso != Caso::pronta)
            mudar(Estado::parado());
        return;
    }
    if (!ciclo_) {
        // O ciclo existe antes da primeira procura: um aviso do motor dentro
        // dela já encontra o objeto inteiro.
        ciclo_ = iniciarCiclo();
        procurar();
    }
}

Tarefa<> ComportamentoDaAtualizacao::iniciarCiclo() {
    QPointer<ComportamentoDaAtualizacao> eu(this);
    return Tarefa<>::iniciar([eu](Cancelamento cancelamento) -> QCoro::Task<> {
        for (;;) {
            ComportamentoDaAtualizacao* c = eu.data();
            if (c == nullptr || cancelamento.cancelado())
                co_return;
            // esperar_ is copied so the callable stays alive across the suspension; after waking,
            // the pointer and the cancellation are checked again before procurar.
            auto esperar = c->esperar_;
            auto espera = esperar(cancelamento, std::chrono::duration_cast<std::chrono::milliseconds>(intervalo));
            co_await espera;
            c = eu.data();
            if (c == nullptr || cancelamento.cancelado())
                co_return;
            c->procurar();
        }
    });
}

void ComportamentoDaAtualizacao::procurar() {
    if (!ligacao_.ligado())
        return;
    // Only idle states may start a check, so a call to verificarAgora during procurando, baixando
    // or pronta does nothing.
    if (estado_.caso != Caso::parado && estado_.caso != Caso::emDia && estado_.caso != Caso::falhou
        && estado_.caso != Caso::naoInstalou)
        return;
    mudar(Estado::procurando());
    ligacao_.verificar();
}

void ComportamentoDaAtualizacao::reavaliar() {
    // A mandatory update installs a ready version or looks for one; otherwise a newer published
    // version triggers a check unless a version is already ready.
    if (obrigatoria_ && obrigatoria_()) {
        if (estado_.caso == Caso::pronta)
            instalarQuandoPuder();
        else
            procurar();
        return;
    }
    if (versaoNovaPublicada_ && versaoNovaPublicada_() && estado_.caso != Caso::pronta)
        procurar();
}

void ComportamentoDaAtualizacao::encontrou(const QString& versao) {
    if (estado_.caso != Caso::pronta)
        mudar(Estado::baixando(versao));
}

void ComportamentoDaAtualizacao::naoEncontrou() {
    if (estado_.caso != Caso::pronta)
        mudar(Estado::emDia());
}

void ComportamentoDaAtualizacao::falhou(bool feedNaoConfiavel) {
    if (estado_.caso != Caso::pronta) {
        mudar(Estado::falhou(feedNaoConfiavel));
        return;
    }
    // Pronta, com a instalação já pedida: foi a troca que falhou. A versão não está mais
    // pronta (nada a instalar) e uma procura nova pode começar.
    if (!instalacao_ && !espera_)
        mudar(Estado::naoInstalou());
}

void ComportamentoDaAtualizacao::terminou(bool comFalha) {
    // Only closes a check still in procurando; an end reported after baixando or pronta leaves
    // those states.
    if (estado_.caso == Caso::procurando)
        mudar(comFalha ? Estado::falhou() : Estado::emDia());
}

void ComportamentoDaAtualizacao::pronta(const QString& versao, bool critica, std::function<void()> instalar) {
    // Stored before mudar, so a handler of situacaoMudou that asks to restart already finds the
    // callback.
    instalacao_ = std::move(instalar);
    mudar(Estado::pronta(versao));
    if (critica || (obrigatoria_ && obrigatoria_()))
        instalarQuandoPuder();
}

void ComportamentoDaAtualizacao::instalarQuandoPuder() {
    // A pending wait is never duplicated, so repeated restart requests during a recording keep a
    // single task.
    if (!instalacao_ || espera_)
        return;
    QPointer<ComportamentoDaAtualizacao> eu(this);
    // O identificador fica guardado antes do corpo começar (na volta seguinte do laço).
    espera_ = Tarefa<>::iniciar([eu](Cancelamento) -> QCoro::Task<> {
        if (!co_await esperarGravacao(eu))
            co_return;
        ComportamentoDaAtualizacao* c = eu.data();
        if (c == nullptr)
            co_return;
        // espera_ is cleared before installing so that falhou, if the swap fails, sees no pending
        // wait and reports naoInstalou; exchange empties instalacao_, so the callback runs at most
        // once.
        c->espera_.reset();
        c->mudarEsperando(false);
        auto instalar = std::exchange(c->instalacao_, {});
        if (instalar)
            instalar();
    });
    // Set after the task starts: true only while a recording holds the install back.
    mudarEsperando(ocupada(gravacao_));
}

bool ComportamentoDaAtualizacao::adiarReabertura(std::function<void()> reabrir) {
    if (!ocupada(gravacao_))
        return false;
    QPointer<ComportamentoDaAtualizacao> eu(this);
    // This task is not stored; it ends through the QPointer check when the object is gone.
    Tarefa<>::iniciar([eu, reabrir = std::move(reabrir)](Cancelamento) -> QCoro::Task<> {
        if (co_await esperarGravacao(eu))
            reabrir();
    });
    return true;
}

void ComportamentoDaAtualizacao::mudar(Estado novo) {
    if (novo == estado_)
        return;
    estado_ = std::move(novo);
    emit situacaoMudou();
}

void ComportamentoDaAtualizacao::mudarEsperando(bool esperando) {
    if (esperando == esperandoGravacao_)
        return;
    esperandoGravacao_ = esperando;
    emit esperandoGravacaoMudou();
}

#include "SaidaDoApp.h"

#include "gravacao/Gravador.h"
#include "reuniao/Vigia.h"
#include "tarefas/FilaSerial.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

using Relogio = std::chrono::steady_clock;
constexpr std::chrono::milliseconds passo{50};

bool guardando(const Gravador& g) {
    return g.guardando() && !g.guardando()->terminou();
}

} // namespace

SaidaDoApp::SaidaDoApp(Gravador& gravador, Vigia& vigia, std::function<void()> encerrar, Prazos prazos,
                       QObject* pai)
    : QObject(pai), gravador_(gravador), vigia_(vigia), encerrar_(std::move(encerrar)), prazos_(prazos) {
    if (!encerrar_)
        encerrar_ = [] { QCoreApplication::quit(); };
}

SaidaDoApp::~SaidaDoApp() {
    if (saida_)
        saida_->cancelar();
}

void SaidaDoApp::sair() {
    if (saida_)
        return;
    QPointer<SaidaDoApp> eu(this);
    saida_ = Tarefa<>::iniciar([eu](Cancelamento cancelamento) -> QCoro::Task<> {
        if (!eu)
            co_return;
        auto saida = eu->correr(cancelamento);
        co_await saida;
    });
    emit saindoMudou();
}

QCoro::Task<> SaidaDoApp::correr(Cancelamento cancelamento) {
    QPointer<SaidaDoApp> eu(this);
    // Nenhuma gravação nova começa daqui em diante.
    vigia_.parar();

    // Uma partida em curso termina gravando (e então para) ou desiste; as fontes já correm.
    auto limite = Relogio::now() + prazos_.partida;
    while (eu && gravador_.partindo() && Relogio::now() < limite) {
        auto sono = cancelamento.dormir(passo);
        if (!co_await sono)
            co_return;
    }
    if (!eu)
        co_return;
    // O passo de guardar entra na fila da guarda já, dentro de parar().
    gravador_.parar();
    limite = Relogio::now() + prazos_.disco;
    while (eu && guardando(gravador_) && Relogio::now() < limite) {
        auto sono = cancelamento.dormir(passo);
        if (!co_await sono)
            co_return;
    }
    if (!eu)
        co_return;
    if (antesDeEncerrar)
        antesDeEncerrar();
    encerrar_();
}

void SaidaDoApp::noFimDoLaco() {
    // Sem laço não há tarefas: o que ainda grava é guardado aqui mesmo, e o que outros
    // puseram na fila da guarda (o registro de um envio, um projeto) chega ao disco.
    gravador_.pararAntesDeSair();
    FilaSerial::daGuarda().esperarVazia(prazos_.disco);
}

#include "tarefas/Tarefa.h"

#include <QObject>
#include <QTimer>

#include <algorithm>

namespace tarefas {

namespace detalhe {

void EstadoBase::cancelar() {
    if (cancelado_) {
        return;
    }
    cancelado_ = true;
    // Um tratador pode registrar ou retirar outros: chama a partir de uma cópia.
    auto tratadores = std::move(tratadores_);
    tratadores_.clear();
    for (auto& [numero, tratador] : tratadores) {
        tratador();
    }
}

std::uint64_t EstadoBase::aoCancelar(std::function<void()> tratador) {
    const auto numero = proximoTratador_++;
    if (cancelado_) {
        tratador();
    } else {
        tratadores_.emplace_back(numero, std::move(tratador));
    }
    return numero;
}

void EstadoBase::retirarTratador(std::uint64_t numero) {
    std::erase_if(tratadores_, [numero](const auto& par) { return par.first == numero; });
}

void EstadoBase::marcarFim(std::exception_ptr erro) {
    erro_ = std::move(erro);
    terminou_ = true;
    tratadores_.clear();
    // Quem espera pode soltar o último identificador: a cópia local mantém a lista.
    auto esperando = std::move(esperando_);
    esperando_.clear();
    for (auto quem : esperando) {
        quem.resume();
    }
}

void ProximaVolta::await_suspend(std::coroutine_handle<> quem) {
    QTimer::singleShot(0, Qt::PreciseTimer, [quem] { quem.resume(); });
}

} // namespace detalhe

namespace {

// Um sono em andamento. O cronômetro é de precisão (sem tolerância) e o Qt o
// mede no relógio monotônico. O cancelamento não retoma a corrotina dentro de
// cancelar(): reprograma o cronômetro para a próxima volta do laço, de modo
// que quem cancela nunca roda o corpo da tarefa de dentro da própria chamada.
struct Sono {
    std::shared_ptr<detalhe::EstadoBase> estado;
    std::chrono::milliseconds duracao;
    bool interrompido = false;

    struct Espera {
        Sono& sono;
        QTimer* cronometro = nullptr;
        std::uint64_t tratador = 0;

        bool await_ready() const noexcept { return sono.estado->cancelado(); }
        void await_suspend(std::coroutine_handle<> quem) {
            cronometro = new QTimer();
            cronometro->setSingleShot(true);
            cronometro->setTimerType(Qt::PreciseTimer);
            QObject::connect(cronometro, &QTimer::timeout, cronometro, [this, quem] {
                sono.estado->retirarTratador(tratador);
                cronometro->deleteLater();
                cronometro = nullptr;
                quem.resume();
            });
            tratador = sono.estado->aoCancelar([this] {
                sono.interrompido = true;
                if (cronometro) {
                    cronometro->start(0);
                }
            });
            if (!sono.interrompido) {
                cronometro->start(std::max(sono.duracao, std::chrono::milliseconds(0)));
            }
        }
        void await_resume() const noexcept {}
    };
};

} // namespace

QCoro::Task<bool> Cancelamento::dormir(std::chrono::milliseconds duracao) const {
    Sono sono{estado_, duracao};
    if (sono.estado->cancelado()) {
        co_return false;
    }
    co_await Sono::Espera{sono};
    co_return !sono.interrompido;
}

} // namespace tarefas

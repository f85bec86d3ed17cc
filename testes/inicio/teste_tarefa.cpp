// Tarefas da thread principal: espera por vários, cancelamento, sono que
// acorda cedo, capturas vivas depois da suspensão.

#include "tarefas/Tarefa.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Uma volta do laço de eventos (os corpos começam na próxima volta).
QCoro::Task<> umaVolta() {
    // A zero-millisecond single-shot timer fires on the next pass of the event loop, so awaiting
    // it yields exactly one turn, enough for a started body to run up to its first suspension.
    QTimer t;
    t.setSingleShot(true);
    t.start(0);
    co_await t;
}

// The action is taken by value into the coroutine frame, so it stays valid while the timer is
// pending; it runs only while some wait is spinning the event loop.
QCoro::Task<> depoisDe(std::chrono::milliseconds espera, std::function<void()> acao) {
    QTimer t;
    t.setSingleShot(true);
    t.start(espera);
    co_await t;
    acao();
}

} // namespace

class TesteTarefa : public QObject {
    Q_OBJECT

private slots:
    // Several coroutines await copies of one handle. They must all get the same value, and
    // awaiting valor() after the end must return the stored result without running the body again.
    void variosEsperamOMesmoValor() {
        auto tarefa = Tarefa<QString>::iniciar([](Cancelamento c) -> QCoro::Task<QString> {
            co_await c.dormir(10ms);
            co_return QStringLiteral("pronta");
        });
        // Each lambda takes the handle by value, so each waiter holds its own copy of the same
        // task.
        auto primeiro = [](Tarefa<QString> t) -> QCoro::Task<QString> { co_return co_await t; };
        auto segundo = [](Tarefa<QString> t) -> QCoro::Task<QString> { co_return co_await t; };
        // Os dois começam a esperar antes do fim; o terceiro espera depois.
        auto a = primeiro(tarefa);
        auto b = segundo(tarefa);
        // waitFor spins the event loop until a finishes; b finishes on that same run because both
        // wait on the same 10ms sleep.
        QCOMPARE(QCoro::waitFor(a), QStringLiteral("pronta"));
        QCOMPARE(QCoro::waitFor(b), QStringLiteral("pronta"));
        QVERIFY(tarefa.terminou());
        QCOMPARE(QCoro::waitFor(tarefa.valor()), QStringLiteral("pronta"));
    }

    void erroChegaATodosQueEsperam() {
        auto tarefa = Tarefa<int>::iniciar([](Cancelamento c) -> QCoro::Task<int> {
            co_await c.dormir(5ms);
            // The throw comes after the first suspension, so the exception has to be kept and
            // rethrown to every coroutine that awaits the task.
            throw std::runtime_error("quebrou");
        });
        auto esperar = [](Tarefa<int> t) -> QCoro::Task<QString> {
            try {
                co_await t;
            } catch (const std::runtime_error& e) {
                co_return QString::fromUtf8(e.what());
            }
            // Reached only if no exception arrived; the empty text then fails the comparison.
            co_return QString();
        };
        auto a = esperar(tarefa);
        auto b = esperar(tarefa);
        QCOMPARE(QCoro::waitFor(a), QStringLiteral("quebrou"));
        QCOMPARE(QCoro::waitFor(b), QStringLiteral("quebrou"));
        QVERIFY(tarefa.terminou());
    }

    void corpoComecaNaProximaVolta() {
        int passos = 0;
        // The body only increments the counter, so its value shows whether the body has started
        // yet.
        auto tarefa = Tarefa<>::iniciar([&passos](Cancelamento) -> QCoro::Task<> {
            ++passos;
            co_return;
        });
        // Quem inicia ainda pode guardar o identificador antes de o corpo rodar.
        QCOMPARE(passos, 0);
        QVERIFY(!tarefa.terminou());
        // waitFor spins the event loop, which is what lets the deferred body run.
        QCoro::waitFor(tarefa.valor());
        QCOMPARE(passos, 1);
    }

    void cancelarAcordaOSonoCedoESemErro() {
        QElapsedTimer relogio;
        relogio.start();
        auto tarefa = Tarefa<bool>::iniciar([](Cancelamento c) -> QCoro::Task<bool> {
            // The task's value is the result of dormir; the tests expect true after a full sleep
            // and false when a cancel cut it short.
            co_return co_await c.dormir(60s);
        });
        // The timer action holds a copy of the handle and cancels the same task 20ms later;
        // keeping the returned task in a variable keeps the timer's coroutine in scope.
        auto cancelar = depoisDe(20ms, [tarefa] { tarefa.cancelar(); });
        const bool dormiuTudo = QCoro::waitFor(tarefa.valor());
        QVERIFY(!dormiuTudo);
        QVERIFY(tarefa.cancelada());
        // 30 seconds is half the 60s sleep, so passing means the cancel woke the sleep rather than
        // the timer expiring.
        QVERIFY2(relogio.elapsed() < 30'000, "o sono não acordou com o cancelamento");
    }

    void sonoInteiroResponde() {
        auto tarefa = Tarefa<bool>::iniciar([](Cancelamento c) -> QCoro::Task<bool> {
            co_return co_await c.dormir(15ms);
        });
        QElapsedTimer relogio;
        relogio.start();
        QVERIFY(QCoro::waitFor(tarefa.valor()));
        // 14 instead of 15 tolerates a timer that fires up to one millisecond early.
        QVERIFY(relogio.elapsed() >= 14);
    }

    void canceladaAntesDeComecarNemDorme() {
        auto tarefa = Tarefa<std::pair<bool, bool>>::iniciar([](Cancelamento c) -> QCoro::Task<std::pair<bool, bool>> {
            const bool viu = c.cancelado();
            const bool dormiu = co_await c.dormir(60s);
            co_return std::pair{viu, dormiu};
        });
        // The cancel lands before the body's first turn, so the body already sees cancelado() as
        // true and dormir returns false at once instead of waiting 60 seconds.
        tarefa.cancelar();
        const auto [viu, dormiu] = QCoro::waitFor(tarefa.valor());
        QVERIFY(viu);
        QVERIFY(!dormiu);
    }

    // cancelar() não roda o corpo dentro da própria chamada.
    void cancelarNaoRetomaPorDentro() {
        int depoisDoSono = 0;
        auto tarefa = Tarefa<>::iniciar([&depoisDoSono](Cancelamento c) -> QCoro::Task<> {
            co_await c.dormir(60s);
            ++depoisDoSono;
        });
        // One loop turn lets the body start and reach its 60s sleep before the cancel.
        QCoro::waitFor(umaVolta());
        tarefa.cancelar();
        // Right after cancelar returns, the code past the sleep has not run; it resumes only on a
        // later turn of the event loop.
        QCOMPARE(depoisDoSono, 0);
        QCoro::waitFor(tarefa.valor());
        QCOMPARE(depoisDoSono, 1);
    }

    void tratadoresDeCancelamento() {
        int chamadas = 0;
        int retirado = 0;
        auto tarefa = Tarefa<>::iniciar([&](Cancelamento c) -> QCoro::Task<> {
            c.aoCancelar([&chamadas] { ++chamadas; });
            const auto numero = c.aoCancelar([&retirado] { ++retirado; });
            // The second handler is withdrawn by the number aoCancelar returned, so the count it
            // would bump must stay 0.
            c.retirarTratador(numero);
            co_await c.dormir(60s);
            // Já cancelada: o tratador novo roda na hora.
            c.aoCancelar([&chamadas] { chamadas += 10; });
        });
        QCoro::waitFor(umaVolta());
        tarefa.cancelar();
        tarefa.cancelar(); // a segunda não chama ninguém de novo
        QCoro::waitFor(tarefa.valor());
        // 11 = 1 from the first handler on the first cancel + 10 from the handler added after
        // cancellation; the repeated cancel adds nothing.
        QCOMPARE(chamadas, 11);
        QCOMPARE(retirado, 0);
    }

    // As capturas da lambda ficam vivas depois de cada suspensão, e a tarefa
    // segue sem ninguém guardar o identificador.
    void capturasVivasSemIdentificador() {
        auto resultado = std::make_shared<QString>();
        {
            const QString texto = QStringLiteral("capturado ") + QString::number(42);
            // The handle iniciar returns is discarded and texto goes out of scope at the block's
            // end, so after each sleep the body relies only on its own by-value captures.
            Tarefa<>::iniciar([texto, resultado](Cancelamento c) -> QCoro::Task<> {
                co_await c.dormir(5ms);
                co_await c.dormir(5ms);
                *resultado = texto;
            });
        }
        // QTRY_COMPARE keeps spinning the event loop until the value matches or its timeout
        // passes, which gives the unowned task time to finish.
        QTRY_COMPARE(*resultado, QStringLiteral("capturado 42"));
    }

    // Uma tarefa que espera outra (a cadeia do gravador): terminam em ordem.
    void cadeiaEmOrdem() {
        QStringList ordem;
        // Each new task captures the previous handle by value and awaits it before its own sleep.
        std::optional<Tarefa<>> ultima;
        for (int i = 0; i < 4; ++i) {
            auto anterior = ultima;
            ultima = Tarefa<>::iniciar([anterior, i, &ordem](Cancelamento c) -> QCoro::Task<> {
                if (anterior) {
                    co_await *anterior;
                }
                // Sleeps shrink from 20ms to 5ms as i grows, so without the await on the previous
                // task the later tasks would finish first and the order would come out reversed.
                co_await c.dormir(std::chrono::milliseconds(20 - 5 * i));
                ordem << QString::number(i);
            });
        }
        // Waiting on the last task is enough, because it awaits the one before it, and so on back
        // to the first.
        QCoro::waitFor(ultima->valor());
        QCOMPARE(ordem, (QStringList{"0", "1", "2", "3"}));
    }

    void identificadoresIguais() {
        auto a = Tarefa<>::iniciar([](Cancelamento) -> QCoro::Task<> { co_return; });
        // A copy of a handle compares equal to it, and a task started separately compares unequal.
        auto b = a;
        auto c = Tarefa<>::iniciar([](Cancelamento) -> QCoro::Task<> { co_return; });
        QVERIFY(a == b);
        QVERIFY(!(a == c));
        // Both started tasks are awaited, so none is left pending when the test returns.
        QCoro::waitFor(a.valor());
        QCoro::waitFor(c.valor());
    }
};

QTEST_GUILESS_MAIN(TesteTarefa)
#include "teste_tarefa.moc"

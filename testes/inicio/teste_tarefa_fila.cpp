// A fila serial nomeada e a fila única "taveloapp.guarda".

#include "tarefas/FilaSerial.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <pthread.h>
#include <stdexcept>

namespace {

// Reads the calling thread's name with pthread_getname_np; the buffer starts zeroed, so a name
// that is never written reads as an empty string.
QString nomeDaThreadAtual() {
    char nome[32] = {};
    pthread_getname_np(pthread_self(), nome, sizeof nome);
    return QString::fromUtf8(nome);
}

} // namespace

class TesteTarefaFila : public QObject {
    Q_OBJECT

private slots:
    void guardaEUnicaENomeada() {
        auto& fila = FilaSerial::daGuarda();
        // Comparing addresses checks that daGuarda returns the same instance on every call.
        QCOMPARE(&fila, &FilaSerial::daGuarda());
        QCOMPARE(fila.nome(), QStringLiteral("taveloapp.guarda"));
        // The test runs on the main thread, so nestaThread is false here and must be true inside
        // the job.
        QVERIFY(!fila.nestaThread());
        // The job reports from inside the queue's thread both whether the queue recognises that
        // thread and the thread's system name; the system keeps only 15 characters, one fewer than
        // the queue name.
        auto tarefa = fila.executar([&fila] {
            return std::pair{fila.nestaThread(), nomeDaThreadAtual()};
        });
        const auto [nela, nome] = QCoro::waitFor(tarefa);
        QVERIFY(nela);
        // O sistema guarda 15 bytes do nome.
        QCOMPARE(nome, QStringLiteral("taveloapp.guard"));
    }

    void erroVoltaParaQuemEspera() {
        FilaSerial fila(QStringLiteral("teste.erro"));
        auto esperar = [](FilaSerial& f) -> QCoro::Task<QString> {
            try {
                // The explicit int return type gives executar a result type even though the job
                // always throws.
                co_await f.executar([]() -> int { throw std::runtime_error("sem disco"); });
            } catch (const std::runtime_error& e) {
                co_return QString::fromUtf8(e.what());
            }
            co_return QString();
        };
        QCOMPARE(QCoro::waitFor(esperar(fila)), QStringLiteral("sem disco"));
        // A fila continua viva depois do erro.
        QCOMPARE(QCoro::waitFor(fila.executar([] { return 7; })), 7);
    }

    // Enquanto um trabalho bloqueia a fila, o laço da thread principal segue.
    void naoBloqueiaOLacoPrincipal() {
        FilaSerial fila(QStringLiteral("teste.laco"));
        // Atomic because the main thread's timer writes the flag while the queue's thread polls
        // it.
        std::atomic<bool> soltar = false;
        int voltas = 0;
        QTimer marcador;
        marcador.setInterval(1);
        connect(&marcador, &QTimer::timeout, this, [&] {
            // Five timer ticks prove the main event loop kept turning while the job blocked, and
            // only then is the job released.
            if (++voltas == 5) {
                soltar = true;
            }
        });
        marcador.start();
        auto tarefa = fila.executar([&soltar] {
            while (!soltar) {
                QThread::msleep(1);
            }
            return QStringLiteral("soltou");
        });
        QCOMPARE(QCoro::waitFor(tarefa), QStringLiteral("soltou"));
        // voltas may go past 5, since the timer keeps ticking until waitFor returns.
        QVERIFY(voltas >= 5);
    }

    void trabalhosEmOrdem() {
        FilaSerial fila(QStringLiteral("teste.ordem"));
        // The list is read only after the final executar completes, and the jobs run one at a
        // time, so no lock is needed.
        QList<int> ordem; // só a fila escreve
        for (int i = 0; i < 50; ++i) {
            fila.enviar([&ordem, i] {
                // Every seventh job pauses for 200 microseconds, so jobs that overlapped would
                // likely finish out of order.
                if (i % 7 == 0) {
                    QThread::usleep(200);
                }
                ordem << i;
            });
        }
        // An empty executar works as a barrier: it completes only after every job sent before it.
        QCoro::waitFor(fila.executar([] {}));
        QCOMPARE(ordem.size(), 50);
        for (int i = 0; i < 50; ++i) {
            QCOMPARE(ordem.at(i), i);
        }
    }

    void destrutorRodaOQueFicou() {
        std::atomic<int> feitos = 0;
        {
            FilaSerial fila(QStringLiteral("teste.fim"));
            for (int i = 0; i < 10; ++i) {
                fila.enviar([&feitos] {
                    QThread::usleep(100);
                    ++feitos;
                });
            }
        }
        // Destroying the queue is expected to run all ten pending jobs before returning, not drop
        // them.
        QCOMPARE(feitos.load(), 10);
    }

    void trabalhoSoltoQueLancaNaoDerrubaAFila() {
        FilaSerial fila(QStringLiteral("teste.solto"));
        // A job sent with enviar has nobody to receive its exception; the following executar shows
        // the queue's thread keeps working after it.
        fila.enviar([] { throw std::runtime_error("solto"); });
        QCOMPARE(QCoro::waitFor(fila.executar([] { return 1; })), 1);
    }
};

QTEST_GUILESS_MAIN(TesteTarefaFila)
#include "teste_tarefa_fila.moc"

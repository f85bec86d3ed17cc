// SIGTERM, SIGINT e SIGHUP encerram pelo laço de eventos (aboutToQuit roda), não matam o processo.
#include "EncerramentoPorSinal.h"
#include "Falha.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>

class TesteEncerramentoPorSinal : public QObject {
    Q_OBJECT

private slots:
    void sinalSaiPeloLaco_data() {
        QTest::addColumn<int>("sinal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void sinalSaiPeloLaco() {
        QFETCH(int, sinal);
        EncerramentoPorSinal encerramento;
        QSignalSpy recebido(&encerramento, &EncerramentoPorSinal::recebido);
        QSignalSpy saindo(QCoreApplication::instance(), &QCoreApplication::aboutToQuit);
        // Dois sinais seguidos (o desligamento costuma repetir): um encerramento só.
        QTimer::singleShot(0, [sinal] {
            ::raise(sinal);
            ::raise(sinal);
        });
        QTimer prazo;
        prazo.setSingleShot(true);
        bool esgotou = false;
        connect(&prazo, &QTimer::timeout, [&esgotou] {
            esgotou = true;
            QCoreApplication::exit(2);
        });
        prazo.start(10000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!esgotou);
        QCOMPARE(saindo.count(), 1);
        QCOMPARE(recebido.count(), 1);
        QCOMPARE(recebido.at(0).at(0).toInt(), sinal);
    }

    // Um sinal antes do laço começar não se perde: o laço começa e sai.
    void sinalAntesDoLaco() {
        EncerramentoPorSinal encerramento;
        ::raise(SIGTERM);
        QTimer::singleShot(10000, [] { QCoreApplication::exit(2); });
        QCOMPARE(QCoreApplication::exec(), 0);
    }

    void segundoNoMesmoProcessoFalha() {
        EncerramentoPorSinal primeiro;
        QVERIFY_THROWS_EXCEPTION(FalhaDoSistema, EncerramentoPorSinal());
    }
};

QTEST_GUILESS_MAIN(TesteEncerramentoPorSinal)
#include "teste_encerramento_por_sinal.moc"

#include "CapturaDoComputador.h"
#include "guarda/FalhaDeGravacao.h"

#include "ServidorDeSomDeTeste.h"

#include <QElapsedTimer>
#include <QTest>

using namespace servidor_de_som;

namespace {

// Fluxos de gravação do próprio processo marcados como captura do computador.
int fluxosDoComputador() {
    const QString lista = pactl({"list", "source-outputs"}).saida;
    int n = 0;
    for (const QString& bloco : lista.split(QStringLiteral("Source Output #")))
        if (bloco.contains(QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid()))
            && bloco.contains(QStringLiteral("media.name = \"Áudio do computador\"")))
            ++n;
    return n;
}

// Tira todos os sinks (e o microfone remapeado, que depende de um deles).
void tirarTodosOsSinks() {
    for (int m : modulos("module-remap-source")) descarregar(m);
    for (int m : modulos("module-null-sink")) descarregar(m);
}

}  // namespace

class TesteCapturaDoComputador : public QObject {
    Q_OBJECT
private slots:
    void init() {
        PULAR_SEM_SERVIDOR_DE_SOM();
        restaurar();
    }
    void cleanup() {
        if (!disponivel()) return;
        for (int m : std::as_const(modulos_)) descarregar(m);
        modulos_.clear();
        restaurar();
    }

    void entregaOTomDoSinkPadraoEmMono() {
        Tom tom(QStringLiteral("tavelo_saida"), 1000);
        Coletor coletor;
        CapturaDoComputador computador;
        QVERIFY(computador.disponivel());
        computador.iniciar([&](BlocoDeAudio b) { coletor.receber(b); });
        QVERIFY(computador.disponivel());  // antes de chegar qualquer áudio
        QVERIFY2(coletor.esperarTom(1000), qPrintable(QString::number(coletor.frequencia())));
        QCOMPARE(coletor.canais(), 1);
        QCOMPARE(coletor.taxa(), 44100.0);  // a do sink
        computador.parar();
        const long blocos = coletor.blocos();
        QTest::qWait(300);
        QCOMPARE(coletor.blocos(), blocos);
        QCOMPARE(fluxosDoComputador(), 0);
        QVERIFY(computador.disponivel());  // parar não mexe na disponibilidade
    }

    void trocarOSinkPadraoRemontaNoNovo() {
        const int saida2 = carregar({"module-null-sink", "sink_name=tavelo_saida2"});
        QVERIFY(saida2 >= 0);
        modulos_ << saida2;
        auto tom1 = std::make_unique<Tom>(QStringLiteral("tavelo_saida"), 1000);
        Tom tom2(QStringLiteral("tavelo_saida2"), 700);
        Coletor coletor;
        CapturaDoComputador computador;
        computador.iniciar([&](BlocoDeAudio b) { coletor.receber(b); });
        QVERIFY(coletor.esperarTom(1000));
        // O servidor leva para o novo padrão os fluxos que tocavam no antigo; sem o primeiro tom,
        // só a remontagem no sink novo faz ouvir os 700 Hz.
        tom1.reset();
        pactl({"set-default-sink", "tavelo_saida2"});
        QVERIFY2(coletor.esperarTom(700), qPrintable(QString::number(coletor.frequencia())));
        QVERIFY(computador.disponivel());
        QCOMPARE(fluxosDoComputador(), 1);
        computador.parar();
    }

    void semSinkOInicioFalha() {
        tirarTodosOsSinks();
        CapturaDoComputador computador;
        try {
            computador.iniciar([](BlocoDeAudio) {});
            QFAIL("iniciar deveria falhar sem sink");
        } catch (const FalhaDeGravacao& f) {
            QCOMPARE(f.mensagem(), QStringLiteral("Não foi possível captar o áudio do computador."));
        }
        computador.parar();
    }

    void perderOSinkDeixaIndisponivelEVoltaSozinho() {
        Coletor coletor;
        CapturaDoComputador computador;
        computador.iniciar([&](BlocoDeAudio b) { coletor.receber(b); });
        QVERIFY(computador.disponivel());
        tirarTodosOsSinks();
        QTRY_VERIFY_WITH_TIMEOUT(!computador.disponivel(), 3000);
        // Sem sink por mais que um intervalo: continua tentando e continua indisponível.
        QTest::qWait(CapturaDoComputador::intervaloDeReligarMs + 500);
        QVERIFY(!computador.disponivel());
        restaurar();
        QElapsedTimer relogio;
        relogio.start();
        Tom tom(QStringLiteral("tavelo_saida"), 1000);
        QTRY_VERIFY_WITH_TIMEOUT(computador.disponivel(), CapturaDoComputador::intervaloDeReligarMs + 2000);
        qInfo("voltou %lld ms depois do sink", static_cast<long long>(relogio.elapsed()));
        QVERIFY(coletor.esperarTom(1000));
        computador.parar();
    }

    void pararComNovaTentativaPendenteNaoRemonta() {
        Coletor coletor;
        CapturaDoComputador computador;
        computador.iniciar([&](BlocoDeAudio b) { coletor.receber(b); });
        tirarTodosOsSinks();
        QTRY_VERIFY_WITH_TIMEOUT(!computador.disponivel(), 3000);
        computador.parar();
        restaurar();
        Tom tom(QStringLiteral("tavelo_saida"), 1000);
        const long blocos = coletor.blocos();
        QTest::qWait(CapturaDoComputador::intervaloDeReligarMs + 1500);
        QCOMPARE(fluxosDoComputador(), 0);
        QCOMPARE(coletor.blocos(), blocos);
        QVERIFY(!computador.disponivel());
    }

    void mono_data() {
        QTest::addColumn<int>("canais");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("quadros");  // -1 = nada
        QTest::newRow("estéreo 4096 bytes") << 2 << 4096 << 512;
        QTest::newRow("mono") << 1 << 400 << 100;
        QTest::newRow("seis canais com sobra") << 6 << 6 * 4 * 10 + 7 << 10;
        QTest::newRow("menos que um quadro") << 2 << 7 << -1;
        QTest::newRow("sem canais") << 0 << 4096 << -1;
        QTest::newRow("vazio") << 2 << 0 << -1;
    }
    void mono() {
        QFETCH(int, canais);
        QFETCH(int, bytes);
        QFETCH(int, quadros);
        std::vector<float> dados(static_cast<std::size_t>(bytes) / 4 + 1);
        for (std::size_t i = 0; i < dados.size(); ++i) dados[i] = static_cast<float>(i);
        const auto bloco = CapturaDoComputador::mono(dados.data(), static_cast<std::size_t>(bytes), canais, 48000);
        if (quadros < 0) {
            QVERIFY(!bloco);
            return;
        }
        QVERIFY(bloco);
        QCOMPARE(bloco->canais, 1);
        QCOMPARE(bloco->taxa, 48000.0);
        QCOMPARE(bloco->quadros(), static_cast<std::size_t>(quadros));
        for (int i = 0; i < quadros; ++i) QCOMPARE(bloco->amostras[static_cast<std::size_t>(i)], static_cast<float>(i * canais));
    }

private:
    QList<int> modulos_;
};

QTEST_GUILESS_MAIN(TesteCapturaDoComputador)
#include "teste_captura_do_computador.moc"

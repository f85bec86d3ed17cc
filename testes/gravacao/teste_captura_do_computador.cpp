#include "gravacao/CapturaDoComputador.h"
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

// Tira todos os sinks (e o microfone remapeado, que depende de um deles). O pipewire-pulse
// põe um sink nulo ("auto_null") quando não há nenhum; sem o módulo dele, fica sem saída
// como o PulseAudio (restaurar() o devolve).
void tirarTodosOsSinks() {
    for (int m : modulos("module-always-sink")) descarregar(m);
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
        const Formato formato = formatoDe("sinks", QStringLiteral("tavelo_saida"));
        QVERIFY(formato.taxa > 0);
        Tom tom(QStringLiteral("tavelo_saida"), 1000);
        Coletor coletor;
        CapturaDoComputador computador;
        QVERIFY(computador.disponivel());
        computador.iniciar([&](BlocoDeAudio b) { coletor.receber(b); });
        QVERIFY(computador.disponivel());  // antes de chegar qualquer áudio
        QVERIFY2(coletor.esperarTom(1000), qPrintable(QString::number(coletor.frequencia())));
        QCOMPARE(coletor.canais(), 1);
        QCOMPARE(coletor.taxa(), formato.taxa);  // a do sink
        // Blocos de 100 ms, por menores que sejam os pedaços do servidor.
        QCOMPARE(coletor.maiorBloco(), static_cast<std::size_t>(formato.taxa / 10));
        QCOMPARE(fluxosDoComputador(), 1);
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
        QVERIFY(trocarPadrao("set-default-sink", QStringLiteral("tavelo_saida2")));
        QVERIFY2(coletor.esperarTom(700), qPrintable(QString::number(coletor.frequencia())));
        QVERIFY(computador.disponivel());
        QCOMPARE(fluxosDoComputador(), 1);
        computador.parar();
    }

    // O servidor reinicia no meio da gravação e, depois, a saída padrão muda: a fonte se
    // religa, se inscreve de novo e segue a saída nova (antes ficava no monitor antigo).
    void reiniciarOServidorETrocarASaidaSegueANova() {
        if (!podeReiniciar()) QSKIP("Sem TAVELO_SOM_REINICIAR: o servidor de teste do CI não está no ar.");
        Coletor coletor;
        CapturaDoComputador computador;
        computador.iniciar([&](BlocoDeAudio b) { coletor.receber(b); });
        {
            Tom tom(QStringLiteral("tavelo_saida"), 1000);
            QVERIFY(coletor.esperarTom(1000));
        }
        QVERIFY(reiniciar());
        restaurar();
        {
            Tom tom(QStringLiteral("tavelo_saida"), 1000);
            QVERIFY2(coletor.esperarTom(1000, CapturaDoComputador::intervaloDeReligarMs * 2 + 2000),
                     qPrintable(QString::number(coletor.frequencia())));
        }
        // Depois do reinício o servidor ainda acerta os padrões, e cada acerto remonta o
        // fluxo: a fonte fica indisponível por um instante e volta.
        QTRY_VERIFY_WITH_TIMEOUT(computador.disponivel(), 5000);
        const int saida2 = carregar({"module-null-sink", "sink_name=tavelo_saida2"});
        QVERIFY(saida2 >= 0);
        modulos_ << saida2;
        Tom tom2(QStringLiteral("tavelo_saida2"), 700);
        QVERIFY(trocarPadrao("set-default-sink", QStringLiteral("tavelo_saida2")));
        QVERIFY2(coletor.esperarTom(700), qPrintable(QString::number(coletor.frequencia())));
        QTRY_VERIFY_WITH_TIMEOUT(computador.disponivel(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(fluxosDoComputador(), 1, 5000);
        computador.parar();
    }

    void semEntregaOInicioFalha() {
        CapturaDoComputador computador;
        try {
            computador.iniciar({});
            QFAIL("iniciar deveria falhar sem entrega");
        } catch (const FalhaDeGravacao& f) {
            QCOMPARE(f.mensagem(), QStringLiteral("Não foi possível montar a captura do áudio do computador."));
        }
    }

    // Sem saída nenhuma, iniciar não espera nem lança: a fonte fica indisponível, tenta de
    // novo e volta quando uma saída aparece.
    void semSinkIniciaIndisponivelEVolta() {
        tirarTodosOsSinks();
        Coletor coletor;
        CapturaDoComputador computador;
        computador.iniciar([&](BlocoDeAudio b) { coletor.receber(b); });
        QTRY_VERIFY_WITH_TIMEOUT(!computador.disponivel(), 3000);
        restaurar();
        Tom tom(QStringLiteral("tavelo_saida"), 1000);
        QTRY_VERIFY_WITH_TIMEOUT(computador.disponivel(), CapturaDoComputador::intervaloDeReligarMs + 2000);
        QVERIFY(coletor.esperarTom(1000));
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

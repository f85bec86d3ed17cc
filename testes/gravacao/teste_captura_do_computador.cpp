#include "gravacao/CapturaDoComputador.h"
#include "gravacao/CapturaDoMicrofone.h"
#include "guarda/FalhaDeGravacao.h"

#include "ServidorDeSomDeTeste.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QTest>

using namespace servidor_de_som;

namespace {

// Espera depois de uma troca de padrão: no PipeWire o aviso às vezes não chega a um cliente
// antigo, e a captura acha a troca na conferência seguinte, até um intervalo depois.
constexpr int depoisDaTroca = CapturaNoServidor::intervaloDeReligarMs + 3000;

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

// Os clientes do servidor que leem para este processo (cada fluxo de gravação dele diz o seu).
QSet<QString> clientesDosFluxos() {
    QSet<QString> clientes;
    const QString pid = QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
    for (const QString& bloco : pactl({"list", "source-outputs"}).saida.split(QStringLiteral("Source Output #"))) {
        if (!bloco.contains(pid)) continue;
        for (const QString& linha : bloco.split(u'\n'))
            if (linha.trimmed().startsWith(QStringLiteral("Client: "))) clientes << linha.trimmed().mid(8);
    }
    return clientes;
}

// Conexões deste processo com o servidor marcadas como das capturas.
int conexoesDasCapturas() {
    const QString pid = QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
    int n = 0;
    for (const QString& bloco : pactl({"list", "clients"}).saida.split(QStringLiteral("Client #")))
        if (bloco.contains(pid) && bloco.contains(QStringLiteral("tavelo.papel = \"captura\""))) ++n;
    return n;
}

// Threads deste processo com esse nome (o sistema guarda só os primeiros 15 bytes).
int threadsChamadas(const QByteArray& nome) {
    int n = 0;
    const QDir tarefas(QStringLiteral("/proc/self/task"));
    for (const QString& tarefa : tarefas.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tarefas.filePath(tarefa + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == nome.left(15)) ++n;
    }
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
        QVERIFY2(coletor.esperarTom(700, depoisDaTroca), qPrintable(QString::number(coletor.frequencia())));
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
        QVERIFY2(coletor.esperarTom(700, depoisDaTroca), qPrintable(QString::number(coletor.frequencia())));
        QTRY_VERIFY_WITH_TIMEOUT(computador.disponivel(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(fluxosDoComputador(), 1, 5000);
        computador.parar();
    }

    // O microfone e o computador gravando juntos dividem uma conexão com o servidor e uma
    // thread; cada um para sem tirar o outro do ar, um que volta entra na mesma conexão, e
    // quando os dois param a conexão e a thread somem.
    void asDuasCapturasDividemUmaConexao() {
        QCOMPARE(threadsChamadas("taveloapp.captura"), 0);
        QCOMPARE(conexoesDasCapturas(), 0);
        Tom voz(QStringLiteral("tavelo_voz"), 440);
        Tom reuniao(QStringLiteral("tavelo_saida"), 1000);
        Coletor doMicrofone;
        Coletor doComputador;
        CapturaDoMicrofone microfone;
        CapturaDoComputador computador;
        microfone.iniciar([&](BlocoDeAudio b) { doMicrofone.receber(b); });
        computador.iniciar([&](BlocoDeAudio b) { doComputador.receber(b); });
        QVERIFY(doMicrofone.esperarTom(440));
        QVERIFY(doComputador.esperarTom(1000));
        QCOMPARE(threadsChamadas("taveloapp.captura"), 1);
        QCOMPARE(threadsChamadas("taveloapp.microfone") + threadsChamadas("taveloapp.computador"), 0);
        QCOMPARE(conexoesDasCapturas(), 1);
        QCOMPARE(fluxosDoComputador(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(clientesDosFluxos().size(), 1, 3000);  // os dois fluxos, um cliente

        // Sem o microfone, o computador segue entregando na mesma conexão.
        microfone.parar();
        QVERIFY(!microfone.disponivel());
        const long blocosDoMicrofone = doMicrofone.blocos();
        doComputador.limpar();
        QVERIFY(doComputador.esperarTom(1000));
        QVERIFY(computador.disponivel());
        QCOMPARE(doMicrofone.blocos(), blocosDoMicrofone);
        QCOMPARE(threadsChamadas("taveloapp.captura"), 1);
        QCOMPARE(conexoesDasCapturas(), 1);

        // O microfone volta na conexão que já está pronta.
        doMicrofone.limpar();
        microfone.iniciar([&](BlocoDeAudio b) { doMicrofone.receber(b); });
        QVERIFY(doMicrofone.esperarTom(440));
        QTRY_VERIFY_WITH_TIMEOUT(microfone.disponivel(), 3000);
        QCOMPARE(conexoesDasCapturas(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(clientesDosFluxos().size(), 1, 3000);

        // Sem o computador, o microfone segue.
        computador.parar();
        const long blocosDoComputador = doComputador.blocos();
        doMicrofone.limpar();
        QVERIFY(doMicrofone.esperarTom(440));
        QVERIFY(microfone.disponivel());
        QCOMPARE(doComputador.blocos(), blocosDoComputador);
        QCOMPARE(fluxosDoComputador(), 0);

        // A última que para leva a conexão e a thread.
        microfone.parar();
        // A thread já terminou quando parar() volta; o sistema a tira da lista um instante depois.
        QTRY_COMPARE_WITH_TIMEOUT(threadsChamadas("taveloapp.captura"), 0, 1000);
        QTRY_COMPARE_WITH_TIMEOUT(conexoesDasCapturas(), 0, 3000);
        QCOMPARE(clientesDosFluxos().size(), 0);
    }

    // O servidor reinicia com as duas gravando: a conexão dividida volta sozinha, as duas se
    // montam de novo nela e seguem os padrões de depois.
    void reiniciarOServidorReligaAsDuas() {
        if (!podeReiniciar()) QSKIP("Sem TAVELO_SOM_REINICIAR: o servidor de teste do CI não está no ar.");
        Coletor doMicrofone;
        Coletor doComputador;
        CapturaDoMicrofone microfone;
        CapturaDoComputador computador;
        microfone.iniciar([&](BlocoDeAudio b) { doMicrofone.receber(b); });
        computador.iniciar([&](BlocoDeAudio b) { doComputador.receber(b); });
        {
            Tom voz(QStringLiteral("tavelo_voz"), 440);
            Tom reuniao(QStringLiteral("tavelo_saida"), 1000);
            QVERIFY(doMicrofone.esperarTom(440));
            QVERIFY(doComputador.esperarTom(1000));
        }
        QVERIFY(reiniciar());
        restaurar();
        {
            Tom voz(QStringLiteral("tavelo_voz"), 440);
            Tom reuniao(QStringLiteral("tavelo_saida"), 1000);
            const int prazo = CapturaDoComputador::intervaloDeReligarMs * 2 + 2000;
            QVERIFY2(doMicrofone.esperarTom(440, prazo), qPrintable(QString::number(doMicrofone.frequencia())));
            QVERIFY2(doComputador.esperarTom(1000, prazo), qPrintable(QString::number(doComputador.frequencia())));
            QTRY_VERIFY_WITH_TIMEOUT(microfone.disponivel() && computador.disponivel(), 5000);
        }
        QCOMPARE(threadsChamadas("taveloapp.captura"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(conexoesDasCapturas(), 1, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(clientesDosFluxos().size(), 1, 3000);
        // A inscrição da conexão nova vale para as duas.
        const int voz2 = carregar({"module-null-sink", "sink_name=tavelo_voz2"});
        QVERIFY(voz2 >= 0);
        modulos_ << voz2;
        const int microfone2 = carregar({"module-remap-source", "source_name=tavelo_microfone2", "master=tavelo_voz2.monitor"});
        QVERIFY(microfone2 >= 0);
        modulos_.prepend(microfone2);
        const int saida2 = carregar({"module-null-sink", "sink_name=tavelo_saida2"});
        QVERIFY(saida2 >= 0);
        modulos_ << saida2;
        Tom voz2Tom(QStringLiteral("tavelo_voz2"), 660);
        Tom saida2Tom(QStringLiteral("tavelo_saida2"), 700);
        QVERIFY(trocarPadrao("set-default-source", QStringLiteral("tavelo_microfone2")));
        QVERIFY(trocarPadrao("set-default-sink", QStringLiteral("tavelo_saida2")));
        QVERIFY2(doMicrofone.esperarTom(660, depoisDaTroca), qPrintable(QString::number(doMicrofone.frequencia())));
        QVERIFY2(doComputador.esperarTom(700, depoisDaTroca), qPrintable(QString::number(doComputador.frequencia())));
        microfone.parar();
        computador.parar();
        QTRY_COMPARE_WITH_TIMEOUT(conexoesDasCapturas(), 0, 3000);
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
        // No PipeWire o sink volta em passos (o sink, depois a escolha do padrão), e cada aviso
        // refaz a tentativa: a que acha o padrão pode ser a seguinte, um intervalo depois do último.
        QTRY_VERIFY_WITH_TIMEOUT(computador.disponivel(), 2 * CapturaDoComputador::intervaloDeReligarMs + 3000);
        qInfo("voltou %lld ms depois do sink", static_cast<long long>(relogio.elapsed()));
        // A fonte pode voltar primeiro num sink que foi padrão por um instante; no PipeWire o
        // aviso da troca seguinte às vezes não chega, e a conferência a cada
        // intervaloDeReligarMs acha o padrão certo.
        QVERIFY(coletor.esperarTom(1000, CapturaDoComputador::intervaloDeReligarMs + 3000));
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

/*
 * Tests MicrofoneEmUso, which reports the meeting apps that are recording from the microphone.
 * Table tests call appsDe directly with hand-built Fluxo records and pass 1 as this process's id.
 * They cover name matching and the filters for paused streams, monitor streams, level meters and
 * this process's own streams. The other tests need a running sound server and skip without one.
 * They open real recording streams that claim another identity, then poll appsDeReuniao until it
 * agrees. The Observador tests check four things: ligar runs the callback once right away; later
 * callbacks run on the main thread and already see the new snapshot; the probe and observer share
 * one server connection; and desligar silences everything, including notices already queued.
 */
#include "MicrofoneEmUso.h"
#include "gravacao/CapturaDoMicrofone.h"
#include "gravacao/ConexaoDoPulse.h"

#include "ServidorDeSomDeTeste.h"

#include <QElapsedTimer>
#include <QTest>

using namespace servidor_de_som;

Q_DECLARE_METATYPE(QList<MicrofoneEmUso::Fluxo>)

namespace {

// Builds a stream with only a binary name and a pid. The default pid 100 differs from the
// own-process id 1 passed to appsDe, so the stream counts unless another field filters it out.
MicrofoneEmUso::Fluxo binario(const QString& b, qint64 pid = 100) {
    MicrofoneEmUso::Fluxo f;
    f.binario = b;
    f.pid = pid;
    return f;
}

// Clientes deste processo no servidor com esse papel.
int clientesComPapel(const QString& papel) {
    int n = 0;
    // Splits the pactl client listing on "Client #" so that each chunk holds one client. It then
    // counts the chunks whose properties carry both this process's pid and the given role, so
    // clients from other processes are never counted.
    for (const QString& bloco : pactl({"list", "clients"}).saida.split(QStringLiteral("Client #")))
        if (bloco.contains(QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid()))
            && bloco.contains(QStringLiteral("tavelo.papel = \"%1\"").arg(papel)))
            ++n;
    return n;
}

bool esperarApps(const QStringList& esperado, int ms = 3000) {
    // Polls for up to ms milliseconds because stream changes reach the probe's snapshot
    // asynchronously.
    return QTest::qWaitFor([&] { return MicrofoneEmUso::appsDeReuniao() == esperado; }, ms);
}

// Um fluxo de gravação aberto por este processo, mas que se apresenta como o zoom de outro
// processo (pid 1); com `pico`, é um medidor de nível como o do pavucontrol (25 Hz, detecção de pico).
class FluxoDoZoom {
public:
    explicit FluxoDoZoom(bool pico) {
        // The override applies only while this connection is made. It is unset right after, so
        // later connections from this process report their own identity.
        qputenv("PULSE_PROP_OVERRIDE", "application.process.binary=zoom application.process.id=1");
        const bool conectou = conexao_.conectar();
        qunsetenv("PULSE_PROP_OVERRIDE");
        // If the connection fails, no stream is created.
        if (!conectou) return;
        ConexaoDoPulse::Trava trava(conexao_);
        // The meter mode uses 25 Hz; the voice mode uses 16000 Hz. Both are mono float.
        const pa_sample_spec formato{PA_SAMPLE_FLOAT32LE, pico ? 25u : 16000u, 1};
        fluxo_ = pa_stream_new(conexao_.contexto(), pico ? "Medidor" : "Voz", &formato, nullptr);
        // The read callback keeps peeking and dropping fragments so the record stream never backs
        // up and stays active on the server.
        pa_stream_set_read_callback(
            fluxo_,
            [](pa_stream* s, std::size_t, void*) {
                const void* dados = nullptr;
                std::size_t bytes = 0;
                while (pa_stream_peek(s, &dados, &bytes) == 0 && bytes > 0) pa_stream_drop(s);
            },
            nullptr);
        // PA_STREAM_PEAK_DETECT is the only flag that separates the meter from the voice stream,
        // which is the difference medidorDeNivelNaoConta tests.
        const auto opcoes = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | (pico ? PA_STREAM_PEAK_DETECT : 0));
        pa_stream_connect_record(fluxo_, nullptr, nullptr, opcoes);
    }
    ~FluxoDoZoom() {
        // The stream is released while holding the same connection lock used to create it.
        ConexaoDoPulse::Trava trava(conexao_);
        ConexaoDoPulse::soltarFluxo(fluxo_);
    }

private:
    // conexao_ is declared before fluxo_, so it is built before the constructor body uses it and
    // destroyed after the destructor releases the stream.
    ConexaoDoPulse conexao_{"teste.zoom", "zoom"};
    pa_stream* fluxo_ = nullptr;
};

}  // namespace

class TesteMicrofoneEmUso : public QObject {
    Q_OBJECT
private slots:
    void identificador_data() {
        QTest::addColumn<QString>("identidade");
        QTest::addColumn<QString>("nome");  // vazio = não é app de reunião
        QTest::newRow("zoom") << "zoom" << "Zoom";
        QTest::newRow("zoom flatpak") << "us.zoom.Zoom" << "Zoom";
        QTest::newRow("teams-for-linux") << "teams-for-linux" << "Microsoft Teams";
        QTest::newRow("teams") << "teams" << "Microsoft Teams";
        QTest::newRow("teams flatpak") << "com.github.IsmaelMartinez.teams_for_linux" << "Microsoft Teams";
        QTest::newRow("chrome") << "chrome" << "Google Chrome";
        QTest::newRow("google-chrome") << "google-chrome" << "Google Chrome";
        QTest::newRow("chrome flatpak") << "com.google.Chrome" << "Google Chrome";
        QTest::newRow("firefox") << "firefox" << "Firefox";
        QTest::newRow("firefox-esr") << "firefox-esr" << "Firefox";
        QTest::newRow("firefox flatpak") << "org.mozilla.firefox" << "Firefox";
        QTest::newRow("firefox-bin") << "firefox-bin" << "Firefox";
        QTest::newRow("chromium") << "chromium" << "Chromium";
        QTest::newRow("chromium-browser") << "chromium-browser" << "Chromium";
        QTest::newRow("chromium flatpak") << "org.chromium.Chromium" << "Chromium";
        QTest::newRow("edge") << "msedge" << "Microsoft Edge";
        QTest::newRow("edge flatpak") << "com.microsoft.Edge" << "Microsoft Edge";
        QTest::newRow("brave") << "brave" << "Brave";
        QTest::newRow("brave flatpak") << "com.brave.Browser" << "Brave";
        QTest::newRow("slack") << "slack" << "Slack";
        QTest::newRow("slack flatpak") << "com.slack.Slack" << "Slack";
        QTest::newRow("discord") << "Discord" << "Discord";
        QTest::newRow("discord flatpak") << "com.discordapp.Discord" << "Discord";
        // The first row's identity with a capital first letter gets no name, so identities are
        // compared with their case.
        QTest::newRow("outra caixa") << "Zoom" << "";
        QTest::newRow("gravador comum") << "parec" << "";
        QTest::newRow("vazio") << "" << "";
    }
    void identificador() {
        QFETCH(QString, identidade);
        QFETCH(QString, nome);
        QList<MicrofoneEmUso::Fluxo> fluxos{binario(identidade)};
        // value(0) gives an empty string when appsDe finds nothing, which is what an empty
        // expected name checks.
        QCOMPARE(MicrofoneEmUso::appsDe(fluxos, 1).value(0), nome);
    }

    void filtro_data() {
        QTest::addColumn<QList<MicrofoneEmUso::Fluxo>>("fluxos");
        QTest::addColumn<QStringList>("esperado");
        MicrofoneEmUso::Fluxo pausado = binario("zoom");
        pausado.pausado = true;
        MicrofoneEmUso::Fluxo monitor = binario("zoom");
        monitor.deMonitor = true;
        MicrofoneEmUso::Fluxo medidor = binario("zoom");
        medidor.medidor = true;
        // Its pid 1 equals the own-process id that filtro passes to appsDe.
        MicrofoneEmUso::Fluxo proprio = binario("zoom", 1);
        MicrofoneEmUso::Fluxo semPid = binario("zoom");
        // A stream with no pid is not taken as this process's own, so it still counts.
        semPid.pid.reset();
        MicrofoneEmUso::Fluxo portal = binario("bwrap");
        // The portal's app id gives the name even though the binary itself is unknown.
        portal.appIdDoPortal = "us.zoom.Zoom";
        MicrofoneEmUso::Fluxo appId = binario("electron");
        appId.appId = "com.slack.Slack";
        // Here the binary is empty and only the app id identifies the stream.
        MicrofoneEmUso::Fluxo catalogo = binario("");
        catalogo.appId = "com.google.Chrome";
        QTest::newRow("pausado não conta") << QList{pausado} << QStringList{};
        QTest::newRow("monitor não conta") << QList{monitor} << QStringList{};
        QTest::newRow("medidor não conta") << QList{medidor} << QStringList{};
        QTest::newRow("este processo não conta") << QList{proprio} << QStringList{};
        QTest::newRow("sem pid conta") << QList{semPid} << QStringList{"Zoom"};
        QTest::newRow("id do portal") << QList{portal} << QStringList{"Zoom"};
        QTest::newRow("application.id antes do binário") << QList{appId} << QStringList{"Slack"};
        // Two binaries that map to the same name give that name once. The next row shows that
        // names keep the order of their first stream.
        QTest::newRow("dois chrome e um firefox")
            << QList{binario("chrome"), binario("google-chrome"), binario("firefox")} << QStringList{"Google Chrome", "Firefox"};
        QTest::newRow("ordem dos fluxos") << QList{binario("slack"), binario("zoom"), binario("slack")}
                                          << QStringList{"Slack", "Zoom"};
        QTest::newRow("desconhecidos e conhecidos") << QList{binario("parec"), catalogo} << QStringList{"Google Chrome"};
    }
    void filtro() {
        QFETCH(QList<MicrofoneEmUso::Fluxo>, fluxos);
        QFETCH(QStringList, esperado);
        QCOMPARE(MicrofoneEmUso::appsDe(fluxos, 1), esperado);
    }

    void semNadaGravandoNaoHaApps() {
        PULAR_SEM_SERVIDOR_DE_SOM();
        restaurar();
        QCOMPARE(MicrofoneEmUso::appsDeReuniao(), QStringList{});
    }

    void zoomFalsoNoMicrofone() {
        PULAR_SEM_SERVIDOR_DE_SOM();
        {
            // Leaving this block destroys the fake recorder, and the list must then empty again.
            GravadorFalso zoom(QStringLiteral("application.process.binary=zoom"));
            QVERIFY(esperarApps({"Zoom"}));
        }
        QVERIFY(esperarApps({}));
    }

    void doisChromeEUmFirefoxNaOrdem() {
        PULAR_SEM_SERVIDOR_DE_SOM();
        GravadorFalso chrome1(QStringLiteral("application.process.binary=chrome"));
        QVERIFY(esperarApps({"Google Chrome"}));
        GravadorFalso chrome2(QStringLiteral("application.process.binary=chrome"));
        GravadorFalso firefox(QStringLiteral("application.id=org.mozilla.firefox"));
        QVERIFY(esperarApps({"Google Chrome", "Firefox"}));
    }

    void gravadorDeMonitorEEsteProcessoNaoContam() {
        PULAR_SEM_SERVIDOR_DE_SOM();
        // The second argument records from a monitor source. This recorder claims a known binary
        // but must not count.
        GravadorFalso monitor(QStringLiteral("application.process.binary=zoom"), QStringLiteral("tavelo_saida.monitor"));
        // Este processo grava o microfone dizendo ser o zoom.
        qputenv("PULSE_PROP_OVERRIDE", "application.process.binary=zoom");
        CapturaDoMicrofone microfone;
        microfone.iniciar([](BlocoDeAudio) {});
        qunsetenv("PULSE_PROP_OVERRIDE");
        QTRY_VERIFY_WITH_TIMEOUT(microfone.disponivel(), 3000);
        // The 300 ms wait gives the probe time to see the capture before the empty list is
        // checked.
        QTest::qWait(300);
        QCOMPARE(MicrofoneEmUso::appsDeReuniao(), QStringList{});
        // Prova de que a sonda vê os fluxos: um zoom de verdade conta.
        GravadorFalso zoom(QStringLiteral("application.process.binary=zoom"));
        QVERIFY(esperarApps({"Zoom"}));
        microfone.parar();
    }

    // Um medidor de nível nunca conta: no PulseAudio ele vem com o método "peaks", no
    // PipeWire com resample.peaks/stream.monitor. O mesmo fluxo sem detecção de pico conta.
    void medidorDeNivelNaoConta_data() {
        QTest::addColumn<bool>("pico");
        QTest::addColumn<QStringList>("esperado");
        QTest::newRow("gravação") << false << QStringList{"Zoom"};
        QTest::newRow("medidor") << true << QStringList{};
    }
    void medidorDeNivelNaoConta() {
        PULAR_SEM_SERVIDOR_DE_SOM();
        QFETCH(bool, pico);
        QFETCH(QStringList, esperado);
        FluxoDoZoom fluxo(pico);
        // The first wait lets the stream connect. After the list matches, the second wait and
        // check catch a meter that might be reported late.
        QTest::qWait(500);
        QVERIFY(esperarApps(esperado));
        QTest::qWait(300);
        QCOMPARE(MicrofoneEmUso::appsDeReuniao(), esperado);
    }

    // Com o servidor parado (SIGSTOP), a sonda responde na hora com o último retrato.
    void sondaNaoEsperaOServidorParado() {
        PULAR_SEM_SERVIDOR_DE_SOM();
        // Stopping the server needs its pid, which comes from the file named by this variable.
        if (!ServidorParado::possivel()) QSKIP("Sem TAVELO_SOM_PID_ARQUIVO: o servidor de teste do CI não está no ar.");
        GravadorFalso zoom(QStringLiteral("application.process.binary=zoom"));
        QVERIFY(esperarApps({"Zoom"}));
        {
            ServidorParado parado;
            QElapsedTimer relogio;
            relogio.start();
            for (int i = 0; i < 4; ++i) {
                QCOMPARE(MicrofoneEmUso::appsDeReuniao(), QStringList{"Zoom"});
                QTest::qWait(250);
            }
            // Quatro sondas e as esperas entre elas; uma sonda presa passaria disso.
            QVERIFY2(relogio.elapsed() < 2000, qPrintable(QString::number(relogio.elapsed())));
            MicrofoneEmUso::Observador observador;
            relogio.restart();
            // ligar and desligar must also return quickly while the server is stopped, not only
            // the probe.
            observador.ligar([] {});
            observador.desligar();
            QVERIFY2(relogio.elapsed() < 1000, qPrintable(QString::number(relogio.elapsed())));
        }
        // After the block the server runs again. The test waits for it before expecting the
        // snapshot to catch up.
        QVERIFY(esperarServidor());
        QVERIFY(esperarApps({"Zoom"}));
    }

    void observadorAvisaNaThreadPrincipalComORetratoEmDia() {
        PULAR_SEM_SERVIDOR_DE_SOM();
        int chamadas = 0;
        bool naPrincipal = true;
        QStringList vistos;
        MicrofoneEmUso::Observador observador;
        observador.ligar([&] {
            ++chamadas;
            naPrincipal = naPrincipal && QThread::currentThread() == QCoreApplication::instance()->thread();
            vistos = MicrofoneEmUso::appsDeReuniao();
        });
        QCOMPARE(chamadas, 1);  // uma vez, logo ao ligar
        QTest::qWait(300);
        // The counter is reset to the single call from ligar, so any count above 1 below comes
        // from the recorder's change.
        chamadas = 1;
        QElapsedTimer relogio;
        relogio.start();
        GravadorFalso zoom(QStringLiteral("application.process.binary=zoom"));
        // O aviso chega depois de o retrato ver o app: quem o atende já o encontra.
        QTRY_VERIFY_WITH_TIMEOUT(vistos == QStringList{"Zoom"}, 3000);
        // Logs the latency for information only; it is not checked.
        qInfo("aviso com o zoom no retrato %lld ms depois de o app falso começar", static_cast<long long>(relogio.elapsed()));
        QVERIFY(chamadas > 1);
        QVERIFY(naPrincipal);
        observador.desligar();
    }

    void ligarDuasVezesDeixaUmaInscricaoEDesligarCala() {
        PULAR_SEM_SERVIDOR_DE_SOM();
        int chamadas = 0;
        MicrofoneEmUso::Observador observador;
        observador.ligar([&] { ++chamadas; });
        observador.ligar([&] { ++chamadas; });
        QCOMPARE(chamadas, 2);  // uma por ligar
        // A sonda e o observador dividem uma conexão só com o servidor.
        QTRY_COMPARE(clientesComPapel("sonda"), 1);
        // No separate observer client exists, which proves the shared connection.
        QCOMPARE(clientesComPapel("observador"), 0);
        {
            GravadorFalso zoom(QStringLiteral("application.process.binary=zoom"));
            QVERIFY(esperarApps({"Zoom"}));
            // Calls beyond the two made by ligar show that the change was reported.
            QTRY_VERIFY(chamadas > 2);
        }
        QVERIFY(esperarApps({}));
        observador.desligar();
        const int antes = chamadas;
        // A change after desligar must bring no calls during the 300 ms that follow.
        GravadorFalso zoom(QStringLiteral("application.process.binary=zoom"));
        QVERIFY(esperarApps({"Zoom"}));
        QTest::qWait(300);
        QCOMPARE(chamadas, antes);
    }

    void desligarDescartaAvisosACaminho() {
        PULAR_SEM_SERVIDOR_DE_SOM();
        int chamadas = 0;
        MicrofoneEmUso::Observador observador;
        observador.ligar([&] { ++chamadas; });
        {
            GravadorFalso zoom(QStringLiteral("application.process.binary=zoom"));
            // Espera o aviso estar na fila da thread principal sem processá-la.
            QVERIFY(esperarApps({"Zoom"}));
        }
        // msleep blocks the main thread without running events, so notices about the recorder
        // leaving stay queued. desligar must drop them before qWait runs the event loop.
        QThread::msleep(200);
        observador.desligar();
        const int antes = chamadas;
        QTest::qWait(300);
        QCOMPARE(chamadas, antes);
    }
};

QTEST_GUILESS_MAIN(TesteMicrofoneEmUso)
#include "teste_microfone_em_uso.moc"

// As fontes reais alimentam o gravador real: o microfone (fonte padrão do servidor de som)
// e o áudio do computador (monitor do sink padrão) viram os canais 1 e 2 do .m4a guardado.

#include "gravacao/CapturaDoComputador.h"
#include "DecodificarAudio.h"
#include "ServidorDeSomDeTeste.h"
#include "gravacao/CapturaDoMicrofone.h"
#include "gravacao/Gravador.h"
#include "guarda/Cofre.h"
#include "guarda/Guarda.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace servidor_de_som;

class TesteCapturaComGravador : public QObject {
    Q_OBJECT
private slots:
    void init() {
        PULAR_SEM_SERVIDOR_DE_SOM();
        restaurar();
    }

    void cleanup() {
        if (disponivel()) restaurar();
    }

    void asFontesReaisAlimentamOGravadorReal() {
        QTemporaryDir pasta;
        Tom voz(QStringLiteral("tavelo_voz"), 440);          // chega ao microfone padrão
        Tom reuniao(QStringLiteral("tavelo_saida"), 1000);   // toca na saída padrão
        std::shared_ptr<CapturaDoMicrofone> microfone;
        std::shared_ptr<CapturaDoComputador> computador;
        Gravador gravador(
            Guarda(pasta.path() + QStringLiteral("/Gravacoes")), [] { return Cofre(QByteArray(32, '\x2a')); },
            [&]() -> std::shared_ptr<FonteDeAudio> { return microfone = std::make_shared<CapturaDoMicrofone>(); },
            [&]() -> std::shared_ptr<FonteDeAudio> { return computador = std::make_shared<CapturaDoComputador>(); });
        gravador.autorizado = [] { return true; };

        QElapsedTimer relogio;
        relogio.start();
        QCoro::waitFor(gravador.gravar(QStringLiteral("Zoom")));
        qInfo("gravar() levou %lld ms", static_cast<long long>(relogio.elapsed()));
        QVERIFY(gravador.gravando());
        QVERIFY2(!gravador.alerta(), qPrintable(gravador.textoDoAlerta()));
        QVERIFY(microfone && computador);
        QTRY_VERIFY_WITH_TIMEOUT(microfone->disponivel(), 3000);
        QVERIFY(computador->disponivel());
        QTest::qWait(5000);
        gravador.parar();
        QCoro::waitFor(gravador.guardado());
        QVERIFY2(!gravador.alerta(), qPrintable(gravador.textoDoAlerta()));
        QCOMPARE(gravador.gravacoes().size(), 1);

        const auto audio = decodificarAudio(gravador.abrir(gravador.gravacoes().first()));
        QVERIFY2(audio.erro.isEmpty(), qPrintable(audio.erro));
        QCOMPARE(audio.codec, QStringLiteral("aac"));
        QCOMPARE(audio.taxa, 16000);
        QCOMPARE(audio.canais, 2);
        qInfo("%.3f s gravados em 5 s de relógio", audio.duracao);
        QVERIFY2(audio.duracao >= 2.0, qPrintable(QString::number(audio.duracao)));
        // Do meio da gravação, longe das bordas.
        const std::size_t meio = audio.quadros() / 2;
        const double canal1 = frequenciaDominante(audio.amostras[0], audio.taxa, meio - 8192, 16384);
        const double canal2 = frequenciaDominante(audio.amostras[1], audio.taxa, meio - 8192, 16384);
        QVERIFY2(std::abs(canal1 - 440) < 10, qPrintable(QString::number(canal1)));
        QVERIFY2(std::abs(canal2 - 1000) < 10, qPrintable(QString::number(canal2)));
    }

    // Sem entrada de verdade, o servidor põe o monitor da saída como fonte padrão: o
    // computador nunca é gravado como microfone; o canal 1 fica em silêncio e o alerta aparece.
    void monitorComoFontePadraoNaoViraMicrofone() {
        QVERIFY(trocarPadrao("set-default-source", QStringLiteral("tavelo_saida.monitor")));
        QTemporaryDir pasta;
        Tom reuniao(QStringLiteral("tavelo_saida"), 1000);
        Gravador gravador(
            Guarda(pasta.path() + QStringLiteral("/Gravacoes")), [] { return Cofre(QByteArray(32, '\x2a')); },
            []() -> std::shared_ptr<FonteDeAudio> { return std::make_shared<CapturaDoMicrofone>(); },
            []() -> std::shared_ptr<FonteDeAudio> { return std::make_shared<CapturaDoComputador>(); });
        gravador.autorizado = [] { return true; };
        QCoro::waitFor(gravador.gravar(QStringLiteral("Zoom")));
        QVERIFY(gravador.gravando());
        QTRY_VERIFY_WITH_TIMEOUT(gravador.alerta() == std::optional(Alerta::gravandoSemMicrofone()), 3000);
        QTest::qWait(3000);
        QCOMPARE(gravador.alerta(), std::optional(Alerta::gravandoSemMicrofone()));
        gravador.parar();
        QCoro::waitFor(gravador.guardado());
        const auto audio = decodificarAudio(gravador.abrir(gravador.gravacoes().first()));
        QVERIFY2(audio.erro.isEmpty(), qPrintable(audio.erro));
        const std::size_t meio = audio.quadros() / 2;
        const double canal2 = frequenciaDominante(audio.amostras[1], audio.taxa, meio - 8192, 16384);
        QVERIFY2(std::abs(canal2 - 1000) < 10, qPrintable(QString::number(canal2)));
        // O canal 1 não tem o som do computador: energia desprezível perto da do canal 2.
        auto energia = [](const std::vector<float>& canal) {
            double soma = 0;
            for (const float v : canal) soma += static_cast<double>(v) * v;
            return soma / static_cast<double>(std::max<std::size_t>(canal.size(), 1));
        };
        const double canal1 = energia(audio.amostras[0]);
        QVERIFY2(canal1 < energia(audio.amostras[1]) * 1e-3, qPrintable(QString::number(canal1)));
    }

    // O servidor para (SIGSTOP) no meio da gravação: a thread principal segue livre, as
    // fontes ficam indisponíveis (com o alerta) e voltam sozinhas quando ele continua; a
    // gravação guarda o som de antes e de depois.
    void servidorParadoNoMeioDaGravacao() {
        if (!ServidorParado::possivel()) QSKIP("Sem TAVELO_SOM_PID_ARQUIVO: o servidor de teste do CI não está no ar.");
        QTemporaryDir pasta;
        Tom voz(QStringLiteral("tavelo_voz"), 440);
        Tom reuniao(QStringLiteral("tavelo_saida"), 1000);
        // Os dois tons já tocando antes de gravar: o início não espera o disco e pode
        // chegar antes de os pacat se ligarem ao servidor.
        QVERIFY(QTest::qWaitFor(
            [] { return pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")}).saida.count(u'\n') >= 2; },
            5000));
        std::shared_ptr<CapturaDoMicrofone> microfone;
        std::shared_ptr<CapturaDoComputador> computador;
        Gravador gravador(
            Guarda(pasta.path() + QStringLiteral("/Gravacoes")), [] { return Cofre(QByteArray(32, '\x2a')); },
            [&]() -> std::shared_ptr<FonteDeAudio> { return microfone = std::make_shared<CapturaDoMicrofone>(); },
            [&]() -> std::shared_ptr<FonteDeAudio> { return computador = std::make_shared<CapturaDoComputador>(); });
        gravador.autorizado = [] { return true; };
        QCoro::waitFor(gravador.gravar(QStringLiteral("Zoom")));
        QTRY_VERIFY_WITH_TIMEOUT(microfone->disponivel() && computador->disponivel(), 3000);
        // As fontes se dizem disponíveis antes de o primeiro fluxo subir; com a máquina
        // carregada o microfone pode levar mais de um segundo para entregar o tom.
        QTest::qWait(3000);

        // A thread principal: o maior intervalo entre voltas do laço enquanto o servidor está parado.
        qint64 maiorIntervalo = 0;
        QElapsedTimer volta;
        QTimer batida;
        batida.setTimerType(Qt::PreciseTimer);
        QObject::connect(&batida, &QTimer::timeout, [&] {
            maiorIntervalo = std::max(maiorIntervalo, volta.restart());
        });
        {
            ServidorParado parado;
            volta.start();
            batida.start(20);
            QTRY_VERIFY_WITH_TIMEOUT(!microfone->disponivel() && !computador->disponivel(),
                                     CapturaDoMicrofone::silencioMaximoMs + 3000);
            QTRY_VERIFY_WITH_TIMEOUT(gravador.alerta().has_value(), 2000);
            batida.stop();
        }
        qInfo("maior intervalo da thread principal com o servidor parado: %lld ms", static_cast<long long>(maiorIntervalo));
        QVERIFY2(maiorIntervalo < 1000, qPrintable(QString::number(maiorIntervalo)));
        QVERIFY(esperarServidor());
        QTRY_VERIFY_WITH_TIMEOUT(microfone->disponivel() && computador->disponivel(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!gravador.alerta().has_value(), 3000);
        // Ao continuar, o servidor entrega de uma vez o tempo parado (silêncio); o tom volta depois.
        QTest::qWait(3000);
        gravador.parar();
        QCoro::waitFor(gravador.guardado());
        QVERIFY2(!gravador.alerta(), qPrintable(gravador.textoDoAlerta()));
        const auto audio = decodificarAudio(gravador.abrir(gravador.gravacoes().first()));
        QVERIFY2(audio.erro.isEmpty(), qPrintable(audio.erro));
        // Antes da parada (nos primeiros 5 s do arquivo; as fontes podem ficar prontas um
        // pouco depois do começo) e no fim (depois dela), os dois tons.
        auto tons = [&](std::size_t inicio) {
            const double canal1 = frequenciaDominante(audio.amostras[0], audio.taxa, inicio, 8000);
            const double canal2 = frequenciaDominante(audio.amostras[1], audio.taxa, inicio, 8000);
            qInfo("%.2f s: %.0f Hz e %.0f Hz", static_cast<double>(inicio) / audio.taxa, canal1, canal2);
            return std::abs(canal1 - 440) < 10 && std::abs(canal2 - 1000) < 10;
        };
        bool antes = false;
        for (std::size_t inicio = 0; !antes && inicio + 8000 <= std::min<std::size_t>(audio.quadros(), 80000); inicio += 4000)
            antes = tons(inicio);
        QVERIFY(antes);
        QVERIFY(audio.quadros() > 24000);
        QVERIFY(tons(audio.quadros() - 16000 - 4000));
    }
};

QTEST_GUILESS_MAIN(TesteCapturaComGravador)
#include "teste_captura_com_gravador.moc"

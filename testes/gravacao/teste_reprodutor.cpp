// Reprodutor no servidor de som real: toca num null sink próprio e grava o monitor dele.

#include "DecodificarAudio.h"
#include "ServidorDeSomDeTeste.h"
#include "TonsGravados.h"
#include "gravacao/Reprodutor.h"
#include "guarda/FalhaDeGravacao.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace servidor_de_som;

namespace {

// initTestCase torna este sink o padrão, e Monitor grava a fonte .monitor dele.
const QString sink = QStringLiteral("tavelo_ouvir");
// Taxa do monitor gravado e unidade dos tamanhos de áudio dos testes: 3 * taxa são 3 s, ou 48000
// quadros.
constexpr int taxa = 16000;

// Grava o monitor do sink de teste (estéreo, 16 kHz) enquanto vive.
class Monitor {
public:
    // Inicia o parec, que escreve float32 estéreo entrelaçado a 16 kHz na saída padrão.
    // waitForStarted só espera o processo subir, não o áudio começar a fluir, por isso os testes
    // esperam 200 ms depois de criar um Monitor.
    Monitor() {
        processo_.start(QStringLiteral("parec"),
                        {QStringLiteral("--device=") + sink + QStringLiteral(".monitor"), QStringLiteral("--raw"),
                         QStringLiteral("--format=float32le"), QStringLiteral("--rate=16000"), QStringLiteral("--channels=2"),
                         QStringLiteral("--latency-msec=50")});
        processo_.waitForStarted();
    }
    // O destrutor encerra o parec, então nenhum processo sobrevive ao seu teste.
    ~Monitor() { parar(); }

    // Espera o monitor ter captado `segundos` de áudio: numa máquina ocupada o parec demora a subir.
    bool esperarCaptar(double segundos, int prazoMs = 20000) {
        // Alvo em bytes: cada segundo são 16000 quadros de 2 floats, então 1,0 s dá 128000 bytes.
        const qint64 alvo = qint64(segundos * 16000) * qint64(2 * sizeof(float));
        QElapsedTimer relogio;
        relogio.start();
        // Para ao juntar dados suficientes, ao esgotar o prazo ou quando o parec sai, lendo em
        // esperas de 100 ms.
        while (dados_.size() < alvo && relogio.elapsed() < prazoMs && processo_.state() == QProcess::Running) {
            processo_.waitForReadyRead(100);
            dados_ += processo_.readAllStandardOutput();
        }
        return dados_.size() >= alvo;
    }

    // Para de gravar e devolve os dois lados.
    std::array<std::vector<float>, 2> parar() {
        // Só encerra um processo em execução. Uma segunda chamada, como a do destrutor depois de
        // um parar explícito, apenas separa de novo os dados já guardados.
        if (processo_.state() != QProcess::NotRunning) {
            processo_.terminate();
            processo_.waitForFinished(5000);
            dados_ += processo_.readAllStandardOutput();
        }
        std::array<std::vector<float>, 2> lados;
        const auto* a = reinterpret_cast<const float*>(dados_.constData());
        // A divisão inteira descarta um quadro final incompleto, então a[2*i+1] fica dentro do
        // buffer.
        const qsizetype quadros = dados_.size() / qsizetype(2 * sizeof(float));
        for (qsizetype i = 0; i < quadros; ++i) {
            lados[0].push_back(a[2 * i]);
            lados[1].push_back(a[2 * i + 1]);
        }
        return lados;
    }

private:
    QProcess processo_;
    QByteArray dados_;
};

// Trecho com som: do primeiro ao último quadro acima de 0,05 num dos lados.
std::pair<std::size_t, std::size_t> trechoComSom(const std::array<std::vector<float>, 2>& lados) {
    // de começa depois do fim e ate em 0. Sem nenhum quadro acima de 0,05, max(de, ate) devolve
    // {tamanho, tamanho}, um trecho vazio.
    std::size_t de = lados[0].size(), ate = 0;
    for (std::size_t i = 0; i < lados[0].size(); ++i) {
        if (std::max(std::abs(lados[0][i]), std::abs(lados[1][i])) > 0.05f) {
            de = std::min(de, i);
            ate = i + 1;
        }
    }
    return {de, std::max(de, ate)};
}

// Frequência de cada lado no meio do trecho com som.
std::array<double, 2> tonsNoMeio(const std::array<std::vector<float>, 2>& lados) {
    const auto [de, ate] = trechoComSom(lados);
    // Exige pelo menos 8192 quadros com som (0,512 s a 16 kHz). Com menos, os dois tons dão 0, que
    // perto recusa para qualquer valor esperado positivo.
    if (ate - de < 8192) return {0, 0};
    // Centra uma janela de 8192 quadros. Por exemplo, de=1000 e ate=49000 dão inicio =
    // 1000+24000-4096 = 20904.
    const std::size_t inicio = de + (ate - de) / 2 - 4096;
    return {frequenciaDominante(lados[0], taxa, inicio, 8192), frequenciaDominante(lados[1], taxa, inicio, 8192)};
}

// A tolerância é de 3% do valor esperado: ±13,2 Hz em 440 e ±30 Hz em 1000.
bool perto(double f, double esperado) { return std::abs(f - esperado) < esperado * 0.03; }

}  // namespace

class TesteReprodutor : public QObject {
    Q_OBJECT

    int modulo_ = -1;

private slots:
    void initTestCase() {
        PULAR_SEM_SERVIDOR_DE_SOM();
        modulo_ = carregar({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + sink,
                            QStringLiteral("rate=48000"), QStringLiteral("channels=2"),
                            QStringLiteral("sink_properties=device.description=Ouvir_do_Tavelo")});
        QVERIFY(modulo_ >= 0);
        QTRY_VERIFY(existe("sinks", sink));
        // No PipeWire, o WirePlumber leva um instante para ver o sink novo e aceitá-lo como padrão.
        QVERIFY(QTest::qWaitFor(
            [] {
                // set-default-sink é repetido dentro de qWaitFor até o padrão informado bater, por
                // até 5 s.
                pactl({QStringLiteral("set-default-sink"), sink});
                return padrao("Default Sink") == sink;
            },
            5000));
    }
    void cleanupTestCase() {
        descarregar(modulo_);
        restaurar();
    }

    // O m4a carrega 440 Hz e 1000 Hz. Esperado: ambos os deixa à esquerda e à direita, microfone
    // põe 440 Hz nos dois lados e computador põe 1000 Hz nos dois.
    void cadaCanal_data() {
        QTest::addColumn<Canal>("canal");
        QTest::addColumn<double>("esquerda");
        QTest::addColumn<double>("direita");
        QTest::newRow("ambos") << Canal::ambos << 440.0 << 1000.0;
        QTest::newRow("microfone") << Canal::microfone << 440.0 << 440.0;
        QTest::newRow("computador") << Canal::computador << 1000.0 << 1000.0;
    }
    // O tom certo de cada lado, e o reprodutor para sozinho no fim.
    void cadaCanal() {
        QFETCH(Canal, canal);
        QFETCH(double, esquerda);
        QFETCH(double, direita);
        Reprodutor reprodutor;
        QSignalSpy pedacos(&reprodutor, &Reprodutor::pedacoAgendado);
        const QUuid id = QUuid::createUuid();
        Monitor monitor;
        QTest::qWait(200);
        // O monitor foi iniciado e teve 200 ms antes de tocar, para que o começo da reprodução
        // seja captado.
        QCoro::waitFor(reprodutor.tocar(id, m4aComTons(3 * taxa, 440, 1000), canal));
        QCOMPARE(reprodutor.tocando(), std::optional<QUuid>(id));
        QCOMPARE(reprodutor.canal(), canal);
        QTRY_VERIFY_WITH_TIMEOUT(!reprodutor.tocando(), 10000);
        // 300 ms a mais para o fim do áudio chegar ao monitor antes de parar.
        QTest::qWait(300);
        const auto lados = monitor.parar();
        // 3 s (48000 quadros) cabem num só pedacoAgendado, cujo primeiro argumento é a contagem de
        // quadros.
        QCOMPARE(pedacos.size(), 1);
        QCOMPARE(pedacos[0][0].toLongLong(), 3 * taxa);
        const auto [de, ate] = trechoComSom(lados);
        // Mais de 2,5 s dos 3 s precisam ter som, o que deixa alguma perda nas bordas.
        QVERIFY2(ate - de > std::size_t(2.5 * taxa), qPrintable(QString::number(double(ate - de) / taxa)));
        const auto tons = tonsNoMeio(lados);
        QVERIFY2(perto(tons[0], esquerda) && perto(tons[1], direita),
                 qPrintable(QStringLiteral("%1 Hz e %2 Hz").arg(tons[0]).arg(tons[1])));
    }

    // 25 s tocam em pedaços de 160 000, 160 000 e 80 000 quadros, até o fim.
    void vinteECincoSegundos() {
        Reprodutor reprodutor;
        QSignalSpy pedacos(&reprodutor, &Reprodutor::pedacoAgendado);
        QSignalSpy mudancas(&reprodutor, &Reprodutor::tocandoMudou);
        Monitor monitor;
        QTest::qWait(200);
        QCoro::waitFor(reprodutor.tocar(QUuid::createUuid(), m4aComTons(25 * taxa, 440, 1000), Canal::ambos));
        QVERIFY(reprodutor.tocando());
        // Logo no começo, dois pedaços na fila.
        QTRY_COMPARE(pedacos.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!reprodutor.tocando(), 40000);
        QTest::qWait(300);
        const auto lados = monitor.parar();
        QList<qint64> tamanhos;
        for (const auto& p : pedacos) tamanhos << p[0].toLongLong();
        // 25 s a 16 kHz são 400000 quadros, que se dividem em 160000 + 160000 + 80000.
        QCOMPARE(tamanhos, (QList<qint64>{160000, 160000, 80000}));
        QCOMPARE(mudancas.size(), 2);  // começou, acabou
        const auto [de, ate] = trechoComSom(lados);
        // Mais de 24,5 s dos 25 s precisam ter som.
        QVERIFY2(ate - de > std::size_t(24.5 * taxa), qPrintable(QString::number(double(ate - de) / taxa)));
        const auto tons = tonsNoMeio(lados);
        QVERIFY(perto(tons[0], 440) && perto(tons[1], 1000));
    }

    // Um segundo tocar para o primeiro na hora; o que sobrou do primeiro não para o segundo.
    void segundoTocarParaOPrimeiro() {
        Reprodutor reprodutor;
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
        // A são 12 s de 440 Hz nos dois lados. O monitor só começa depois de 1,5 s, enquanto A
        // ainda toca.
        QCoro::waitFor(reprodutor.tocar(a, m4aComTons(12 * taxa, 440, 440), Canal::ambos));
        QCOMPARE(reprodutor.tocando(), std::optional<QUuid>(a));
        QTest::qWait(1500);
        Monitor monitor;
        QTest::qWait(200);
        QCoro::waitFor(reprodutor.tocar(b, m4aComTons(3 * taxa, 1000, 1000), Canal::ambos));
        QCOMPARE(reprodutor.tocando(), std::optional<QUuid>(b));
        QTRY_VERIFY_WITH_TIMEOUT(!reprodutor.tocando(), 10000);
        QTest::qWait(1000);  // A não volta
        const auto lados = monitor.parar();
        const auto [de, ate] = trechoComSom(lados);
        // Do começo de B ao fim do som: só B, inteiro.
        std::vector<float> depois(lados[0].begin() + static_cast<std::ptrdiff_t>(de + taxa / 2), lados[0].end());
        QVERIFY(perto(frequenciaDominante(depois, taxa, 0, 8192), 1000));
        // As últimas 8192 amostras com som também precisam ser 1000 Hz, então o resto de A não
        // voltou depois de B.
        QVERIFY(perto(frequenciaDominante(lados[0], taxa, ate - 8192, 8192), 1000));
        // O limite de 4 s exclui que os cerca de 10 s restantes de A tenham tocado depois de B.
        QVERIFY2(ate - de > std::size_t(2.5 * taxa) && ate - de < std::size_t(4 * taxa),
                 qPrintable(QString::number(double(ate - de) / taxa)));
    }

    // Depois de parar, tocando é limpo na hora. Um segundo gravado após uma pausa de 300 ms
    // precisa ter pico exatamente 0.
    void pararCalaNaHora() {
        Reprodutor reprodutor;
        QCoro::waitFor(reprodutor.tocar(QUuid::createUuid(), m4aComTons(10 * taxa, 440, 1000), Canal::ambos));
        QTest::qWait(500);
        reprodutor.parar();
        QVERIFY(!reprodutor.tocando());
        QTest::qWait(300);
        Monitor monitor;
        QVERIFY(monitor.esperarCaptar(1.0));
        const auto lados = monitor.parar();
        QCOMPARE(picoDe(lados[0]), 0.0f);
    }

    // 1000 bytes 'x' não são áudio decodificável. tocar precisa lançar FalhaDeGravacao e não
    // deixar nada tocando.
    void audioQueNaoAbre() {
        Reprodutor reprodutor;
        bool lancou = false;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                co_await reprodutor.tocar(QUuid::createUuid(), QByteArray(1000, 'x'), Canal::ambos);
            } catch (const FalhaDeGravacao&) {
                lancou = true;
            }
        }());
        QVERIFY(lancou);
        QVERIFY(!reprodutor.tocando());
    }

    // Sem servidor de som, tocar falha logo, sem prender a thread principal.
    void semServidor() {
        // PULSE_SERVER aponta para um socket inexistente só durante a chamada e é restaurado
        // depois que waitFor retorna.
        const QByteArray antes = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:/nao/existe/nativo");
        Reprodutor reprodutor;
        QString erro;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                co_await reprodutor.tocar(QUuid::createUuid(), m4aComTons(taxa, 440, 1000), Canal::ambos);
            } catch (const FalhaDeGravacao& f) {
                erro = f.mensagem();
            }
        }());
        qputenv("PULSE_SERVER", antes);
        QCOMPARE(erro, QStringLiteral("O servidor de som não está disponível."));
        QVERIFY(!reprodutor.tocando());
    }

    // Um servidor que aceita a conexão e nunca responde: tocar falha no prazo, e a thread
    // principal segue rodando enquanto espera.
    void servidorQueNaoResponde() {
        QTemporaryDir pasta;
        QLocalServer mudo;
        // O QLocalServer aceita conexões no socket mas nunca troca dados, então a conexão abre e o
        // servidor fica mudo. As duas mensagens de falha são aceitas.
        QVERIFY(mudo.listen(pasta.filePath(QStringLiteral("nativo"))));
        const QByteArray antes = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:" + mudo.fullServerName().toLocal8Bit());
        Reprodutor reprodutor;
        int voltas = 0;
        QTimer relogio;
        // O relógio conta voltas de 100 ms. Pelo menos metade das esperadas precisa ocorrer: 4000
        // ms decorridos exigem 20 voltas.
        QObject::connect(&relogio, &QTimer::timeout, [&voltas] { ++voltas; });
        relogio.start(100);
        QString erro;
        QElapsedTimer tempo;
        tempo.start();
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                co_await reprodutor.tocar(QUuid::createUuid(), m4aComTons(taxa, 440, 1000), Canal::ambos);
            } catch (const FalhaDeGravacao& f) {
                erro = f.mensagem();
            }
        }());
        qputenv("PULSE_SERVER", antes);
        QVERIFY2(erro == QStringLiteral("O servidor de som não respondeu a tempo.")
                     || erro == QStringLiteral("O servidor de som não está disponível."),
                 qPrintable(erro));
        QVERIFY(!reprodutor.tocando());
        // O laço de eventos girou durante a espera (nada bloqueou a thread principal).
        QVERIFY2(voltas >= tempo.elapsed() / 100 / 2, qPrintable(QStringLiteral("%1 voltas em %2 ms").arg(voltas).arg(tempo.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TesteReprodutor)
#include "teste_reprodutor.moc"

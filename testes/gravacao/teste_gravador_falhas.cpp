// Falhas do gravador: início que não dá certo, escrita que falha no meio,
// disco que enche de verdade (tmpfs pequeno) e processo morto com SIGKILL.

#include "DecodificarAudio.h"
#include "GravadorDeTeste.h"
#include "gravacao/Escritor.h"
#include "guarda/FalhaDeGravacao.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <sys/mount.h>

#include <iostream>

namespace {

enum class Causa {
    chaveLancaAlerta,
    chaveLancaOutra,
    guardaNaoEscreve,
    codificadorNaoComeca,
    codificadorSemMemoria,
    computadorLanca
};

QStringList arquivosDaPasta(const QString& pasta) {
    return QDir(pasta).entryList(QDir::Files, QDir::Name);
}

// Um tmpfs pequeno montado numa pasta temporária; desmonta no fim.
struct Tmpfs {
    QTemporaryDir dir;
    bool montado = false;
    explicit Tmpfs(const QByteArray& tamanho) {
        const QByteArray opcoes = "size=" + tamanho + ",mode=0700";
        montado = ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, opcoes.constData()) == 0;
    }
    ~Tmpfs() {
        if (montado) {
            ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
        }
    }
};

} // namespace

Q_DECLARE_METATYPE(Causa)

class TesteGravadorFalhas : public QObject {
    Q_OBJECT

private slots:
    void inicioQueFalha_data() {
        QTest::addColumn<Causa>("causa");
        QTest::addColumn<int>("caso");
        QTest::addColumn<QString>("texto"); // para `falha`; vazio: qualquer texto não vazio
        QTest::newRow("provedor de chave lança Alerta") << Causa::chaveLancaAlerta << int(Alerta::Caso::semChave)
                                                         << QString();
        QTest::newRow("provedor de chave lança outra falha")
            << Causa::chaveLancaOutra << int(Alerta::Caso::semChave) << QString();
        QTest::newRow("guarda não consegue escrever") << Causa::guardaNaoEscreve << int(Alerta::Caso::falha)
                                                       << QString();
        QTest::newRow("codificador não começa") << Causa::codificadorNaoComeca << int(Alerta::Caso::falha)
                                                 << QStringLiteral("Não foi possível começar a gravação.");
        // Um erro da biblioteca (texto em inglês) não chega ao alerta.
        QTest::newRow("codificador sem memória") << Causa::codificadorSemMemoria << int(Alerta::Caso::falha)
                                                  << QStringLiteral("Não foi possível começar a gravação.");
        QTest::newRow("fonte do computador lança") << Causa::computadorLanca
                                                    << int(Alerta::Caso::semAudioDoComputador) << QString();
    }
    void inicioQueFalha() {
        QFETCH(Causa, causa);
        QFETCH(int, caso);
        QFETCH(QString, texto);

        GravadorDeTeste t;
        auto& g = *t.gravador;
        int guardadas = 0;
        g.aoGuardar = [&guardadas] { ++guardadas; };
        QString arquivoNoLugarDaPasta;
        switch (causa) {
        case Causa::chaveLancaAlerta:
            t.provedorDeChave = []() -> Cofre { throw Alerta::semChave(); };
            break;
        case Causa::chaveLancaOutra:
            t.provedorDeChave = []() -> Cofre { throw FalhaDoSistema(QStringLiteral("chaveiro trancado")); };
            break;
        case Causa::guardaNaoEscreve: {
            // Um arquivo comum onde a pasta das gravações deveria estar.
            arquivoNoLugarDaPasta = t.pasta;
            QFile f(t.pasta);
            QVERIFY(f.open(QIODevice::WriteOnly));
            break;
        }
        case Causa::codificadorNaoComeca:
            g.criarEscritor = [](int, std::function<bool(const QByteArray&)>) -> std::unique_ptr<Escritor> {
                throw FalhaDeGravacao(QStringLiteral("Não foi possível começar a gravação."));
            };
            break;
        case Causa::codificadorSemMemoria:
            g.criarEscritor = [](int, std::function<bool(const QByteArray&)>) -> std::unique_ptr<Escritor> {
                throw std::bad_alloc();
            };
            break;
        case Causa::computadorLanca:
            t.configComputador.lancaAoIniciar = true;
            break;
        }

        QCoro::waitFor(g.gravar());
        QVERIFY(!g.gravando());
        QVERIFY(!g.partindo());
        QVERIFY(!g.idAtual());
        QVERIFY(g.alerta());
        QCOMPARE(int(g.alerta()->caso()), caso);
        if (g.alerta()->caso() == Alerta::Caso::falha) {
            QVERIFY(!g.alerta()->texto().isEmpty());
            if (!texto.isEmpty()) {
                QCOMPARE(g.alerta()->texto(), texto);
            }
        }
        if (t.microfone) {
            // As fontes criadas foram paradas.
            const long entregues = t.microfone->blocosEntregues();
            QTest::qWait(40);
            QCOMPARE(t.microfone->blocosEntregues(), entregues);
        }
        // Nada daquele id ficou no disco.
        if (arquivoNoLugarDaPasta.isEmpty()) {
            QVERIFY2(arquivosDaPasta(t.pasta).isEmpty(), qPrintable(arquivosDaPasta(t.pasta).join(", ")));
        }
        QCOMPARE(guardadas, 0);

        // Corrigida a causa, o próximo início dá certo e limpa o alerta.
        t.provedorDeChave = nullptr;
        t.configComputador.lancaAoIniciar = false;
        g.criarEscritor = [](int canais, std::function<bool(const QByteArray&)> entregar) {
            return std::make_unique<Escritor>(canais, std::move(entregar));
        };
        if (!arquivoNoLugarDaPasta.isEmpty()) {
            QVERIFY(QFile::remove(arquivoNoLugarDaPasta));
        }
        QCoro::waitFor(g.gravar());
        QVERIFY(g.gravando());
        QVERIFY(!g.alerta());
        g.parar();
        QCoro::waitFor(g.guardado());
        QCOMPARE(g.gravacoes().size(), 1);
        QCOMPARE(guardadas, 1);
    }

    // O codificador recusa a partir do quarto segmento: escritaFalhou, a
    // gravação para sozinha e fica guardada até onde chegou.
    void escritaFalhaNoMeio() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        int guardadas = 0;
        g.aoGuardar = [&guardadas] { ++guardadas; };
        g.criarEscritor = [](int canais, std::function<bool(const QByteArray&)> entregar) {
            auto n = std::make_shared<int>(0);
            return std::make_unique<Escritor>(canais, [entregar, n](const QByteArray& segmento) {
                return ++*n <= 3 && entregar(segmento);
            });
        };
        QCoro::waitFor(g.gravar());
        QVERIFY(g.gravando());
        QTRY_VERIFY_WITH_TIMEOUT(!g.gravando(), 15'000);
        QCOMPARE(g.alerta(), std::optional(Alerta::escritaFalhou()));
        QCoro::waitFor(g.guardado());
        QCOMPARE(g.alerta(), std::optional(Alerta::escritaFalhou()));
        QCOMPARE(guardadas, 1);
        QCOMPARE(g.gravacoes().size(), 1);
        const auto audio = decodificarAudio(g.abrir(g.gravacoes().first()));
        QVERIFY2(audio.erro.isEmpty(), qPrintable(audio.erro));
        QCOMPARE(audio.canais, 2);
        QVERIFY(audio.duracao > 1.0 && audio.duracao < 3.5);
    }

    // Disco cheio de verdade: o áudio não cabe mais; escritaFalhou, a gravação
    // para e fica guardada até o último bloco completo. A pessoa libera espaço
    // quando a gravação para (o arquivo de reserva some), e o registro final cabe.
    void discoQueEnche() {
        Tmpfs tmpfs("160k");
        if (!tmpfs.montado) {
            QSKIP("sem permissão para montar um tmpfs aqui; escritaFalhaNoMeio cobre a falha de escrita");
        }
        const QString reserva = tmpfs.dir.path() + "/reserva";
        {
            QFile f(reserva);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192, 'r'));
        }
        GravadorDeTeste t(tmpfs.dir.path() + "/Gravacoes");
        auto& g = *t.gravador;
        QCoro::waitFor(g.gravar());
        QVERIFY(g.gravando());
        t.computador->aoParar = [reserva] { QFile::remove(reserva); };
        QTRY_VERIFY_WITH_TIMEOUT(!g.gravando(), 20'000);
        QCOMPARE(g.alerta(), std::optional(Alerta::escritaFalhou()));
        QCoro::waitFor(g.guardado());
        QCOMPARE(g.alerta(), std::optional(Alerta::escritaFalhou()));
        QCOMPARE(g.gravacoes().size(), 1);
        const auto gravacao = g.gravacoes().first();
        QVERIFY(gravacao.dados.fim);
        const auto audio = decodificarAudio(g.abrir(gravacao));
        QVERIFY2(audio.erro.isEmpty(), qPrintable(audio.erro));
        QCOMPARE(audio.canais, 2);
        QVERIFY(audio.duracao > 1.0);
        // O arquivo termina num bloco completo: o tamanho é o que os blocos somam.
        QCOMPARE(QFileInfo(Guarda(t.pasta).audio(gravacao.dados.id)).size(), gravacao.tamanho);
    }

    // Um processo morto com SIGKILL no meio de uma gravação: a atualização da
    // próxima partida o repara, ele é listado e o áudio decodifica até o último
    // segmento completo.
    void processoMortoNoMeio() {
        QTemporaryDir dir;
        const QString pasta = dir.path() + "/Gravacoes";
        QProcess filho;
        filho.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        filho.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--filho-grava"), pasta});
        QVERIFY(filho.waitForStarted());
        QByteArray saida;
        while (!saida.contains("gravando\n")) {
            QVERIFY2(filho.waitForReadyRead(20'000), "o filho não começou a gravar");
            saida += filho.readAllStandardOutput();
        }
        filho.kill(); // SIGKILL
        QVERIFY(filho.waitForFinished());
        QCOMPARE(filho.exitStatus(), QProcess::CrashExit);

        const QStringList antes = arquivosDaPasta(pasta);
        QCOMPARE(antes.size(), 2);
        const QUuid id = QUuid::fromString(QFileInfo(antes.first()).completeBaseName());
        const Cofre cofre = GravadorDeTeste::cofrePadrao();
        const auto interrompida = Guarda(pasta).ler(id, cofre);
        QVERIFY(interrompida && !interrompida->fim);

        GravadorDeTeste t(pasta);
        auto& g = *t.gravador;
        QCOMPARE(g.gravacoes().size(), 1);
        const auto gravacao = g.gravacoes().first();
        QCOMPARE(gravacao.dados.id, id);
        QVERIFY(gravacao.dados.fim);
        QVERIFY(*gravacao.dados.fim >= gravacao.dados.inicio);
        const auto audio = decodificarAudio(g.abrir(gravacao));
        QVERIFY2(audio.erro.isEmpty(), qPrintable(audio.erro));
        QCOMPARE(audio.codec, QStringLiteral("aac"));
        QCOMPARE(audio.canais, 2);
        QVERIFY2(audio.duracao >= 2.0, qPrintable(QString::number(audio.duracao)));
        QVERIFY(std::abs(frequenciaDominante(audio.amostras[0], audio.taxa) - 440) < 10);
    }
};

// O filho grava em `pasta` até haver pelo menos três segmentos de mídia no
// disco, avisa "gravando" e espera ser morto.
static int filhoGrava(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    GravadorDeTeste t(QString::fromLocal8Bit(argv[2]));
    t.agora = QDateTime::currentDateTimeUtc();
    auto& g = *t.gravador;
    QCoro::waitFor(g.gravar());
    if (!g.gravando()) {
        std::cerr << "o filho não conseguiu gravar\n";
        return 2;
    }
    const QString audio = Guarda(t.pasta).audio(*g.idAtual());
    // Cada segundo de áudio a 10× vira um bloco de alguns kB.
    if (!QTest::qWaitFor([&] { return QFileInfo(audio).size() > 20'000; }, 20'000)) {
        std::cerr << "o áudio do filho não cresceu\n";
        return 3;
    }
    std::cout << "gravando\n" << std::flush;
    return app.exec();
}

int main(int argc, char** argv) {
    if (argc >= 3 && qstrcmp(argv[1], "--filho-grava") == 0) {
        return filhoGrava(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TesteGravadorFalhas teste;
    return QTest::qExec(&teste, argc, argv);
}

#include "teste_gravador_falhas.moc"

// A partida de verdade: o executável copiado para uma pasta com o seu arquivo de informações.
#include "InstanciaDoLinux.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds a throwaway install: the built executable copied next to its tavelo-info.json, plus a
// private runtime folder. Everything lives in the QTemporaryDir and goes away with it.
struct Montado {
    QTemporaryDir pasta;
    QString executavel;
    QString execucao;

    explicit Montado(const QByteArray& informacoes) {
        executavel = pasta.filePath(QStringLiteral("tavelo"));
        QFile::copy(QStringLiteral(TAVELO_EXECUTAVEL), executavel);
        // Owner-only read, write and execute make the copy runnable whatever permissions the copy
        // kept.
        QFile::setPermissions(executavel, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile info(pasta.filePath(QStringLiteral("tavelo-info.json")));
        info.open(QIODevice::WriteOnly);
        info.write(informacoes);
        execucao = pasta.filePath(QStringLiteral("run"));
        QDir().mkpath(execucao);
        // The runtime folder is made 0700 so that InstanciaDoLinux accepts it; pastaDoSoquete
        // shows that a folder open to the group is refused.
        QFile::setPermissions(execucao, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Starts the process without waiting; each caller decides whether to wait for the start, the
    // end, or a file. XDG_RUNTIME_DIR points at the private folder, which is where tavelo.sock
    // shows up.
    std::unique_ptr<QProcess> partir() const {
        auto processo = std::make_unique<QProcess>();
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert(QStringLiteral("XDG_RUNTIME_DIR"), execucao);
        // O app abre janelas: sem tela, a plataforma offscreen; a casa é a pasta temporária
        // (preferências, gravações e a entrada de autoinício não vão para a casa de verdade).
        ambiente.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        ambiente.insert(QStringLiteral("HOME"), pasta.path());
        ambiente.insert(QStringLiteral("XDG_CONFIG_HOME"), pasta.filePath(QStringLiteral("config")));
        ambiente.insert(QStringLiteral("XDG_DATA_HOME"), pasta.filePath(QStringLiteral("dados")));
        processo->setProcessEnvironment(ambiente);
        processo->start(executavel, {});
        return processo;
    }
};

} // namespace

class TestePartida : public QObject {
    Q_OBJECT

private slots:
    void enderecoInvalidoExplicaEPara_data() {
        QTest::addColumn<QByteArray>("informacoes");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("sem endereço") << QByteArray("{\"CFBundleShortVersionString\":\"1.0\"}")
                                      << QStringLiteral("Esta montagem não traz o endereço do Portal.");
        // Text that is not JSON gives the same message as a build with no address.
        QTest::newRow("sem arquivo válido") << QByteArray("lixo")
                                            << QStringLiteral("Esta montagem não traz o endereço do Portal.");
        QTest::newRow("http") << QByteArray("{\"EnderecoDoPortal\":\"http://portal.exemplo/\"}")
                              << QStringLiteral("O endereço do Portal desta montagem não é https: http://portal.exemplo/");
    }
    void enderecoInvalidoExplicaEPara() {
        QFETCH(QByteArray, informacoes);
        QFETCH(QString, mensagem);
        Montado montado(informacoes);
        auto processo = montado.partir();
        // A janela de endereço inválido fica aberta até a pessoa fechar; a mensagem vai
        // também para o registro, e nada mais é montado (nenhuma preferência é escrita).
        QString saida;
        // stderr is drained into saida on every poll because the message may arrive in pieces; the
        // whole accumulated text is what gets searched.
        QTRY_VERIFY_WITH_TIMEOUT((saida += QString::fromUtf8(processo->readAllStandardError())).contains(mensagem),
                                 10000);
        // It must still be running, since the error window waits for the person to close it.
        QCOMPARE(processo->state(), QProcess::Running);
        // No preferences file may exist, showing that nothing else was set up.
        QVERIFY(!QFile::exists(montado.pasta.filePath(QStringLiteral("config/Tavelo/preferencias.json"))));
        processo->terminate();
        QVERIFY(processo->waitForFinished(10000));
    }

    // The second start must exit with code 0 on its own while the first keeps running.
    void segundaPartidaTrazAPrimeiraETermina() {
        Montado montado("{\"EnderecoDoPortal\":\"https://portal.exemplo/\"}");
        auto primeira = montado.partir();
        QVERIFY(primeira->waitForStarted());
        // The socket file shows the first instance is listening. Starting the second before that
        // would race the two.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(montado.execucao + "/tavelo.sock"), 10000);

        auto segunda = montado.partir();
        QVERIFY(segunda->waitForFinished(10000));
        QCOMPARE(segunda->exitStatus(), QProcess::NormalExit);
        QCOMPARE(segunda->exitCode(), 0);
        QCOMPARE(primeira->state(), QProcess::Running);

        primeira->terminate();
        QVERIFY(primeira->waitForFinished(10000));
    }

    void soqueteAbandonadoNaoImpedeAPartida() {
        // Uma primeira instância que caiu deixa o soquete para trás.
        Montado montado("{\"EnderecoDoPortal\":\"https://portal.exemplo/\"}");
        auto primeira = montado.partir();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(montado.execucao + "/tavelo.sock"), 10000);
        // kill ends the process without any cleanup, so the socket stays behind.
        primeira->kill();
        QVERIFY(primeira->waitForFinished(10000));
        QVERIFY(QFile::exists(montado.execucao + "/tavelo.sock"));

        auto nova = montado.partir();
        // Still running after 1.5 s is taken to mean the new start became the instance instead of
        // exiting as a second one.
        QVERIFY(!nova->waitForFinished(1500));
        QCOMPARE(nova->state(), QProcess::Running);
        nova->terminate();
        QVERIFY(nova->waitForFinished(10000));
    }

    void pedidoChegaAPrimeira() {
        QTemporaryDir pasta;
        // The first instance lives inside the test process so its signal can be spied on. The real
        // executable, as the second, must reach it through the socket and exit with code 0.
        InstanciaDoLinux primeira(pasta.path());
        QVERIFY(!primeira.outraEmExecucao());
        QSignalSpy paraFrente(&primeira, &InstanciaDoLinux::trazerParaFrente);

        // A segunda partida roda noutro processo; aqui, o executável de verdade.
        QProcess segunda;
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert(QStringLiteral("XDG_RUNTIME_DIR"), pasta.path());
        ambiente.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        segunda.setProcessEnvironment(ambiente);
        segunda.start(QStringLiteral(TAVELO_EXECUTAVEL), {});
        QTRY_COMPARE_WITH_TIMEOUT(paraFrente.count(), 1, 10000);
        // The second may already have finished by the time the signal is counted.
        if (segunda.state() != QProcess::NotRunning)
            QVERIFY(segunda.waitForFinished(10000));
        QCOMPARE(segunda.exitCode(), 0);
    }

    // A pasta do soquete tem de ser nossa e fechada: outro usuário que pudesse
    // criar nela o tavelo.sock se faria passar pela primeira instância.
    void pastaDoSoquete_data() {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<bool>("segura");
        // "nova" means no folder exists yet; pastaSegura must create it with mode 0700.
        QTest::newRow("nova") << "nova" << true;
        QTest::newRow("nossa e 0700") << "0700" << true;
        QTest::newRow("aberta ao grupo") << "0750" << false;
        QTest::newRow("aberta a todos") << "1777" << false;
        QTest::newRow("link para uma pasta nossa") << "link" << false;
        QTest::newRow("um arquivo") << "arquivo" << false;
        QTest::newRow("de outro usuário") << "outro" << false;
    }
    void pastaDoSoquete() {
        QFETCH(QString, caso);
        QFETCH(bool, segura);
        QTemporaryDir base;
        const QString pasta = base.filePath("tavelo-1000");
        const auto modo = [](const QString& p, mode_t m) { QCOMPARE(::chmod(QFile::encodeName(p).constData(), m), 0); };
        // Row names double as octal modes: "0750" parsed in base 8 gives 0750. The "outro" case
        // starts at 0700 so that only its owner makes it unsafe.
        if (caso == "0700" || caso == "0750" || caso == "1777" || caso == "outro") {
            QVERIFY(QDir().mkdir(pasta));
            modo(pasta, caso == "outro" ? 0700 : mode_t(caso.toUInt(nullptr, 8)));
        } else if (caso == "link") {
            QVERIFY(QDir().mkdir(base.filePath("alvo")));
            modo(base.filePath("alvo"), 0700);
            // The link points at a folder that would itself be acceptable, so being a link is the
            // only reason it is refused.
            QVERIFY(QFile::link(base.filePath("alvo"), pasta));
        } else if (caso == "arquivo") {
            QFile f(pasta);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        if (caso == "outro") {
            // Giving a folder to another user needs root, so without it the row is skipped.
            if (::getuid() != 0)
                QSKIP("só como root dá para dar a pasta a outro usuário");
            QCOMPARE(::chown(QFile::encodeName(pasta).constData(), 65534, 65534), 0);
        }
        QCOMPARE(InstanciaDoLinux::pastaSegura(pasta), segura);
        if (caso == "nova") {
            struct stat criada {};
            QCOMPARE(::stat(QFile::encodeName(pasta).constData(), &criada), 0);
            QVERIFY(S_ISDIR(criada.st_mode));
            // Only the permission bits are compared; the file-type bits are masked off.
            QCOMPARE(criada.st_mode & 07777, mode_t(0700));
        }
        // Numa pasta que não serve, nada é criado nela e o app segue sem a instância única.
        InstanciaDoLinux instancia(pasta);
        // With nothing listening, no other instance is reported in any case.
        QVERIFY(!instancia.outraEmExecucao());
        QCOMPARE(QFileInfo::exists(pasta + "/tavelo.sock"), segura);
        // An unsafe folder gets no socket, and neither does the target behind a link.
        QCOMPARE(QFileInfo::exists(base.filePath("alvo/tavelo.sock")), false);
    }
};

QTEST_GUILESS_MAIN(TestePartida)
#include "teste_partida.moc"

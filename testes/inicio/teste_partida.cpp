// A partida de verdade: o executável copiado para uma pasta com o seu arquivo de informações.
#include "InstanciaDoLinux.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Montado {
    QTemporaryDir pasta;
    QString executavel;
    QString execucao;

    explicit Montado(const QByteArray& informacoes) {
        executavel = pasta.filePath(QStringLiteral("tavelo"));
        QFile::copy(QStringLiteral(TAVELO_EXECUTAVEL), executavel);
        QFile::setPermissions(executavel, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile info(pasta.filePath(QStringLiteral("tavelo-info.json")));
        info.open(QIODevice::WriteOnly);
        info.write(informacoes);
        execucao = pasta.filePath(QStringLiteral("run"));
        QDir().mkpath(execucao);
        QFile::setPermissions(execucao, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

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
        QTRY_VERIFY_WITH_TIMEOUT((saida += QString::fromUtf8(processo->readAllStandardError())).contains(mensagem),
                                 10000);
        QCOMPARE(processo->state(), QProcess::Running);
        QVERIFY(!QFile::exists(montado.pasta.filePath(QStringLiteral("config/Tavelo/preferencias.json"))));
        processo->terminate();
        QVERIFY(processo->waitForFinished(10000));
    }

    void segundaPartidaTrazAPrimeiraETermina() {
        Montado montado("{\"EnderecoDoPortal\":\"https://portal.exemplo/\"}");
        auto primeira = montado.partir();
        QVERIFY(primeira->waitForStarted());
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
        primeira->kill();
        QVERIFY(primeira->waitForFinished(10000));
        QVERIFY(QFile::exists(montado.execucao + "/tavelo.sock"));

        auto nova = montado.partir();
        QVERIFY(!nova->waitForFinished(1500));
        QCOMPARE(nova->state(), QProcess::Running);
        nova->terminate();
        QVERIFY(nova->waitForFinished(10000));
    }

    void pedidoChegaAPrimeira() {
        QTemporaryDir pasta;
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
        if (segunda.state() != QProcess::NotRunning)
            QVERIFY(segunda.waitForFinished(10000));
        QCOMPARE(segunda.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestePartida)
#include "teste_partida.moc"

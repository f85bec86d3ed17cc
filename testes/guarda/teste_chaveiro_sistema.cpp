// Integração com um Secret Service de verdade (o gnome-keyring descartável de
// .ci/servicos/20-chaveiro.sh). Fora do CI, sem barramento de sessão, pula.
// Usa um serviço só do teste, então itens de verdade do Tavelo nunca são tocados.

#include "guarda/Chaveiro.h"
#include "guarda/ChaveiroDoSistema.h"
#include "guarda/FalhaDoChaveiro.h"
#include "guarda/MigracaoDoChaveiro.h"

#include "BarramentoVazio.h"
#include "PreferenciasNaMemoria.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDir>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <cstdio>

namespace {

const LugarDoChaveiro arquivo = LugarDoChaveiro::arquivo();
const LugarDoChaveiro destino = LugarDoChaveiro::protecaoDeDados(LugarDoChaveiro::grupoDoApp);
// The name carries this process's id, so runs in the same session keep separate items. limpar
// deletes only items under this name.
const QString servico = QStringLiteral("taveloapp.teste.%1").arg(QCoreApplication::applicationPid());

// When the variable equals 1, missing prerequisites make tests fail instead of being skipped.
bool noCi() { return qEnvironmentVariableIntValue("TAVELO_CHAVEIRO_DE_TESTE") == 1; }

// Quantos itens o serviço tem com estes atributos (sem esquema: casa qualquer item
// que tenha ao menos eles, como o próprio Secret Service faz).
int quantosItens(const QList<std::pair<const char*, QByteArray>>& atributos) {
    // The table borrows pointers into atributos without copying. It is released before the
    // function returns, while those QByteArrays are still alive, and const_cast is needed only
    // because GHashTable takes non-const keys.
    GHashTable* tabela = g_hash_table_new(g_str_hash, g_str_equal);
    for (const auto& [nome, valor] : atributos)
        g_hash_table_insert(tabela, const_cast<char*>(nome), const_cast<char*>(valor.constData()));
    GError* e = nullptr;
    // A null schema and SECRET_SEARCH_ALL return every item carrying at least these attributes,
    // not only the first match.
    GList* itens = secret_password_searchv_sync(nullptr, tabela, SECRET_SEARCH_ALL, nullptr, &e);
    g_hash_table_unref(tabela);
    if (e) {
        g_error_free(e);
        // -1 on a search error can never equal an expected count, so the comparison fails instead
        // of passing on a broken search.
        return -1;
    }
    const int n = static_cast<int>(g_list_length(itens));
    // Each list entry holds an object reference, released with g_object_unref along with the list.
    g_list_free_full(itens, g_object_unref);
    return n;
}

// Um gnome-keyring só deste teste, na própria sessão D-Bus, para poder ser trancado
// sem atrapalhar os outros testes. A senha fixa só abre este chaveiro descartável.
class ChaveiroProprio {
public:
    ChaveiroProprio() {
        for (const char* sub : {"casa", "dados", "execucao"})
            QDir(pasta_.path()).mkpath(QString::fromLatin1(sub));
        // The runtime directory is limited to its owner, as the XDG base directory rules require
        // for XDG_RUNTIME_DIR.
        QFile::setPermissions(pasta_.filePath(QStringLiteral("execucao")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcess bus;
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--fork"),
                                                  QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
        // With --fork, the started process exits once the bus is running. After that, stdout holds
        // the address on the first line and the pid on the second. Any early return leaves
        // endereco_ empty, which the test treats as a setup failure.
        if (!bus.waitForFinished(10000) || bus.exitCode() != 0)
            return;
        const QList<QByteArray> linhas = bus.readAllStandardOutput().trimmed().split('\n');
        if (linhas.size() < 2)
            return;
        // The pid is kept because the forked bus is not a QProcess child, so the destructor has to
        // kill it by pid.
        pidDoBarramento_ = linhas[1].trimmed().toLongLong();
        const QString endereco = QString::fromUtf8(linhas[0].trimmed());

        QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
        amb.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), endereco);
        // HOME and the XDG directories point into the temporary folder, so the daemon's files stay
        // out of the user's real keyring.
        amb.insert(QStringLiteral("HOME"), pasta_.filePath(QStringLiteral("casa")));
        amb.insert(QStringLiteral("XDG_DATA_HOME"), pasta_.filePath(QStringLiteral("dados")));
        amb.insert(QStringLiteral("XDG_RUNTIME_DIR"), pasta_.filePath(QStringLiteral("execucao")));
        daemon_.setProcessEnvironment(amb);
        conexao_ = QDBusConnection::connectToBus(endereco, QStringLiteral("chaveiro-proprio"));
        // endereco_ is set only once the secrets name appears on the bus, so a non-empty address
        // means the keyring is usable.
        if (subirDaemon())
            endereco_ = endereco;
    }
    ~ChaveiroProprio() {
        // Teardown order: drop the test's connection, stop the keyring daemon, then kill the bus
        // it was registered on.
        QDBusConnection::disconnectFromBus(QStringLiteral("chaveiro-proprio"));
        daemon_.terminate();
        daemon_.waitForFinished(5000);
        if (pidDoBarramento_ > 0)
            QProcess::execute(QStringLiteral("kill"), {QString::number(pidDoBarramento_)});
    }
    const QString& endereco() const { return endereco_; }

    bool trancar() {
        QDBusInterface segredos(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                               QStringLiteral("org.freedesktop.Secret.Service"), conexao_);
        // Locks the collection behind the default alias. Only a normal reply counts as success; an
        // error reply returns false.
        const QDBusMessage r = segredos.call(
            QStringLiteral("Lock"),
            QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/aliases/default"))}));
        return r.type() == QDBusMessage::ReplyMessage;
    }

    // Destranca sem pedido na tela: o daemon volta com --unlock e a senha do chaveiro.
    bool destrancar() {
        daemon_.terminate();
        daemon_.waitForFinished(5000);
        QElapsedTimer relogio;
        relogio.start();
        // Waits up to 10 s for the old daemon's name to leave the bus. Otherwise subirDaemon could
        // see the old registration and report success too early.
        while (conexao_.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value()
               && relogio.elapsed() < 10000)
            QTest::qWait(100);
        return subirDaemon();
    }

private:
    // O daemon destrancado com a senha fixa; espera o nome no barramento (até 10 s).
    bool subirDaemon() {
        // --unlock makes the daemon read the keyring password from stdin. Closing the write
        // channel ends that input, so the password is read without any prompt on screen.
        daemon_.start(QStringLiteral("gnome-keyring-daemon"),
                      {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!daemon_.waitForStarted(5000))
            return false;
        daemon_.write("senha-do-chaveiro-descartavel");
        daemon_.closeWriteChannel();
        QElapsedTimer relogio;
        relogio.start();
        // Polling with qWait keeps the event loop running while it waits up to 10 s for the name
        // to register.
        while (relogio.elapsed() < 10000) {
            if (conexao_.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value())
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    QTemporaryDir pasta_;
    QProcess daemon_;
    // Starts as an unconnected connection and is replaced only when the private bus starts. If the
    // bus fails, trancar and destrancar fail as well.
    QDBusConnection conexao_{QString()};
    QString endereco_;
    qint64 pidDoBarramento_ = 0;
};

// Um "Secret Service" que recebe tudo e nunca responde.
class ServicoMudo : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Returning true marks each message as handled, but no reply is ever sent. Callers therefore
    // wait until their own timeout runs out.
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

// Processo filho: lê (ou grava, com TAVELO_TESTE_FILHO=gravar) um item com o
// prazo dado e imprime a situação: 0 se leu ou gravou, "ausente" se não há o item.
int filho() {
    const int prazo = qEnvironmentVariableIntValue("TAVELO_TESTE_PRAZO");
    // The time limit comes from the parent's environment. Zero or unset falls back to 30000 ms.
    ChaveiroDoSistema chaveiro{std::chrono::milliseconds(prazo > 0 ? prazo : 30000)};
    // The child uses a fixed service name without the process id, so its items stay apart from
    // servico and limpar does not remove them.
    const QString servicoDoFilho = QStringLiteral("taveloapp.teste");
    const auto ler = [&] {
        try {
            std::printf("%s\n", chaveiro.ler(servicoDoFilho, Chaveiro::contaDaChave, destino) ? "0" : "ausente");
        } catch (const FalhaDoChaveiro& f) {
            std::printf("%d\n", f.situacao());
        }
        // Flushing matters because the parent reads the first line while the child is still
        // running, and stdout to a pipe is otherwise buffered.
        std::fflush(stdout);
    };
    if (qEnvironmentVariable("TAVELO_TESTE_FILHO") == QStringLiteral("ler-esperar-ler")) {
        // Lê, espera o aviso do teste (o arquivo) e lê de novo com o mesmo chaveiro.
        ler();
        const QString aviso = qEnvironmentVariable("TAVELO_TESTE_AVISO");
        // Waits at most 300 × 100 ms = 30 s for the notice file, then reads again either way.
        for (int i = 0; i < 300 && !QFile::exists(aviso); ++i)
            QThread::msleep(100);
        ler();
        return 0;
    }
    // "sessao" troca a conta da chave pela da sessão (um item que ainda não existe).
    const QString conta = qEnvironmentVariableIsSet("TAVELO_TESTE_SESSAO") ? MigracaoDoChaveiro::contaDaSessao
                                                                          : Chaveiro::contaDaChave;
    try {
        if (qEnvironmentVariable("TAVELO_TESTE_FILHO") == QStringLiteral("gravar")) {
            chaveiro.gravar(QByteArray(32, '\x33'), servicoDoFilho, conta, destino);
            std::printf("0\n");
        } else if (chaveiro.ler(servicoDoFilho, conta, destino)) {
            std::printf("0\n");
        } else {
            std::printf("ausente\n");
        }
    } catch (const FalhaDoChaveiro& f) {
        std::printf("%d\n", f.situacao());
    }
    return 0;
}

}  // namespace

class TesteChaveiroDoSistema : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void guardarLerTrocarApagar_data();
    void guardarLerTrocarApagar();
    void lugaresNaoVeemOsItensUmDoOutro();
    void itemTemTodosOsAtributos();
    void migracaoDeVerdade();
    void chaveiroParado_data();
    void chaveiroParado();
    void servicoQueNaoRespondeNaoPendura();
    void colecaoTrancadaNaoViraItemAusente();

private:
    void limpar();
    QString lerNoFilho(const QString& endereco, int prazoMs, qint64* duracaoMs = nullptr,
                       const QString& modo = QStringLiteral("ler"));
};

void TesteChaveiroDoSistema::initTestCase() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && !noCi())
        QSKIP("Sem barramento de sessão D-Bus: o teste do Secret Service só roda com um (no CI, "
              ".ci/servicos/20-chaveiro.sh sobe o gnome-keyring de teste).");
    QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
             "TAVELO_CHAVEIRO_DE_TESTE=1 mas sem DBUS_SESSION_BUS_ADDRESS");
    limpar();
}

void TesteChaveiroDoSistema::cleanup() { limpar(); }

void TesteChaveiroDoSistema::limpar() {
    // Deletes both accounts in all three places the tests use. This relies on deleting a missing
    // item not failing, which guardarLerTrocarApagar checks.
    ChaveiroDoSistema chaveiro;
    for (const QString& conta : {Chaveiro::contaDaChave, MigracaoDoChaveiro::contaDaSessao})
        for (const LugarDoChaveiro& lugar :
             {arquivo, destino, LugarDoChaveiro::protecaoDeDados(QStringLiteral("X.outro"))})
            chaveiro.apagar(servico, conta, lugar);
}

void TesteChaveiroDoSistema::guardarLerTrocarApagar_data() {
    QTest::addColumn<QString>("conta");
    QTest::addColumn<LugarDoChaveiro>("lugar");
    QTest::addColumn<QByteArray>("primeiro");
    QTest::addColumn<QByteArray>("segundo");

    QByteArray chave1(32, '\0'), chave2(32, '\0');
    for (int i = 0; i < 32; ++i) {
        // The value wraps modulo 256 in char: i=0 gives 255 (0xff), i=1 gives 292, stored as 36.
        chave1[i] = static_cast<char>(i * 37 + 255);  // todos os bytes, zeros e 0xff inclusos
        chave2[i] = static_cast<char>(255 - i);
    }
    // i=5 gives 440, stored as 184, so a zero byte is forced here. A key with an embedded NUL must
    // still round-trip whole.
    chave1[5] = '\0';
    // Non-ASCII UTF-8 text checks that session values come back byte for byte.
    const QByteArray texto1 = QStringLiteral("sessão: refresh-123 ✓").toUtf8();
    const QByteArray texto2 = QByteArrayLiteral("outra-sessao");
    QTest::newRow("chave no arquivo") << Chaveiro::contaDaChave << arquivo << chave1 << chave2;
    QTest::newRow("chave na proteção de dados") << Chaveiro::contaDaChave << destino << chave1 << chave2;
    QTest::newRow("sessão no arquivo") << MigracaoDoChaveiro::contaDaSessao << arquivo << texto1 << texto2;
    QTest::newRow("sessão na proteção de dados") << MigracaoDoChaveiro::contaDaSessao << destino << texto1 << texto2;
}

void TesteChaveiroDoSistema::guardarLerTrocarApagar() {
    QFETCH(QString, conta);
    QFETCH(LugarDoChaveiro, lugar);
    QFETCH(QByteArray, primeiro);
    QFETCH(QByteArray, segundo);
    ChaveiroDoSistema chaveiro;

    QCOMPARE(chaveiro.ler(servico, conta, lugar), std::nullopt);
    chaveiro.gravar(primeiro, servico, conta, lugar);
    QCOMPARE(chaveiro.ler(servico, conta, lugar), std::optional<QByteArray>(primeiro));

    chaveiro.gravar(segundo, servico, conta, lugar);
    QCOMPARE(chaveiro.ler(servico, conta, lugar), std::optional<QByteArray>(segundo));
    // Trocar não cria um segundo item.
    QCOMPARE(quantosItens({{"service", servico.toUtf8()}, {"account", conta.toUtf8()}}), 1);

    chaveiro.apagar(servico, conta, lugar);
    QCOMPARE(chaveiro.ler(servico, conta, lugar), std::nullopt);
    chaveiro.apagar(servico, conta, lugar);  // apagar o que não existe não falha
}

void TesteChaveiroDoSistema::lugaresNaoVeemOsItensUmDoOutro() {
    ChaveiroDoSistema chaveiro;
    const QString& conta = Chaveiro::contaDaChave;
    const LugarDoChaveiro outroGrupo = LugarDoChaveiro::protecaoDeDados(QStringLiteral("X.outro"));

    // Each step writes to one place and reads from another, proving reads, writes and deletes are
    // scoped to their place, including a second data-protection group.
    chaveiro.gravar("no-arquivo", servico, conta, arquivo);
    QCOMPARE(chaveiro.ler(servico, conta, destino), std::nullopt);
    chaveiro.gravar("no-destino", servico, conta, destino);
    QCOMPARE(chaveiro.ler(servico, conta, outroGrupo), std::nullopt);
    QCOMPARE(chaveiro.ler(servico, conta, arquivo), std::optional<QByteArray>("no-arquivo"));
    QCOMPARE(chaveiro.ler(servico, conta, destino), std::optional<QByteArray>("no-destino"));
    // Gravar num lugar não troca o outro.
    chaveiro.gravar("arquivo-2", servico, conta, arquivo);
    QCOMPARE(chaveiro.ler(servico, conta, destino), std::optional<QByteArray>("no-destino"));

    // Apagar no arquivo deixa o destino, e vice-versa.
    chaveiro.apagar(servico, conta, arquivo);
    QCOMPARE(chaveiro.ler(servico, conta, destino), std::optional<QByteArray>("no-destino"));
    chaveiro.gravar("no-arquivo", servico, conta, arquivo);
    chaveiro.apagar(servico, conta, destino);
    QCOMPARE(chaveiro.ler(servico, conta, arquivo), std::optional<QByteArray>("no-arquivo"));
    QCOMPARE(chaveiro.ler(servico, conta, destino), std::nullopt);
}

void TesteChaveiroDoSistema::itemTemTodosOsAtributos() {
    ChaveiroDoSistema chaveiro;
    const QByteArray s = servico.toUtf8(), c = Chaveiro::contaDaChave.toUtf8();
    chaveiro.gravar("a", servico, Chaveiro::contaDaChave, arquivo);
    chaveiro.gravar("d", servico, Chaveiro::contaDaChave, destino);
    // Uma busca sem lugar acharia os dois: por isso toda consulta nomeia o lugar.
    QCOMPARE(quantosItens({{"service", s}, {"account", c}}), 2);
    QCOMPARE(quantosItens({{"service", s}, {"account", c}, {"lugar", "arquivo"}}), 1);
    QCOMPARE(quantosItens({{"service", s}, {"account", c}, {"lugar", "protecaoDeDados"},
                           {"grupo", LugarDoChaveiro::grupoDoApp.toUtf8()}}),
             1);
}

void TesteChaveiroDoSistema::migracaoDeVerdade() {
    ChaveiroDoSistema chaveiro;
    PreferenciasNaMemoria preferencias;
    // With a fresh service, this returns a newly made 32-byte master stored in arquivo. The
    // migration below must carry it over unchanged.
    const QByteArray mestra = Chaveiro::chave(servico, true, arquivo, chaveiro);
    QCOMPARE(mestra.size(), 32);
    chaveiro.gravar("sessao-velha", servico, MigracaoDoChaveiro::contaDaSessao, arquivo);
    preferencias.definirTexto(QStringLiteral("usuarioDaConta"), QStringLiteral("u-1"));

    // preparar must return destino and set the mark in the preferences. Afterwards the master
    // reads the same from destino with creation off, both old items in arquivo are gone, and
    // usuarioDaConta has been removed.
    QCOMPARE(MigracaoDoChaveiro::preparar(destino, servico, chaveiro, preferencias), destino);
    QCOMPARE(preferencias.booleano(MigracaoDoChaveiro::chaveDaMarca), std::optional<bool>(true));
    QCOMPARE(Chaveiro::chave(servico, false, destino, chaveiro), mestra);
    QCOMPARE(chaveiro.ler(servico, Chaveiro::contaDaChave, arquivo), std::nullopt);
    QCOMPARE(chaveiro.ler(servico, MigracaoDoChaveiro::contaDaSessao, arquivo), std::nullopt);
    QVERIFY(!preferencias.texto(QStringLiteral("usuarioDaConta")));
}

// Re-runs this executable with TAVELO_TESTE_FILHO set, so main dispatches to filho. It returns
// "pendurado" if the child is still alive after 20 s, a "terminou mal" line on a crash or non-zero
// exit, or else the child's trimmed stdout. duracaoMs is written only when the child ended on its
// own.
QString TesteChaveiroDoSistema::lerNoFilho(const QString& endereco, int prazoMs, qint64* duracaoMs,
                                           const QString& modo) {
    QProcess p;
    QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
    amb.insert(QStringLiteral("TAVELO_TESTE_FILHO"), modo);
    amb.insert(QStringLiteral("TAVELO_TESTE_PRAZO"), QString::number(prazoMs));
    amb.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), endereco);
    p.setProcessEnvironment(amb);
    QElapsedTimer relogio;
    relogio.start();
    p.start(QCoreApplication::applicationFilePath(), {});
    // O laço de eventos roda enquanto espera (o serviço mudo precisa receber as chamadas).
    while (p.state() != QProcess::NotRunning && relogio.elapsed() < 20000)
        QTest::qWait(20);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return QStringLiteral("pendurado");
    }
    if (duracaoMs)
        *duracaoMs = relogio.elapsed();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("terminou mal: %1 %2").arg(p.exitStatus()).arg(p.exitCode());
    return QString::fromUtf8(p.readAllStandardOutput().trimmed());
}

void TesteChaveiroDoSistema::chaveiroParado_data() {
    QTest::addColumn<bool>("comBarramento");
    QTest::newRow("sem barramento") << false;
    QTest::newRow("barramento sem o serviço") << true;
}

void TesteChaveiroDoSistema::chaveiroParado() {
    QFETCH(bool, comBarramento);
    QTemporaryDir pasta;
    BarramentoVazio barramento;
    // A unix socket path inside an empty temporary folder, where nothing listens, stands for a
    // session with no bus at all.
    QString endereco = QStringLiteral("unix:path=") + pasta.filePath(QStringLiteral("ninguem"));
    if (comBarramento) {
        QVERIFY2(!barramento.endereco().isEmpty(), "dbus-daemon não subiu");
        endereco = barramento.endereco();
    }
    // Both with no bus and with a bus lacking the secrets name, the child must report semServico.
    QCOMPARE(lerNoFilho(endereco, 10000), QString::number(FalhaDoChaveiro::semServico));
}

void TesteChaveiroDoSistema::servicoQueNaoRespondeNaoPendura() {
    BarramentoVazio barramento;
    QVERIFY2(!barramento.endereco().isEmpty(), "dbus-daemon não subiu");
    // A second connection claims the secrets name on the empty bus and routes every call under its
    // path to ServicoMudo, which never replies.
    QDBusConnection conexao = QDBusConnection::connectToBus(barramento.endereco(), QStringLiteral("mudo"));
    QVERIFY(conexao.isConnected());
    ServicoMudo mudo;
    QVERIFY(conexao.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &mudo,
                                          QDBusConnection::SubPath));
    QVERIFY(conexao.registerService(QStringLiteral("org.freedesktop.secrets")));

    qint64 duracao = 0;
    // With a 1000 ms limit, the child must report semResposta. The 15 s ceiling also covers
    // starting the process.
    QCOMPARE(lerNoFilho(barramento.endereco(), 1000, &duracao), QString::number(FalhaDoChaveiro::semResposta));
    QVERIFY2(duracao < 15000, qPrintable(QStringLiteral("levou %1 ms").arg(duracao)));

    // Unregistered before mudo is destroyed, so the connection keeps no pointer to a dead object.
    conexao.unregisterObject(QStringLiteral("/org/freedesktop/secrets"), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(QStringLiteral("mudo"));
}

void TesteChaveiroDoSistema::colecaoTrancadaNaoViraItemAusente() {
    // Um item numa coleção trancada que ninguém destranca é falha, nunca "ausente":
    // senão a migração e a chave mestra o tomariam por inexistente.
    if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty() && !noCi())
        QSKIP("Sem gnome-keyring-daemon nesta máquina.");
    ChaveiroProprio chaveiro;
    QVERIFY2(!chaveiro.endereco().isEmpty(), "o gnome-keyring próprio do teste não subiu");
    // Writing and then reading in a child before locking shows the private keyring works, so later
    // failures come from the lock.
    QCOMPARE(lerNoFilho(chaveiro.endereco(), 10000, nullptr, QStringLiteral("gravar")), QStringLiteral("0"));
    QCOMPARE(lerNoFilho(chaveiro.endereco(), 10000), QStringLiteral("0"));
    QVERIFY(chaveiro.trancar());

    // Com uma tela (o Xvfb do CI), o gnome-keyring abre o pedido de destrancar numa
    // janela que ninguém responde; sem tela, recusa na hora. Nos dois casos a leitura
    // acaba no prazo, e o mesmo chaveiro volta a ler quando a coleção é destrancada.
    const int prazo = 3000;
    QTemporaryDir pasta;
    const QString aviso = pasta.filePath(QStringLiteral("destrancado"));
    QProcess p;
    QProcessEnvironment amb = QProcessEnvironment::systemEnvironment();
    amb.insert(QStringLiteral("TAVELO_TESTE_FILHO"), QStringLiteral("ler-esperar-ler"));
    amb.insert(QStringLiteral("TAVELO_TESTE_PRAZO"), QString::number(prazo));
    amb.insert(QStringLiteral("TAVELO_TESTE_AVISO"), aviso);
    amb.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), chaveiro.endereco());
    p.setProcessEnvironment(amb);
    QElapsedTimer relogio;
    relogio.start();
    p.start(QCoreApplication::applicationFilePath(), {});
    // Waits for the first line, not for exit, because the child stays alive waiting for the notice
    // file before its second read.
    while (!p.canReadLine() && p.state() != QProcess::NotRunning && relogio.elapsed() < 20000)
        QTest::qWait(20);
    const qint64 duracao = relogio.elapsed();
    const QString primeira = QString::fromUtf8(p.readLine().trimmed());
    qInfo("coleção trancada: %s em %lld ms (tela: %s)", qPrintable(primeira), duracao,
          qEnvironmentVariableIsSet("DISPLAY") ? "sim" : "não");
    // Either status is accepted, depending on whether a display lets the daemon show an unlock
    // prompt or makes it refuse at once.
    QVERIFY2(primeira == QString::number(FalhaDoChaveiro::trancado)
                 || primeira == QString::number(FalhaDoChaveiro::semResposta),
             qPrintable(QStringLiteral("primeira leitura: \"%1\" em %2 ms").arg(primeira).arg(duracao)));
    // O prazo vale de verdade: a partida de um processo e a leitura, com folga.
    QVERIFY2(duracao < prazo + 4000, qPrintable(QStringLiteral("levou %1 ms com prazo de %2 ms").arg(duracao).arg(prazo)));

    QVERIFY(chaveiro.destrancar());
    // The notice file is created only after unlocking. The child's second read uses the same
    // ChaveiroDoSistema object and must print 0.
    QFile(aviso).open(QIODevice::WriteOnly);
    // The 60 s limit counts from the child's start, so it also covers the first read and the
    // unlock.
    while (p.state() != QProcess::NotRunning && relogio.elapsed() < 60000)
        QTest::qWait(20);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        QFAIL("o filho ficou pendurado depois de destrancar");
    }
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput().trimmed()), QStringLiteral("0"));

    // Um item novo nasce na coleção padrão: trancada, o pedido de destrancar também acaba no
    // prazo, e a gravação abandonada não aparece depois que ela é destrancada.
    QVERIFY(chaveiro.trancar());
    // The variable is set in this process so lerNoFilho's system environment passes it on. It
    // makes the child use the session account, which has no item yet.
    qputenv("TAVELO_TESTE_SESSAO", "1");
    qint64 duracaoDaGravacao = 0;
    const QString gravacao = lerNoFilho(chaveiro.endereco(), prazo, &duracaoDaGravacao, QStringLiteral("gravar"));
    QVERIFY2(gravacao == QString::number(FalhaDoChaveiro::trancado)
                 || gravacao == QString::number(FalhaDoChaveiro::semResposta),
             qPrintable(gravacao));
    QVERIFY2(duracaoDaGravacao < prazo + 4000, qPrintable(QStringLiteral("gravar levou %1 ms").arg(duracaoDaGravacao)));
    QVERIFY(chaveiro.destrancar());
    // Still in session mode, reading after unlock must print ausente, so the write abandoned while
    // locked left no item behind.
    QCOMPARE(lerNoFilho(chaveiro.endereco(), 10000), QStringLiteral("ausente"));
    qunsetenv("TAVELO_TESTE_SESSAO");
}

int main(int argc, char** argv) {
    // The child branch runs before any QCoreApplication or test object exists. A re-launched
    // process only performs filho's single keychain action.
    if (qEnvironmentVariableIsSet("TAVELO_TESTE_FILHO"))
        return filho();
    QCoreApplication app(argc, argv);
    TesteChaveiroDoSistema teste;
    return QTest::qExec(&teste, argc, argv);
}

#include "teste_chaveiro_sistema.moc"

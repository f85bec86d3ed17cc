// Abertura no início da sessão: a preferência do núcleo sobre a entrada XDG autostart real,
// numa pasta de configuração temporária.

#include "PreferenciasNaMemoria.h"
#include "RegistroDoMac.h"
#include "atualizacao/AberturaComOMac.h"
#include "Falha.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Registro falso, para o que o Linux não tem (aprovação) e para erros.
class RegistroFalso : public RegistroDeInicio {
public:
    // The state that situacao() reports. ligar and desligar only change it after they decide not
    // to throw, so a failing call leaves the previous state as it was.
    SituacaoDeInicio atual = SituacaoDeInicio::desligada;
    // When true, both ligar and desligar throw FalhaDoSistema after recording the call. This makes
    // the caller's error handling observable.
    bool falhar = false;
    // Records each ligar or desligar call in order, including calls that throw. The tests use it
    // to check exactly which operations AberturaComOMac attempted.
    QStringList chamadas;

    SituacaoDeInicio situacao() const override { return atual; }
    void ligar() override {
        chamadas << QStringLiteral("ligar");
        if (falhar) throw FalhaDoSistema(QStringLiteral("recusado"));
        atual = SituacaoDeInicio::ligada;
    }
    void desligar() override {
        chamadas << QStringLiteral("desligar");
        if (falhar) throw FalhaDoSistema(QStringLiteral("recusado"));
        atual = SituacaoDeInicio::desligada;
    }
};

// Returns the whole file, or an empty QByteArray when it cannot be opened. A missing entry then
// just fails the startsWith or contains checks instead of aborting the test.
QByteArray ler(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TesteAberturaComOMac : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> config_;
    // The autostart folder inside the temporary config folder; the entry under test is always
    // taveloapp.desktop in it.
    QString pasta() const { return config_->path() + QStringLiteral("/autostart"); }

private slots:
    // init runs before every test function and every data row, so each run gets a fresh empty
    // temporary config folder; replacing the unique_ptr deletes the previous QTemporaryDir and its
    // files, so entries never carry over between tests.
    void init() { config_ = std::make_unique<QTemporaryDir>(); }

    // Primeira partida: registra uma vez, com a linha de comando que marca a partida de login.
    void primeiraPartidaRegistraUmaVez() {
        // Fresh in-memory preferences have no value for chaveConfigurada, which is what makes this
        // construction count as a first start.
        PreferenciasNaMemoria preferencias;
        RegistroDoMac registro(pasta(), QStringLiteral("/opt/tavelo/tavelo"));
        {
            // With the key unset, constructing AberturaComOMac registers the entry and stores true
            // under the key. The inner block destroys the object before the file is read, showing
            // the entry outlives it.
            AberturaComOMac abertura(registro, preferencias);
            QCOMPARE(abertura.situacao(), SituacaoDeInicio::ligada);
            QVERIFY(abertura.ligada());
            QCOMPARE(preferencias.booleano(AberturaComOMac::chaveConfigurada), std::optional<bool>(true));
        }
        const QByteArray entrada = ler(pasta() + QStringLiteral("/taveloapp.desktop"));
        QVERIFY(entrada.startsWith("[Desktop Entry]\n"));
        QVERIFY(entrada.contains("\nType=Application\n"));
        QVERIFY(entrada.contains("\nExec=\"/opt/tavelo/tavelo\" --ao-iniciar-a-sessao\n"));
        // The written entry must not be writable by other users.
        QCOMPARE(QFileInfo(pasta() + QStringLiteral("/taveloapp.desktop")).permissions() & QFileDevice::WriteOther,
                 QFileDevice::Permissions());
        // Exactly one file, hidden ones included, is left in the folder, so writing the entry
        // leaves no temporary files behind.
        QCOMPARE(QDir(pasta()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("taveloapp.desktop")});

        // A pessoa desligou: a partida seguinte não liga de novo.
        registro.desligar();
        // The key is already true, so this construction does not call ligar again; the user's
        // choice to turn it off survives the next start and no file reappears.
        AberturaComOMac depois(registro, preferencias);
        QCOMPARE(depois.situacao(), SituacaoDeInicio::desligada);
        QVERIFY(!QFile::exists(registro.caminho()));
    }

    // Uma primeira partida que não consegue registrar marca a preferência mesmo assim.
    void primeiraPartidaQueFalha() {
        // A regular file named like the autostart folder makes creating that folder impossible, so
        // every write of the entry fails.
        QFile bloqueio(pasta());  // um arquivo no lugar da pasta
        QVERIFY(bloqueio.open(QIODevice::WriteOnly));
        bloqueio.close();
        PreferenciasNaMemoria preferencias;
        RegistroDoMac registro(pasta(), QStringLiteral("/opt/tavelo/tavelo"));
        // Checks the failure at the registry level first, so the assertions below are really about
        // how AberturaComOMac absorbs it.
        QVERIFY_THROWS_EXCEPTION(FalhaDoSistema, registro.ligar());
        // The constructor swallows the failure. The situation stays desligada, but the key is
        // still marked true, so later starts will not try to register again.
        AberturaComOMac abertura(registro, preferencias);
        QCOMPARE(abertura.situacao(), SituacaoDeInicio::desligada);
        QCOMPARE(preferencias.booleano(AberturaComOMac::chaveConfigurada), std::optional<bool>(true));
        // Falhar ao ligar pela chave deixa a chave desligada.
        abertura.alternar();
        // alternar attempted ligar, which threw; the situation reported afterwards is still
        // desligada.
        QCOMPARE(abertura.situacao(), SituacaoDeInicio::desligada);
    }

    void alternar() {
        PreferenciasNaMemoria preferencias;
        RegistroDoMac registro(pasta(), QStringLiteral("/opt/tavelo/tavelo"));
        // A first start leaves the entry ligada, so the first alternar turns it off and the second
        // turns it back on.
        AberturaComOMac abertura(registro, preferencias);
        QSignalSpy mudou(&abertura, &AberturaComOMac::situacaoMudou);
        abertura.alternar();
        QCOMPARE(abertura.situacao(), SituacaoDeInicio::desligada);
        QVERIFY(!QFile::exists(registro.caminho()));
        abertura.alternar();
        QCOMPARE(abertura.situacao(), SituacaoDeInicio::ligada);
        QVERIFY(QFile::exists(registro.caminho()));
        // Two toggles that each changed the situation emit situacaoMudou once each.
        QCOMPARE(mudou.size(), 2);
    }

    // Renovar reescreve uma entrada ligada (com o executável novo); desligada, não faz nada.
    void renovar() {
        // Both objects share these preferences. The first construction, with the old executable,
        // registers and marks the key. The second sees the key and does not register, so the file
        // keeps /opt/antigo until renovar runs.
        PreferenciasNaMemoria preferencias;
        {
            RegistroDoMac antigo(pasta(), QStringLiteral("/opt/antigo/tavelo"));
            AberturaComOMac abertura(antigo, preferencias);
        }
        RegistroDoMac novo(pasta(), QStringLiteral("/opt/novo/tavelo"));
        AberturaComOMac abertura(novo, preferencias);
        QSignalSpy mudou(&abertura, &AberturaComOMac::situacaoMudou);
        // renovar rewrites the existing entry with this registry's executable without changing the
        // situation, hence zero situacaoMudou emissions.
        abertura.renovar();
        QCOMPARE(abertura.situacao(), SituacaoDeInicio::ligada);
        QVERIFY(ler(novo.caminho()).contains("\nExec=\"/opt/novo/tavelo\" --ao-iniciar-a-sessao\n"));
        QCOMPARE(mudou.size(), 0);

        abertura.alternar();
        // Once turned off, renovar must not recreate the entry.
        abertura.renovar();
        QCOMPARE(abertura.situacao(), SituacaoDeInicio::desligada);
        QVERIFY(!QFile::exists(novo.caminho()));
    }

    // Uma entrada que o desktop escondeu ou desligou conta como desligada.
    void entradaDesligadaPeloDesktop_data() {
        QTest::addColumn<QByteArray>("linha");
        QTest::addColumn<SituacaoDeInicio>("situacao");
        QTest::newRow("Hidden") << QByteArray("Hidden=true\n") << SituacaoDeInicio::desligada;
        QTest::newRow("GNOME") << QByteArray("X-GNOME-Autostart-enabled=false\n") << SituacaoDeInicio::desligada;
        QTest::newRow("ligada") << QByteArray("X-GNOME-Autostart-enabled=true\n") << SituacaoDeInicio::ligada;
        // Hidden=true under a group other than [Desktop Entry] is ignored, so the entry stays
        // ligada; only keys in the main group count.
        QTest::newRow("outro grupo") << QByteArray("[Outro]\nHidden=true\n") << SituacaoDeInicio::ligada;
    }
    void entradaDesligadaPeloDesktop() {
        QFETCH(QByteArray, linha);
        QFETCH(SituacaoDeInicio, situacao);
        QVERIFY(QDir().mkpath(pasta()));
        QFile f(pasta() + QStringLiteral("/taveloapp.desktop"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The extra line is appended after the main group's lines. In the "outro grupo" row it
        // opens a new group, placing Hidden there.
        f.write("[Desktop Entry]\nType=Application\nExec=tavelo\n" + linha);
        f.close();
        // situacao only reads the entry already in the folder, so the executable path "/x" plays
        // no part.
        QCOMPARE(RegistroDoMac(pasta(), QStringLiteral("/x")).situacao(), situacao);
    }

    void linhaDeComando_data() {
        QTest::addColumn<QString>("executavel");
        QTest::addColumn<QString>("exec");
        // The executable is always wrapped in double quotes, with the login flag appended as a
        // separate argument.
        QTest::newRow("simples") << "/usr/bin/tavelo" << "\"/usr/bin/tavelo\" --ao-iniciar-a-sessao";
        QTest::newRow("espaço") << "/opt/Meu App/tavelo" << "\"/opt/Meu App/tavelo\" --ao-iniciar-a-sessao";
        // Dentro das aspas: \" e \$; depois cada barra dobra no arquivo.
        QTest::newRow("aspas e cifrão") << "/a\"b$c" << "\"/a\\\\\"b\\\\$c\" --ao-iniciar-a-sessao";
        // The single backslash is escaped inside the quotes to two, and then each of those doubles
        // in the file, giving four: the C++ literal holds eight source backslashes.
        QTest::newRow("barra") << "/a\\b" << "\"/a\\\\\\\\b\" --ao-iniciar-a-sessao";
        // A percent starts a field code in a desktop-entry Exec line. Doubling it to %% keeps "%f"
        // from being read as a file-list placeholder.
        QTest::newRow("porcento") << "/a%fb" << "\"/a%%fb\" --ao-iniciar-a-sessao";
    }
    void linhaDeComando() {
        QFETCH(QString, executavel);
        QFETCH(QString, exec);
        // linhaDeComando is static and builds the string without touching the disk.
        QCOMPARE(RegistroDoMac::linhaDeComando(executavel), exec);
    }
    // A entrada aponta o caminho que sobrevive a uma troca de versão: bin/tavelo quando ele
    // leva a um executável da mesma pasta lib/tavelo; senão, o próprio executável.
    void executavelEstavel_data() {
        QTest::addColumn<QStringList>("arquivos");
        QTest::addColumn<QStringList>("ligacoes");  // "caminho>destino"
        QTest::addColumn<QString>("executavel");
        QTest::addColumn<QString>("esperado");
        // bin/tavelo points through lib/tavelo/atual, which points at versoes/0.2.0, so the chain
        // ends at the versioned executable. Both link targets are relative to the link's own
        // folder.
        const QStringList atualizavel{"bin/tavelo>../lib/tavelo/atual/tavelo", "lib/tavelo/atual>versoes/0.2.0"};
        QTest::newRow("atualizável") << QStringList{"lib/tavelo/versoes/0.2.0/tavelo"} << atualizavel
                                     << "lib/tavelo/versoes/0.2.0/tavelo" << "bin/tavelo";
        // A versão anterior, ainda aberta enquanto a nova é posta em uso.
        QTest::newRow("versão anterior")
            << QStringList{"lib/tavelo/versoes/0.1.0/tavelo", "lib/tavelo/versoes/0.2.0/tavelo"} << atualizavel
            << "lib/tavelo/versoes/0.1.0/tavelo" << "bin/tavelo";
        // In a package layout, bin/tavelo points straight at lib/tavelo/tavelo. That is still the
        // executable's lib/tavelo folder, so bin/tavelo is chosen.
        QTest::newRow("pacote") << QStringList{"lib/tavelo/tavelo"} << QStringList{"bin/tavelo>../lib/tavelo/tavelo"}
                                << "lib/tavelo/tavelo" << "bin/tavelo";
        QTest::newRow("sem bin") << QStringList{"lib/tavelo/versoes/0.2.0/tavelo"}
                                 << QStringList{"lib/tavelo/atual>versoes/0.2.0"} << "lib/tavelo/versoes/0.2.0/tavelo"
                                 << "lib/tavelo/versoes/0.2.0/tavelo";
        // Here bin/tavelo is a plain file rather than a link into lib/tavelo, so it is not trusted
        // as the stable path.
        QTest::newRow("bin de outro") << QStringList{"lib/tavelo/versoes/0.2.0/tavelo", "bin/tavelo"}
                                      << QStringList{} << "lib/tavelo/versoes/0.2.0/tavelo"
                                      << "lib/tavelo/versoes/0.2.0/tavelo";
        // bin/tavelo leads to opt/tavelo, outside the executable's lib/tavelo folder, so the
        // executable's own path is kept.
        QTest::newRow("bin para outra pasta")
            << QStringList{"lib/tavelo/tavelo", "opt/tavelo"} << QStringList{"bin/tavelo>../opt/tavelo"}
            << "lib/tavelo/tavelo" << "lib/tavelo/tavelo";
        QTest::newRow("compilação") << QStringList{"compilacao/Tavelo/tavelo"} << QStringList{}
                                    << "compilacao/Tavelo/tavelo" << "compilacao/Tavelo/tavelo";
        // The link does reach the executable, but its folder is lib/outro rather than lib/tavelo,
        // so bin/tavelo is rejected.
        QTest::newRow("outra pasta lib") << QStringList{"lib/outro/tavelo"} << QStringList{"bin/tavelo>../lib/outro/tavelo"}
                                         << "lib/outro/tavelo" << "lib/outro/tavelo";
    }
    void executavelEstavel() {
        QFETCH(QStringList, arquivos);
        QFETCH(QStringList, ligacoes);
        QFETCH(QString, executavel);
        QFETCH(QString, esperado);
        // Every row builds its tree under its own prefix inside the fresh temporary folder.
        const QString raiz = config_->path() + QStringLiteral("/prefixo/");
        for (const QString& arquivo : arquivos) {
            QVERIFY(QDir().mkpath(QFileInfo(raiz + arquivo).absolutePath()));
            QFile f(raiz + arquivo);
            // Opening for writing creates an empty file; only its existence matters.
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        for (const QString& ligacao : ligacoes) {
            // Each entry reads "caminho>destino". The target stays relative, so it resolves from
            // the link's folder exactly as in an installed tree.
            const QStringList partes = ligacao.split(u'>');
            QVERIFY(QDir().mkpath(QFileInfo(raiz + partes[0]).absolutePath()));
            QVERIFY(QFile::link(partes[1], raiz + partes[0]));
        }
        // Both sides carry the same absolute prefix, so the comparison checks where the resolution
        // lands inside this tree.
        QCOMPARE(RegistroDoMac::executavelEstavel(raiz + executavel), raiz + esperado);
    }

    void linhaDeComandoComQuebra() {
        // A newline cannot be represented inside one Exec line, so linhaDeComando throws instead
        // of producing an entry that would break.
        QVERIFY_THROWS_EXCEPTION(FalhaDoSistema, RegistroDoMac::linhaDeComando(QStringLiteral("/a\nb")));
    }

    void partidaDeLogin() {
        // Only the exact flag as a separate argument counts. A value suffix or a different flag,
        // as in the next lines, is not a login start.
        QVERIFY(RegistroDoMac::partidaDeLogin({"tavelo", "--ao-iniciar-a-sessao"}));
        QVERIFY(!RegistroDoMac::partidaDeLogin({"tavelo"}));
        QVERIFY(!RegistroDoMac::partidaDeLogin({"tavelo", "--ao-iniciar-a-sessao=1"}));
        QVERIFY(!RegistroDoMac::partidaDeLogin({"tavelo", "--instalado"}));
    }

    // Esperando aprovação, a chave aparece ligada e pressioná-la desliga.
    void aguardandoAprovacao() {
        PreferenciasNaMemoria preferencias;
        // The key is already set, so the constructor must not call ligar or desligar.
        preferencias.definirBooleano(AberturaComOMac::chaveConfigurada, true);
        RegistroFalso registro;
        registro.atual = SituacaoDeInicio::aguardandoAprovacao;
        AberturaComOMac abertura(registro, preferencias);
        QVERIFY(registro.chamadas.isEmpty());
        QVERIFY(abertura.ligada());
        QVERIFY(abertura.aguardandoAprovacao());
        abertura.renovar();  // só renova o que está ligado
        QVERIFY(registro.chamadas.isEmpty());
        // Awaiting approval counts as on, so alternar calls desligar, and afterwards the fake
        // reports desligada.
        abertura.alternar();
        QCOMPARE(registro.chamadas, QStringList{"desligar"});
        QVERIFY(!abertura.ligada());
    }

    // Erros engolidos: a situação é a que o sistema relata depois.
    void errosEngolidos() {
        PreferenciasNaMemoria preferencias;
        RegistroFalso registro;
        // Every ligar and desligar now throws.
        registro.falhar = true;
        AberturaComOMac abertura(registro, preferencias);
        // The first start tries ligar exactly once, and the exception does not escape the
        // constructor.
        QCOMPARE(registro.chamadas, QStringList{"ligar"});
        QCOMPARE(abertura.situacao(), SituacaoDeInicio::desligada);
        QCOMPARE(preferencias.booleano(AberturaComOMac::chaveConfigurada), std::optional<bool>(true));
        // Simulates the system reporting the entry as on. renovar then tries desligar followed by
        // ligar; both throw, and the situation read afterwards is whatever the fake reports.
        registro.atual = SituacaoDeInicio::ligada;
        abertura.renovar();
        QCOMPARE(registro.chamadas, (QStringList{"ligar", "desligar", "ligar"}));
        QCOMPARE(abertura.situacao(), SituacaoDeInicio::ligada);
    }
};

QTEST_GUILESS_MAIN(TesteAberturaComOMac)
#include "teste_abertura_com_o_mac.moc"

/*
 * Tests the Permissoes helpers: which sound-settings program and arguments open for the microphone
 * and for the computer's audio, given a desktop environment name and a lookup for installed
 * programs. They also check that only absolute paths count, that abrir starts a program directly
 * with its arguments unchanged, and how the microphone permission check behaves with and without a
 * sound server. The lookup is passed in as Permissoes::Procurar, so each data row fakes the
 * installed programs without touching the real system. Only the last test depends on the test
 * sound server, guarded by PULAR_SEM_SERVIDOR_DE_SOM.
 */
#include "gravacao/Permissoes.h"

#include "ServidorDeSomDeTeste.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace servidor_de_som;

class TesteCapturaPermissoes : public QObject {
    Q_OBJECT
private slots:
    // Cada ambiente com os programas instalados: o que abre para o microfone e para o áudio
    // do computador (vazio: nada, e o botão some).
    void escolhaDaConfiguracaoDeSom_data() {
        // The environment may hold several names separated by colons, as in the Ubuntu row. Each
        // expected list is the program path followed by its arguments, and it is empty when
        // nothing should open.
        QTest::addColumn<QString>("ambiente");
        QTest::addColumn<QStringList>("instalados");
        QTest::addColumn<QStringList>("microfone");
        QTest::addColumn<QStringList>("computador");
        const QString gcc = QStringLiteral("gnome-control-center");
        const QString ss = QStringLiteral("systemsettings");
        const QString ss5 = QStringLiteral("systemsettings5");
        const QString pavu = QStringLiteral("pavucontrol");
        // Expected paths start with /usr/bin/ because the fake lookup below adds that prefix to
        // any installed name.
        const QStringList som{QStringLiteral("/usr/bin/gnome-control-center"), QStringLiteral("sound")};
        const QStringList kde{QStringLiteral("/usr/bin/systemsettings"), QStringLiteral("kcm_pulseaudio")};
        const QStringList kde5{QStringLiteral("/usr/bin/systemsettings5"), QStringLiteral("kcm_pulseaudio")};
        const QStringList entrada{QStringLiteral("/usr/bin/pavucontrol"), QStringLiteral("--tab=4")};
        const QStringList saida{QStringLiteral("/usr/bin/pavucontrol"), QStringLiteral("--tab=3")};
        const QStringList nada;

        QTest::newRow("GNOME com tudo") << "GNOME" << QStringList{gcc, ss, pavu} << som << som;
        QTest::newRow("Ubuntu") << "ubuntu:GNOME" << QStringList{gcc} << som << som;
        // Without the GNOME panel the choice falls back to pavucontrol: tab 4 for the microphone,
        // tab 3 for the computer's audio. An installed systemsettings is not used outside KDE.
        QTest::newRow("GNOME sem o painel, com pavucontrol") << "GNOME" << QStringList{ss, pavu} << entrada << saida;
        QTest::newRow("GNOME sem nada") << "GNOME" << QStringList{ss} << nada << nada;
        QTest::newRow("Unity") << "Unity" << QStringList{gcc, pavu} << som << som;
        QTest::newRow("KDE com tudo") << "KDE" << QStringList{gcc, ss, ss5, pavu} << kde << kde;
        QTest::newRow("KDE só com o nome antigo") << "KDE" << QStringList{ss5} << kde5 << kde5;
        QTest::newRow("KDE sem Configurações do sistema") << "KDE" << QStringList{gcc, pavu} << entrada << saida;
        QTest::newRow("kde minúsculo") << "kde" << QStringList{ss} << kde << kde;
        QTest::newRow("XFCE com pavucontrol") << "XFCE" << QStringList{gcc, ss, pavu} << entrada << saida;
        QTest::newRow("XFCE sem pavucontrol") << "XFCE" << QStringList{gcc, ss} << nada << nada;
        QTest::newRow("sem ambiente") << "" << QStringList{gcc, pavu} << entrada << saida;
        QTest::newRow("sem ambiente nem programas") << "" << QStringList{} << nada << nada;
        // "GNOME-Flashback" matches no known name, so an installed gnome-control-center is not
        // offered, and without pavucontrol nothing opens.
        QTest::newRow("nome parecido não vale") << "GNOME-Flashback" << QStringList{gcc} << nada << nada;
    }
    void escolhaDaConfiguracaoDeSom() {
        QFETCH(QString, ambiente);
        QFETCH(QStringList, instalados);
        QFETCH(QStringList, microfone);
        QFETCH(QStringList, computador);
        QStringList procurados;
        // Records every name asked for, and returns /usr/bin/<name> only for names in the row's
        // list. Otherwise it returns an empty string, standing for a missing program.
        const Permissoes::Procurar procurar = [&](const QString& programa) {
            procurados << programa;
            return instalados.contains(programa) ? QStringLiteral("/usr/bin/") + programa : QString();
        };
        // Flattens the optional result into program plus arguments so it compares directly with
        // the table; an empty optional becomes an empty list, matching the nada rows.
        const auto comoLista = [](const std::optional<AjustesDeSom>& a) {
            return a ? QStringList{a->programa} + a->argumentos : QStringList{};
        };
        QCOMPARE(comoLista(Permissoes::microfone(ambiente, procurar)), microfone);
        QCOMPARE(comoLista(Permissoes::audioDoComputador(ambiente, procurar)), computador);
        // Só os três programas conhecidos são procurados.
        for (const QString& p : procurados)
            QVERIFY2(QStringList({"gnome-control-center", "systemsettings", "systemsettings5", "pavucontrol"}).contains(p),
                     qPrintable(p));
    }

    // Um nome sem caminho (procura que não deu caminho absoluto) não conta como instalado.
    void soCaminhoAbsoluto() {
        // The lookup returns the bare name, never an absolute path, so nothing counts as
        // installed.
        const Permissoes::Procurar relativo = [](const QString& programa) { return programa; };
        QVERIFY(!Permissoes::microfone(QStringLiteral("GNOME"), relativo));
        // A null lookup also gives no result instead of being called.
        QVERIFY(!Permissoes::audioDoComputador(QStringLiteral("KDE"), nullptr));
        QVERIFY(!Permissoes::abrir(AjustesDeSom{QStringLiteral("pavucontrol"), {}}));
    }

    // O programa parte desligado, com os argumentos tal como estão (sem shell que os leia).
    void abrirLancaSemShell() {
        QTemporaryDir pasta;
        QVERIFY(pasta.isValid());
        const QString programa = pasta.filePath(QStringLiteral("ajustes"));
        const QString saida = pasta.filePath(QStringLiteral("argumentos"));
        QFile script(programa);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script writes each argument on its own line to a temporary file and then renames it,
        // so the test never reads a half-written file.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$(dirname \"$0\")/argumentos\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The second argument holds shell syntax; it must arrive as one literal argument, not be
        // expanded.
        const QStringList argumentos{QStringLiteral("--tab=4"), QStringLiteral("$(touch injetado); x")};
        QVERIFY(Permissoes::abrir(AjustesDeSom{programa, argumentos}));
        // abrir returns without waiting for the program, so the test polls up to 10 s for the
        // output file.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(saida), 10000);
        QFile lido(saida);
        QVERIFY(lido.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(lido.readAll()), argumentos.join(u'\n') + u'\n');
        QVERIFY(!Permissoes::abrir(AjustesDeSom{pasta.filePath(QStringLiteral("nao-existe")), {}}));
    }

    void semServidorNaoEhRecusa() {
        // PULSE_SERVER points at a socket that doesn't exist, so no server answers. The old value
        // is put back before the assertion, so a failure does not leave it set.
        const QByteArray antes = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:/nao/existe/tavelo");
        const bool permitido = Permissoes::microfonePermitido();
        qputenv("PULSE_SERVER", antes);
        QVERIFY(permitido);
    }

    void servidorQueAceitaPermite() {
        PULAR_SEM_SERVIDOR_DE_SOM();
        restaurar();
        QVERIFY(Permissoes::microfonePermitido());
        // permitirMicrofone is a coroutine task; waitFor runs it to the end here, and its result
        // must be true.
        QVERIFY(QCoro::waitFor(Permissoes::permitirMicrofone()));
    }
};

QTEST_GUILESS_MAIN(TesteCapturaPermissoes)
#include "teste_captura_permissoes.moc"

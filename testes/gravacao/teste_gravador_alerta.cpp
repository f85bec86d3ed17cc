// Os oito alertas do gravador: textos fixos, igualdade e página de ajustes.

#include "gravacao/Alerta.h"
#include "gravacao/Permissoes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Checks each alert case against its fixed text, its description, its settings page and the
// sound-settings command it resolves to, then checks alert equality and that a thrown alert can be
// caught as a Falha. initTestCase puts a dummy pavucontrol in a temporary directory, makes that
// directory the whole PATH and clears the desktop variable. The commands that textos expects
// therefore point at that file, with the tab argument picking the page.
Q_DECLARE_METATYPE(Alerta::Caso)
Q_DECLARE_METATYPE(Alerta::Pagina)

class TesteGravadorAlerta : public QObject {
    Q_OBJECT

    QTemporaryDir pasta;

private slots:
    // Um ambiente sem área de trabalho conhecida, com um pavucontrol (de mentira) no PATH:
    // as duas páginas abrem abas diferentes, então dá para ver qual alerta aponta para qual.
    void initTestCase() {
        QVERIFY(pasta.isValid());
        // The program only has to exist and be executable by its owner, so a bare shebang line is
        // enough content.
        QFile programa(pasta.filePath(QStringLiteral("pavucontrol")));
        QVERIFY(programa.open(QIODevice::WriteOnly));
        programa.write("#!/bin/sh\n");
        programa.close();
        QVERIFY(programa.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        // PATH is replaced, not extended, so the only pavucontrol that can be found is the one in
        // the temporary directory.
        qputenv("PATH", QFile::encodeName(pasta.path()));
        qunsetenv("XDG_CURRENT_DESKTOP");
    }

    void textos_data() {
        QTest::addColumn<Alerta::Caso>("caso");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<Alerta::Pagina>("pagina");
        using C = Alerta::Caso;
        using P = Alerta::Pagina;
        // Each row gives the case, the exact user-facing text and the page it sends the user to;
        // nenhuma means no settings command at all.
        QTest::newRow("semMicrofone") << C::semMicrofone << "Falta a permissão do microfone." << P::microfone;
        QTest::newRow("gravandoSemMicrofone")
            << C::gravandoSemMicrofone
            << "Gravando sem microfone. A sua voz entra assim que um microfone for conectado." << P::nenhuma;
        QTest::newRow("semAudioDoComputador")
            << C::semAudioDoComputador
            << "Não foi possível captar o áudio do computador. Confira a permissão do áudio do computador."
            << P::audioDoComputador;
        QTest::newRow("computadorEmSilencio")
            << C::computadorEmSilencio
            << "O áudio do computador ficou em silêncio. Se havia som, confira a permissão do áudio do computador."
            << P::audioDoComputador;
        QTest::newRow("semSomDoComputador")
            << C::semSomDoComputador << "Sem o som do computador. O app tenta religar a cada 5 segundos."
            << P::nenhuma;
        QTest::newRow("escritaFalhou") << C::escritaFalhou
                                       << "A gravação parou: não foi possível escrever o áudio." << P::nenhuma;
        QTest::newRow("semChave")
            << C::semChave << "Não foi possível abrir a chave das gravações no chaveiro. Nada foi gravado."
            << P::nenhuma;
    }
    void textos() {
        QFETCH(Alerta::Caso, caso);
        QFETCH(QString, texto);
        QFETCH(Alerta::Pagina, pagina);
        const Alerta a(caso);
        QCOMPARE(a.texto(), texto);
        // The description must equal the text, because the same string is what the thrown error
        // carries.
        QCOMPARE(a.descricao(), texto); // também é o erro lançado
        QCOMPARE(a.pagina(), pagina);
        const QString pavucontrol = pasta.filePath(QStringLiteral("pavucontrol"));
        // microfone expects --tab=4, audioDoComputador expects --tab=3, and any other page expects
        // no command.
        const std::optional<AjustesDeSom> esperado =
            pagina == Alerta::Pagina::microfone           ? AjustesDeSom{pavucontrol, {QStringLiteral("--tab=4")}}
            : pagina == Alerta::Pagina::audioDoComputador ? AjustesDeSom{pavucontrol, {QStringLiteral("--tab=3")}}
                                                          : std::optional<AjustesDeSom>();
        QCOMPARE(a.ajustes(), esperado);
        // The alert's command must match the Permissoes function for the same page, so both paths
        // resolve the same way.
        QCOMPARE(a.ajustes(), pagina == Alerta::Pagina::microfone           ? Permissoes::microfone()
                              : pagina == Alerta::Pagina::audioDoComputador ? Permissoes::audioDoComputador()
                                                                            : std::nullopt);
    }

    void igualdade() {
        QVERIFY(Alerta::falha("a") == Alerta::falha("a"));
        QVERIFY(!(Alerta::falha("a") == Alerta::falha("b")));
        // An empty falha still differs from semChave, so equality compares the case as well as the
        // text.
        QVERIFY(!(Alerta::falha("") == Alerta::semChave()));
        QVERIFY(Alerta::semChave() == Alerta(Alerta::Caso::semChave));
        QCOMPARE(Alerta::falha("Sem espaço.").texto(), QStringLiteral("Sem espaço."));
        QVERIFY(!Alerta::falha("x").ajustes());
        // The catch by const Falha& works only because Alerta derives from Falha; its descricao
        // gives back the alert text.
        try {
            throw Alerta::semChave();
        } catch (const Falha& f) {
            QCOMPARE(f.descricao(), Alerta::semChave().texto());
        }
    }
};

QTEST_GUILESS_MAIN(TesteGravadorAlerta)
#include "teste_gravador_alerta.moc"

/*
 * Checks the table lookup that turns an identifier into a meeting app's display name. A
 * data-driven test feeds identifiers through AppsDeReuniao::nome and compares the result with the
 * expected name, where an empty name means no match. A second test fixes the table's size, its
 * first and last entries, and that no identifier repeats. The rows expect a match for an exact
 * identifier, or for one followed by a dot and anything after it. They expect no match for a bare
 * prefix, a longer last word or different letter case.
 */
#include "reuniao/AppsDeReuniao.h"

#include <QSet>
#include <QTest>

class TesteAppsDeReuniao : public QObject {
    Q_OBJECT
private slots:
    void nome_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("esperado");  // vazio = nenhum
        QTest::newRow("zoom") << "us.zoom.xos" << "Zoom";
        QTest::newRow("teams2") << "com.microsoft.teams2" << "Microsoft Teams";
        QTest::newRow("teams2 auxiliar") << "com.microsoft.teams2.helper" << "Microsoft Teams";
        QTest::newRow("teams clássico") << "com.microsoft.teams" << "Microsoft Teams";
        // The known identifier runs on into more letters with no dot, and this must not match, so
        // the lookup is not a plain prefix test.
        QTest::newRow("sem ponto depois do identificador") << "com.microsoft.teamsx" << "";
        QTest::newRow("vcxpc") << "com.microsoft.vcxpc" << "Microsoft Teams";
        QTest::newRow("webex") << "com.cisco.webexmeetingsapp" << "Webex";
        QTest::newRow("webex gerente") << "com.webex.meetingmanager" << "Webex";
        QTest::newRow("webex spark") << "Cisco-Systems.Spark" << "Webex";
        QTest::newRow("facetime") << "com.apple.FaceTime" << "FaceTime";
        QTest::newRow("serviço de conferência") << "com.apple.avconferenced" << "FaceTime";
        QTest::newRow("slack") << "com.tinyspeck.slackmacgap" << "Slack";
        QTest::newRow("discord") << "com.hnc.Discord" << "Discord";
        QTest::newRow("chrome") << "com.google.Chrome" << "Google Chrome";
        QTest::newRow("chrome auxiliar") << "com.google.Chrome.helper" << "Google Chrome";
        // This differs from the row above only in letter case and expects no match.
        QTest::newRow("chrome outra caixa") << "com.google.chrome" << "";
        QTest::newRow("safari") << "com.apple.Safari" << "Safari";
        QTest::newRow("webkit gpu") << "com.apple.WebKit.GPU" << "Safari";
        QTest::newRow("edge") << "com.microsoft.edgemac" << "Microsoft Edge";
        QTest::newRow("firefox") << "org.mozilla.firefox" << "Firefox";
        QTest::newRow("arc") << "company.thebrowser.Browser" << "Arc";
        QTest::newRow("brave") << "com.brave.Browser" << "Brave";
        QTest::newRow("vazio") << "" << "";
        QTest::newRow("só o prefixo") << "us.zoom" << "";
        // A trailing dot with nothing after it still counts as identifier plus dot, so it matches.
        QTest::newRow("ponto sozinho depois") << "us.zoom.xos." << "Zoom";
        QTest::newRow("desconhecido") << "org.gnome.Nautilus" << "";
    }
    void nome() {
        QFETCH(QString, id);
        QFETCH(QString, esperado);
        const std::optional<QString> obtido = AppsDeReuniao::nome(id);
        if (esperado.isEmpty()) {
            // On an unexpected match, the name that was found becomes the failure message.
            QVERIFY2(!obtido, qPrintable(obtido.value_or(QString())));
        } else {
            QVERIFY(obtido);
            QCOMPARE(*obtido, esperado);
        }
    }

    void tabelaTemAsDezoitoLinhasNaOrdem() {
        const auto& tabela = AppsDeReuniao::conhecidos();
        // The literal is a std::size_t so that both QCOMPARE arguments have the type of size().
        QCOMPARE(tabela.size(), std::size_t{18});
        QCOMPARE(tabela.front().identificador.toString(), QStringLiteral("us.zoom.xos"));
        QCOMPARE(tabela.back().identificador.toString(), QStringLiteral("com.brave.Browser"));
        QSet<QString> ids;
        for (const auto& linha : tabela) ids.insert(linha.identificador.toString());
        // Putting every identifier into a set and still getting 18 proves that none repeats.
        QCOMPARE(ids.size(), 18);
    }
};

QTEST_GUILESS_MAIN(TesteAppsDeReuniao)
#include "teste_apps_de_reuniao.moc"

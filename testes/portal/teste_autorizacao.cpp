// Autorização PKCE: verificador, estado, desafio S256 (RFC 7636, apêndice B),
// nome do dispositivo, endereço da página e leitura do retorno.

#include "portal/Autorizacao.h"
#include "portal/FalhaDeConta.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QUrlQuery>

class TesteAutorizacao : public QObject {
    Q_OBJECT

private slots:
    void desafioDaRfc7636() {
        // Passing a fixed verifier and state makes desafio deterministic, so it can be compared
        // with a precomputed value.
        const Autorizacao a(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), QStringLiteral("e"));
        QCOMPARE(a.desafio(), QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    }

    void verificadorEEstadoSorteados() {
        const QRegularExpression base64url(QStringLiteral("^[A-Za-z0-9_-]+$"));
        QSet<QString> vistos;
        for (int i = 0; i < 200; ++i) {
            // The default constructor draws a new verifier and state each time.
            const Autorizacao a;
            // 43 unpadded base64url characters are the length of 32 bytes (43 × 6 = 258 bits), and
            // 22 are the length of 16 bytes (22 × 6 = 132 bits).
            QCOMPARE(a.verificador.size(), 43);
            QCOMPARE(a.estado.size(), 22);
            QVERIFY(base64url.match(a.verificador).hasMatch());
            QVERIFY(base64url.match(a.estado).hasMatch());
            // The S256 challenge also has 43 characters, the unpadded base64url length of a
            // 32-byte SHA-256 digest.
            QCOMPARE(a.desafio().size(), 43);
            // Over 200 draws no verifier or state may repeat, including across the two kinds,
            // which would show the values are not drawn afresh.
            QVERIFY(!vistos.contains(a.verificador));
            QVERIFY(!vistos.contains(a.estado));
            vistos << a.verificador << a.estado;
        }
    }

    void nomeDoDispositivo_data() {
        QTest::addColumn<QString>("nome");
        QTest::addColumn<QString>("esperado");
        // Spaces, tabs, line breaks, no-break spaces and control characters all count as empty;
        // when nothing else remains, the name falls back to "Linux".
        QTest::newRow("só espaços e controles") << QStringLiteral(" \t\n\u00A0\u0001 \r") << QStringLiteral("Linux");
        QTest::newRow("vazio") << QString() << QStringLiteral("Linux");
        // Control characters inside the name are removed, not turned into spaces, so the two
        // halves join into one word, and surrounding spaces are trimmed.
        QTest::newRow("controles no meio") << QStringLiteral("Note\u0007book\n da Ana ")
                                           << QStringLiteral("Notebook da Ana");
        // The limit is 120 characters, so a 200-character name keeps its first 120.
        QTest::newRow("200 caracteres") << QString(200, QLatin1Char('a')) << QString(120, QLatin1Char('a'));
        // Um caractere percebido pode ter vários pontos de código: corta em caracteres, não em bytes.
        const QString acento = QStringLiteral("e\u0301");
        // Each e with a combining accent is one perceived character made of two code units, so 130
        // of them become 120, which is 240 code units.
        QTest::newRow("acentos combinados") << acento.repeated(130) << acento.repeated(120);
        const QString bandeira = QStringLiteral("\U0001F1E7\U0001F1F7");
        // Each flag is two regional indicators, four UTF-16 code units, and it is counted as one
        // character; 121 flags become 120 without splitting a pair.
        QTest::newRow("bandeiras") << bandeira.repeated(121) << bandeira.repeated(120);
    }
    void nomeDoDispositivo() {
        QFETCH(QString, nome);
        QFETCH(QString, esperado);
        QCOMPARE(Autorizacao::nomeDoDispositivo(nome), esperado);
    }

    void enderecoDaPagina() {
        const Autorizacao a(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
                            QStringLiteral("estado_-22caracteres00"));
        // The device name holds +, &, =, #, spaces and accented letters, all of which must be
        // percent-encoded so they are not read as query syntax; the port goes into the loopback
        // redirect address.
        const QUrl url = a.endereco(QUrl(QStringLiteral("https://portal.exemplo:8443/quorvo/")),
                                    QStringLiteral("Mac+Ana & Cia=1 #2 ção"), 50123);
        // The base path is kept and aplicativo/autorizar is appended, the parameters follow a
        // fixed order, and the redirect address keeps its colons and slashes while the device name
        // is fully encoded.
        QCOMPARE(url.toString(QUrl::FullyEncoded),
                 QStringLiteral("https://portal.exemplo:8443/quorvo/aplicativo/autorizar"
                                "?aplicativo=tavelo"
                                "&dispositivo=Mac%2BAna%20%26%20Cia%3D1%20%232%20%C3%A7%C3%A3o"
                                "&redirect_uri=http://127.0.0.1:50123/retorno"
                                "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
                                "&code_challenge_method=S256"
                                "&state=estado_-22caracteres00"));
        // Lido de volta, cada valor é o que foi mandado.
        const QUrlQuery consulta(url);
        QCOMPARE(consulta.queryItemValue(QStringLiteral("dispositivo"), QUrl::FullyDecoded),
                 QStringLiteral("Mac+Ana & Cia=1 #2 ção"));
        QCOMPARE(consulta.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
                 QStringLiteral("http://127.0.0.1:50123/retorno"));
    }

    void enderecoSemCaminho() {
        const Autorizacao a(QStringLiteral("v"), QStringLiteral("s"));
        const QUrl url = a.endereco(QUrl(QStringLiteral("https://portal.exemplo")), QStringLiteral("Mac"), 1);
        // A base address with no path still gets a single leading slash before the appended
        // segments.
        QCOMPARE(url.path(), QStringLiteral("/aplicativo/autorizar"));
    }

    void codigoDoRetorno_data() {
        QTest::addColumn<QString>("retorno");
        QTest::addColumn<QString>("codigo");  // vazio: falha
        QTest::addColumn<int>("falha");
        // -1 marks rows where codigo must return; otherwise the column holds a FalhaDeConta case
        // as an int so the data table can carry it.
        const int nenhuma = -1;
        const int invalido = static_cast<int>(FalhaDeConta::Caso::retornoInvalido);
        const int cancelada = static_cast<int>(FalhaDeConta::Caso::cancelada);
        QTest::newRow("certo") << "http://127.0.0.1:1/retorno?code=abc&state=EST" << "abc" << nenhuma;
        QTest::newRow("codificado") << "http://127.0.0.1:1/retorno?state=EST&code=a%2Bb%20c" << "a+b c" << nenhuma;
        // With repeated parameters the first of each is used, so the state matches and code 1 is
        // returned.
        QTest::newRow("primeiro vale") << "http://127.0.0.1:1/retorno?state=EST&code=1&code=2&state=X" << "1"
                                       << nenhuma;
        QTest::newRow("outro estado") << "http://127.0.0.1:1/retorno?code=abc&state=OUTRO" << "" << invalido;
        QTest::newRow("sem estado") << "http://127.0.0.1:1/retorno?code=abc" << "" << invalido;
        QTest::newRow("sem consulta") << "http://127.0.0.1:1/retorno" << "" << invalido;
        // The state is checked before the error parameter, so an error with a wrong state is an
        // invalid return, not a cancellation.
        QTest::newRow("estado vem antes do erro")
            << "http://127.0.0.1:1/retorno?error=acesso_negado&state=X" << "" << invalido;
        QTest::newRow("acesso negado") << "http://127.0.0.1:1/retorno?error=acesso_negado&state=EST" << ""
                                       << cancelada;
        // An error other than the denial is ignored when a code is present.
        QTest::newRow("outro erro com código") << "http://127.0.0.1:1/retorno?error=outro&state=EST&code=z" << "z"
                                               << nenhuma;
        QTest::newRow("sem código") << "http://127.0.0.1:1/retorno?state=EST" << "" << invalido;
        // An empty code counts the same as a missing one.
        QTest::newRow("código vazio") << "http://127.0.0.1:1/retorno?state=EST&code=" << "" << invalido;
    }
    void codigoDoRetorno() {
        QFETCH(QString, retorno);
        QFETCH(QString, codigo);
        QFETCH(int, falha);
        const Autorizacao a(QStringLiteral("v"), QStringLiteral("EST"));
        // A row that expects a failure but gets a return fails on the comparison with -1; a row
        // that expects a code but gets a throw fails because its -1 cannot match any case.
        try {
            const QString lido = a.codigo(QUrl(retorno));
            QCOMPARE(falha, -1);
            QCOMPARE(lido, codigo);
        } catch (const FalhaDeConta& f) {
            QCOMPARE(static_cast<int>(f.caso()), falha);
        }
    }
};

QTEST_GUILESS_MAIN(TesteAutorizacao)
#include "teste_autorizacao.moc"

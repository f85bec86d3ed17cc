/*
 * Table-driven checks of the plain helpers behind startup: picking another instance id from a
 * list, validating the Portal address a build carries, reading that address from JSON, deciding
 * whether a URL has the Portal's origin, and working out the port for a URL. Each slot calls
 * static functions directly, which is why no application object is created.
 */
#include "inicio/EnderecoDoPortal.h"
#include "inicio/EnderecoNoPortal.h"
#include "inicio/InstanciaUnica.h"
#include "Montagem.h"
#include "inicio/Informacoes.h"

#include <QJsonObject>
#include <QTest>

class TesteEndereco : public QObject {
    Q_OBJECT

private slots:
    void outra_data() {
        QTest::addColumn<QList<qint32>>("lista");
        QTest::addColumn<qint32>("atual");
        // -1 stands for nullopt, through the value_or in outra.
        QTest::addColumn<qint32>("esperada"); // -1: nenhuma
        QTest::newRow("7 e 9, atual 7") << QList<qint32>{7, 9} << 7 << 9;
        QTest::newRow("9 e 7, atual 7") << QList<qint32>{9, 7} << 7 << 9;
        QTest::newRow("só a atual") << QList<qint32>{7} << 7 << -1;
        QTest::newRow("vazia") << QList<qint32>{} << 7 << -1;
        QTest::newRow("atual repetida") << QList<qint32>{7, 7} << 7 << -1;
        // The first element in list order that differs from atual wins. Copies of atual are
        // skipped, so {7, 7} yields none.
        QTest::newRow("primeira diferente vence") << QList<qint32>{7, 3, 9} << 7 << 3;
    }
    void outra() {
        QFETCH(QList<qint32>, lista);
        QFETCH(qint32, atual);
        QFETCH(qint32, esperada);
        const auto resposta = InstanciaUnica::outra(lista, atual);
        QCOMPARE(resposta.value_or(-1), esperada);
    }

    void validar_data() {
        QTest::addColumn<QVariant>("texto"); // inválido = ausente
        QTest::addColumn<QString>("falha");   // vazio = aceito
        QTest::addColumn<QString>("url");
        // A rejection message is this prefix followed by the offending text as given.
        const QString naoHttps = QStringLiteral("O endereço do Portal desta montagem não é https: ");
        const QString semEndereco = QStringLiteral("Esta montagem não traz o endereço do Portal.");
        QTest::newRow("ausente") << QVariant() << semEndereco << QString();
        // An empty string is treated the same as a missing address.
        QTest::newRow("vazio") << QVariant(QString()) << semEndereco << QString();
        QTest::newRow("http") << QVariant(QStringLiteral("http://portal.exemplo/"))
                              << naoHttps + "http://portal.exemplo/" << QString();
        QTest::newRow("https sem host") << QVariant(QStringLiteral("https:///caminho"))
                                        << naoHttps + "https:///caminho" << QString();
        // HTTPS in capitals, https with no host, and text that is not a URL are all rejected with
        // the "not https" message.
        QTest::newRow("https em maiúsculas") << QVariant(QStringLiteral("HTTPS://portal.exemplo/"))
                                             << naoHttps + "HTTPS://portal.exemplo/" << QString();
        QTest::newRow("não é endereço") << QVariant(QStringLiteral("portal exemplo"))
                                        << naoHttps + "portal exemplo" << QString();
        // Accepted addresses keep their path, trailing slash and port exactly as given.
        QTest::newRow("com caminho e barra") << QVariant(QStringLiteral("https://portal.exemplo/base/"))
                                             << QString() << QStringLiteral("https://portal.exemplo/base/");
        QTest::newRow("com porta") << QVariant(QStringLiteral("https://127.0.0.1:8443/")) << QString()
                                   << QStringLiteral("https://127.0.0.1:8443/");
    }
    void validar() {
        QFETCH(QVariant, texto);
        QFETCH(QString, falha);
        QFETCH(QString, url);
        // An invalid QVariant becomes nullopt and a valid one becomes its string, which gives the
        // separate "absent" and "empty" inputs.
        const auto resultado = EnderecoDoPortal::validar(
            texto.isValid() ? std::optional<QString>(texto.toString()) : std::nullopt);
        if (falha.isEmpty()) {
            QVERIFY(std::holds_alternative<QUrl>(resultado));
            QCOMPARE(std::get<QUrl>(resultado).toString(), url);
        } else {
            QVERIFY(std::holds_alternative<FalhaDeEndereco>(resultado));
            QCOMPARE(std::get<FalhaDeEndereco>(resultado).mensagem(), falha);
        }
    }

    void montagemLeValorDeTexto() {
        // A number under the key is treated as no address, not converted to text.
        const auto numero = Montagem::enderecoDe(QJsonObject{{"EnderecoDoPortal", 42}});
        QCOMPARE(std::get<FalhaDeEndereco>(numero).mensagem(),
                 QStringLiteral("Esta montagem não traz o endereço do Portal."));
        const auto bom = Montagem::enderecoDe(QJsonObject{{"EnderecoDoPortal", "https://p.exemplo/"}});
        QCOMPARE(std::get<QUrl>(bom), QUrl("https://p.exemplo/"));
        // A missing information file reads as empty rather than failing.
        QVERIFY(Informacoes::ler(QStringLiteral("/caminho/que/nao/existe")).isEmpty());
    }

    void aceito_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("portal");
        QTest::addColumn<bool>("esperado");
        QTest::newRow("mesma origem") << "https://portal.exemplo/a" << "https://portal.exemplo/" << true;
        QTest::newRow("esquema em maiúsculas") << "HTTPS://portal.exemplo/a" << "https://portal.exemplo/" << true;
        QTest::newRow("host com outra caixa") << "https://Portal.Exemplo/a" << "https://portal.exemplo/" << true;
        // Scheme and host compare without regard to case, and an explicit default port equals an
        // omitted one, e.g. :443 against an https Portal with no port.
        QTest::newRow("porta 443 explícita") << "https://portal.exemplo:443/a" << "https://portal.exemplo/" << true;
        // Any user or password part makes the URL unacceptable, even with a matching host.
        QTest::newRow("usuário") << "https://ana@portal.exemplo/a" << "https://portal.exemplo/" << false;
        QTest::newRow("senha") << "https://:x@portal.exemplo/a" << "https://portal.exemplo/" << false;
        QTest::newRow("8443 contra sem porta") << "https://portal.exemplo:8443/a" << "https://portal.exemplo/" << false;
        QTest::newRow("http") << "http://portal.exemplo/a" << "https://portal.exemplo/" << false;
        // Only https URLs are accepted, even when the Portal itself is http.
        QTest::newRow("http contra portal http") << "http://portal.exemplo/a" << "http://portal.exemplo/" << false;
        QTest::newRow("outro host") << "https://outro.exemplo/a" << "https://portal.exemplo/" << false;
        QTest::newRow("subdomínio") << "https://x.portal.exemplo/a" << "https://portal.exemplo/" << false;
        // A URL with no scheme is rejected, but a Portal with no scheme matches an https URL (last
        // row), since porta gives 443 for it.
        QTest::newRow("sem esquema") << "//portal.exemplo/a" << "https://portal.exemplo/" << false;
        QTest::newRow("portal sem host") << "https://portal.exemplo/a" << "https:///" << false;
        QTest::newRow("portal 8443, url 8443") << "https://portal.exemplo:8443/a" << "https://portal.exemplo:8443/" << true;
        QTest::newRow("portal 8443, url sem porta") << "https://portal.exemplo/a" << "https://portal.exemplo:8443/" << false;
        QTest::newRow("portal http sem porta") << "https://portal.exemplo/a" << "http://portal.exemplo/" << false;
        // An http Portal with no port means port 80, so an https URL on :80 matches it while one
        // on the default 443 does not.
        QTest::newRow("portal http, url :80") << "https://portal.exemplo:80/a" << "http://portal.exemplo/" << true;
        QTest::newRow("portal sem esquema") << "https://portal.exemplo/a" << "//portal.exemplo/" << true;
    }
    void aceito() {
        QFETCH(QString, url);
        QFETCH(QString, portal);
        QFETCH(bool, esperado);
        QCOMPARE(EnderecoNoPortal::aceito(QUrl(url), QUrl(portal)), esperado);
    }

    void porta() {
        // An explicit port wins. Otherwise it is 80 for http in any case and 443 for everything
        // else, including a URL with no scheme.
        QCOMPARE(EnderecoNoPortal::porta(QUrl("https://p.exemplo:8443/")), 8443);
        QCOMPARE(EnderecoNoPortal::porta(QUrl("http://p.exemplo/")), 80);
        QCOMPARE(EnderecoNoPortal::porta(QUrl("HTTP://p.exemplo/")), 80);
        QCOMPARE(EnderecoNoPortal::porta(QUrl("https://p.exemplo/")), 443);
        QCOMPARE(EnderecoNoPortal::porta(QUrl("//p.exemplo/")), 443);
    }
};

QTEST_APPLESS_MAIN(TesteEndereco)
#include "teste_endereco.moc"

// Um Portal hostil que redireciona cada pedido: o cliente do Portal nunca segue
// para outra origem (nem leva para lá o acesso, a renovação ou o corpo) e o
// pedido termina como falha de transporte; dentro da origem, segue.

#include "inicio/EnderecoNoPortal.h"
#include "portal/FalhaDeConta.h"
#include "portal/Portal.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// Um servidor HTTP mínimo na thread principal: guarda cada pedido inteiro e
// responde com o que `responder` decidir para ele.
class ServidorDeTeste : public QObject {
public:
    // Receives the whole request bytes, headers and body, and returns the raw response written
    // back before the connection is closed.
    std::function<QByteArray(const QByteArray& pedido)> responder;
    // Every complete request, in arrival order.
    QList<QByteArray> pedidos;
    // Counts accepted TCP connections even when no full request arrives, so a test can prove that
    // nothing connected at all.
    int conexoes = 0;

    ServidorDeTeste() {
        // Each connection gets its own buffer captured by its readyRead handler; sockets are
        // parented to the server object so they are deleted with it.
        QObject::connect(&servidor_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = servidor_.nextPendingConnection()) {
                ++conexoes;
                s->setParent(this);
                auto recebido = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, recebido] {
                    *recebido += s->readAll();
                    // Until the blank line ending the headers arrives, the handler only
                    // accumulates bytes.
                    const qsizetype fim = recebido->indexOf("\r\n\r\n");
                    if (fim < 0)
                        return;
                    // The header name is matched in lower case, and "content-length:" has 15
                    // characters, so mid(15) is the value; with no such header the body length is
                    // 0.
                    qsizetype corpo = 0;
                    for (const QByteArray& linha : recebido->left(fim).split('\n'))
                        if (linha.toLower().startsWith("content-length:"))
                            corpo = linha.mid(15).trimmed().toLongLong();
                    // For example, headers ending at fim 100 with Content-Length 20 need at least
                    // 124 bytes (100, plus 4 for the blank line, plus 20) before the request
                    // counts as complete.
                    if (recebido->size() < fim + 4 + corpo)
                        return;
                    pedidos << *recebido;
                    s->write(responder(*recebido));
                    // One request per connection: the socket closes right after answering,
                    // matching the Connection: close header from respostaHttp.
                    s->disconnectFromHost();
                });
            }
        });
        // Port 0 lets the system pick a free loopback port that endereco reads back, so two
        // servers in one test get different ports and therefore different origins.
        servidor_.listen(QHostAddress::LocalHost, 0);
    }
    QUrl endereco(const QString& caminho = QStringLiteral("/")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(servidor_.serverPort()).arg(caminho));
    }
    // Searches every stored request, headers and body alike, for the bytes; used to show that a
    // credential never arrived.
    bool recebeuAlgo(const QByteArray& trecho) const {
        for (const QByteArray& p : pedidos)
            if (p.contains(trecho))
                return true;
        return false;
    }

private:
    QTcpServer servidor_;
};

// extra must end in CRLF itself when it is not empty. Content-Length is taken from corpo so the
// client reads exactly that body.
QByteArray respostaHttp(const QByteArray& status, const QByteArray& extra, const QByteArray& corpo) {
    return "HTTP/1.1 " + status + "\r\n" + extra + "Content-Length: " + QByteArray::number(corpo.size())
        + "\r\nConnection: close\r\n\r\n" + corpo;
}

// Distinctive credential values, searched for as UTF-8 bytes in whatever the other server
// receives.
const QString acesso = QStringLiteral("acesso-secreto-123");
const QString renovacao = QStringLiteral("renovacao-secreta-456");

// Roda uma chamada do Portal e devolve o resultado como texto.
QCoro::Task<QString> chamar(Portal& portal, QString chamada) {
    // Turns each call into a short text: the call's own outcome, "semConexao" or "falha:" plus the
    // text when a FalhaDeConta is thrown, and "?" for an unknown name.
    try {
        if (chamada == u"projetos") {
            auto t = portal.projetos(acesso);
            co_return QStringLiteral("projetos:%1").arg((co_await t).size());
        }
        if (chamada == u"renovar") {
            auto t = portal.renovar(renovacao);
            co_await t;
            co_return QStringLiteral("sessao");
        }
        if (chamada == u"enviar") {
            GravacaoParaEnviar g;
            g.id = QUuid::createUuid();
            g.origem = QStringLiteral("mac");
            g.inicio = g.fim = QDateTime::currentDateTimeUtc();
            auto t = portal.enviar(g, "audio-secreto", acesso);
            const RespostaDoEnvio r = co_await t;
            // Only TenteDepois is told apart; every other variant of the reply becomes "outra".
            co_return std::holds_alternative<resposta::TenteDepois>(r) ? QStringLiteral("tenteDepois")
                                                                       : QStringLiteral("outra");
        }
        if (chamada == u"consultar") {
            auto t = portal.consultar(QUuid::createUuid(), acesso);
            co_return (co_await t) == PresencaNoPortal::indefinida ? QStringLiteral("indefinida")
                                                                    : QStringLiteral("outra");
        }
        if (chamada == u"sair") {
            auto t = portal.sair(acesso);
            co_await t;
            co_return QStringLiteral("saiu");
        }
        if (chamada == u"versao") {
            auto t = portal.versaoPublicada();
            co_return (co_await t) ? QStringLiteral("versao") : QStringLiteral("ausente");
        }
    } catch (const FalhaDeConta& f) {
        co_return f.caso() == FalhaDeConta::Caso::semConexao ? QStringLiteral("semConexao")
                                                             : QStringLiteral("falha:") + f.texto();
    }
    co_return QStringLiteral("?");
}

} // namespace

class TesteRedirecionamento : public QObject {
    Q_OBJECT

private slots:
    // Rows cover 302, 307 and 308 for each of six calls. The expected texts are how each call
    // reports a transport failure: renovar and projetos throw semConexao, enviar asks to try
    // later, consultar stays indefinite, sair still finishes, and the published version is absent.
    void paraOutraOrigem_data() {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("chamada");
        QTest::addColumn<QString>("esperado");
        for (const QByteArray& status : {QByteArray("302 Found"), QByteArray("307 Temporary Redirect"),
                                        QByteArray("308 Permanent Redirect")}) {
            // The first three characters, for example "307" from "307 Temporary Redirect", prefix
            // the row names.
            const QByteArray n = status.left(3);
            QTest::newRow(n + " renovar") << status << "renovar" << "semConexao";
            QTest::newRow(n + " projetos") << status << "projetos" << "semConexao";
            QTest::newRow(n + " enviar") << status << "enviar" << "tenteDepois";
            QTest::newRow(n + " consultar") << status << "consultar" << "indefinida";
            QTest::newRow(n + " sair") << status << "sair" << "saiu";
            QTest::newRow(n + " versão publicada") << status << "versao" << "ausente";
        }
    }
    void paraOutraOrigem() {
        QFETCH(QByteArray, status);
        QFETCH(QString, chamada);
        QFETCH(QString, esperado);
        // A outra origem: outra porta do mesmo host. Se alguém chegar, leva um 200.
        ServidorDeTeste outra;
        outra.responder = [](const QByteArray&) { return respostaHttp("200 OK", {}, "[]"); };
        ServidorDeTeste hostil;
        const QUrl destino = outra.endereco(QStringLiteral("/roubar"));
        hostil.responder = [destino, status](const QByteArray&) {
            return respostaHttp(status, "Location: " + destino.toEncoded() + "\r\n", {});
        };
        // The base path is /quorvo/, and calls are resolved beneath it, as naMesmaOrigem shows
        // with /quorvo/api/aplicativo/projetos.
        Portal portal(hostil.endereco(QStringLiteral("/quorvo/")));

        QCOMPARE(QCoro::waitFor(chamar(portal, chamada)), esperado);
        // Exactly one request reached the hostile server, so the redirect was not retried there
        // either.
        QCOMPARE(hostil.pedidos.size(), 1);
        // Nada chegou à outra origem: nem conexão, nem credencial, nem corpo.
        QTest::qWait(50);
        QCOMPARE(outra.conexoes, 0);
        QVERIFY(!outra.recebeuAlgo(acesso.toUtf8()));
        QVERIFY(!outra.recebeuAlgo(renovacao.toUtf8()));
    }

    // Dentro da origem do Portal o redirecionamento é seguido, com o acesso.
    void naMesmaOrigem() {
        ServidorDeTeste portalComRedirecionamento;
        portalComRedirecionamento.responder = [](const QByteArray& pedido) {
            // Only the original projects path is redirected, to a relative Location on the same
            // server; the second request gets a one-item JSON list, hence "projetos:1".
            if (pedido.startsWith("GET /quorvo/api/aplicativo/projetos "))
                return respostaHttp("307 Temporary Redirect", "Location: /novo/projetos\r\n", {});
            return respostaHttp("200 OK", "Content-Type: application/json\r\n",
                            R"([{"chave":"p1","nome":"Projeto"}])");
        };
        Portal portal(portalComRedirecionamento.endereco(QStringLiteral("/quorvo/")));
        QCOMPARE(QCoro::waitFor(chamar(portal, QStringLiteral("projetos"))), QStringLiteral("projetos:1"));
        QCOMPARE(portalComRedirecionamento.pedidos.size(), 2);
        QVERIFY(portalComRedirecionamento.pedidos.at(1).startsWith("GET /novo/projetos "));
        // The access token travels as a Bearer header on the redirected request too.
        QVERIFY(portalComRedirecionamento.pedidos.at(1).contains("Bearer " + acesso.toUtf8()));
    }

    void origem_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("mesma");
        const QString p = QStringLiteral("https://portal.exemplo:8443/quorvo/");
        // The same origin needs matching scheme, host and port. Path and query don't matter, and
        // letter case in the scheme and host is ignored.
        QTest::newRow("outro caminho") << "https://portal.exemplo:8443/outro?x=1" << true;
        QTest::newRow("maiúsculas") << "HTTPS://Portal.Exemplo:8443/a" << true;
        QTest::newRow("outro host") << "https://outro.exemplo:8443/a" << false;
        QTest::newRow("outra porta") << "https://portal.exemplo:9443/a" << false;
        // A missing port means 443 for https, which differs from 8443.
        QTest::newRow("sem porta") << "https://portal.exemplo/a" << false;
        QTest::newRow("http na mesma porta") << "http://portal.exemplo:8443/a" << false;
        // User info in the URL is enough to make it a different origin.
        QTest::newRow("com usuário") << "https://eu@portal.exemplo:8443/a" << false;
        QTest::newRow("sem host") << "https:///a" << false;
        QTest::newRow("outro esquema") << "ftp://portal.exemplo:8443/a" << false;
    }
    void origem() {
        QFETCH(QString, url);
        QFETCH(bool, mesma);
        QCOMPARE(EnderecoNoPortal::mesmaOrigem(QUrl(url), QUrl(QStringLiteral("https://portal.exemplo:8443/quorvo/"))),
                 mesma);
        // A porta implícita conta como a padrão do esquema.
        QVERIFY(EnderecoNoPortal::mesmaOrigem(QUrl(QStringLiteral("https://p.exemplo:443/a")),
                                              QUrl(QStringLiteral("https://p.exemplo/"))));
        // For http, an implicit port 80 equals an explicit 80, with the explicit one given here as
        // the second argument.
        QVERIFY(EnderecoNoPortal::mesmaOrigem(QUrl(QStringLiteral("http://p.exemplo/a")),
                                              QUrl(QStringLiteral("http://p.exemplo:80/"))));
    }
};

QTEST_GUILESS_MAIN(TesteRedirecionamento)
#include "teste_redirecionamento.moc"

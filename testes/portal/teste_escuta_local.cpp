// A escuta local com soquetes crus: respostas exatas, estado errado, outros
// caminhos, pedidos grandes demais, primeira volta válida e fechar.

#include "EscutaLocal.h"

#include "portal/PaginaDeRetorno.h"
#include "portal/PedidoDeRetorno.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>

using namespace std::chrono_literals;

namespace {

const QString estado = QStringLiteral("EstadoDeTeste_22chars0");

// Manda os bytes e lê tudo até o servidor fechar (a escuta roda na própria thread).
QByteArray pedir(quint16 porta, const QByteArray& bytes, bool fecharEscrita = false) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, porta);
    if (!s.waitForConnected(5000))
        return "SEM CONEXAO";
    s.write(bytes);
    s.waitForBytesWritten(5000);
    if (fecharEscrita)
        ::shutdown(static_cast<int>(s.socketDescriptor()), SHUT_WR);
    QByteArray tudo;
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(5000))
        tudo += s.readAll();
    tudo += s.readAll();
    return tudo;
}

QCoro::Task<> volta() {
    QTimer t;
    t.setSingleShot(true);
    t.start(20);
    co_await t;
}

struct Espera {
    std::optional<QUrl> url;
    bool cancelada = false;
    bool terminou = false;
};

QCoro::Task<> esperar(EscutaLocal& escuta, std::shared_ptr<Espera> e) {
    try {
        auto t = escuta.esperar();
        e->url = co_await t;
    } catch (const EsperaCancelada&) {
        e->cancelada = true;
    }
    e->terminou = true;
}

void aguardar(const std::shared_ptr<Espera>& e) {
    for (int i = 0; i < 250 && !e->terminou; ++i)
        QCoro::waitFor(volta());
}

} // namespace

class TesteEscutaLocal : public QObject {
    Q_OBJECT

private slots:
    void respostasExatas() {
        EscutaLocal escuta;
        const quint16 porta = QCoro::waitFor(escuta.abrir(estado));
        QVERIFY(porta > 0);
        auto e = std::make_shared<Espera>();
        auto tarefa = esperar(escuta, e);

        const QByteArray vazio404 = PedidoDeRetorno::resposta("404 Not Found", {});
        QCOMPARE(vazio404,
                 QByteArray("HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\n"
                            "Cache-Control: no-store\r\nContent-Security-Policy: default-src 'none'; style-src "
                            "'unsafe-inline'\r\nConnection: close\r\n\r\n"));

        QCOMPARE(pedir(porta, "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), vazio404);
        QCOMPARE(pedir(porta, "POST /retorno?state=" + estado.toUtf8() + "&code=x HTTP/1.1\r\n\r\n"), vazio404);
        QCOMPARE(pedir(porta, "\xff\xfe lixo \x01\r\n"), vazio404);
        QCOMPARE(pedir(porta, "GET /retorno?state=" + estado.toUtf8() + "\r\n"), vazio404);  // duas peças
        QCOMPARE(pedir(porta, "GET /retorno?state=outro&code=x HTTP/1.1\r\n\r\n"),
                 PedidoDeRetorno::resposta("400 Bad Request", {}));
        QCOMPARE(pedir(porta, "GET /retorno?code=x HTTP/1.1\r\n\r\n"),
                 PedidoDeRetorno::resposta("400 Bad Request", {}));
        QCoro::waitFor(volta());
        QVERIFY(!e->terminou);

        // Mais de 8 192 bytes sem CR: fecha calado. Menos e o outro lado fecha: também.
        QCOMPARE(pedir(porta, QByteArray(9000, 'a')), QByteArray());
        QCOMPARE(pedir(porta, "GET /retorno", true), QByteArray());
        QVERIFY(!e->terminou);

        const QByteArray valido = "GET /retorno/?code=abc&state=" + estado.toUtf8() + " HTTP/1.1\r\n\r\n";
        const QByteArray pagina = PaginaDeRetorno(PaginaDeRetorno::Caso::recebida).html().toUtf8();
        QCOMPARE(pedir(porta, valido), PedidoDeRetorno::resposta("200 OK", pagina));
        aguardar(e);
        QCOMPARE(e->url, std::optional(QUrl("http://127.0.0.1/retorno/?code=abc&state=" + estado)));

        // Uma segunda volta válida recebe a página e não muda nada.
        const QByteArray segunda = "GET /retorno?error=acesso_negado&state=" + estado.toUtf8() + " HTTP/1.1\r\n\r\n";
        QCOMPARE(pedir(porta, segunda),
                 PedidoDeRetorno::resposta("200 OK", PaginaDeRetorno(PaginaDeRetorno::Caso::cancelada).html().toUtf8()));
        auto depois = std::make_shared<Espera>();
        auto outra = esperar(escuta, depois);
        aguardar(depois);
        QCOMPARE(depois->url, e->url);
        QCoro::waitFor(tarefa);
        QCoro::waitFor(outra);
    }

    void fecharAcordaAEsperaEFechaAPorta() {
        EscutaLocal escuta;
        const quint16 porta = QCoro::waitFor(escuta.abrir(estado));
        auto e = std::make_shared<Espera>();
        auto tarefa = esperar(escuta, e);
        QCoro::waitFor(volta());
        escuta.fechar();
        aguardar(e);
        QVERIFY(e->cancelada);
        QCoro::waitFor(tarefa);
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, porta);
        QVERIFY(!s.waitForConnected(2000));
        // Esperar depois de fechar também acaba na hora.
        auto tarde = std::make_shared<Espera>();
        auto t2 = esperar(escuta, tarde);
        aguardar(tarde);
        QVERIFY(tarde->cancelada);
        QCoro::waitFor(t2);
    }

    // Só 127.0.0.1, na thread "taveloapp.retorno".
    void soNoLoopbackNaPropriaThread() {
        EscutaLocal escuta;
        const quint16 porta = QCoro::waitFor(escuta.abrir(estado));
        QFile tcp(QStringLiteral("/proc/net/tcp"));
        QVERIFY(tcp.open(QIODevice::ReadOnly));
        const QByteArray esperado = "0100007F:" + QByteArray::number(porta, 16).toUpper().rightJustified(4, '0');
        bool achou = false;
        for (const QByteArray& linha : tcp.readAll().split('\n')) {
            const QList<QByteArray> campos = linha.simplified().split(' ');
            if (campos.size() > 3 && campos[1].endsWith(":" + QByteArray::number(porta, 16).toUpper().rightJustified(4, '0'))
                && campos[3] == "0A") {
                QCOMPARE(campos[1], esperado);
                achou = true;
            }
        }
        QVERIFY(achou);
        bool thread = false;
        for (const QString& t : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile nome(QStringLiteral("/proc/self/task/%1/comm").arg(t));
            if (nome.open(QIODevice::ReadOnly) && nome.readAll().trimmed() == "taveloapp.retor")
                thread = true;
        }
        QVERIFY(thread);
    }
};

QTEST_GUILESS_MAIN(TesteEscutaLocal)
#include "teste_escuta_local.moc"

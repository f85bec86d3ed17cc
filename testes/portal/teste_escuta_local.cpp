// A escuta local com soquetes crus: respostas exatas, estado errado, outros
// caminhos, pedidos grandes demais, primeira volta válida e fechar.

#include "EscutaLocal.h"

#include "portal/PaginaDeRetorno.h"
#include "portal/PedidoDeRetorno.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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

int descritoresAbertos() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// Um processo à parte abre `n` conexões com a escuta e as deixa paradas, sem
// mandar nada, até ser morto. Devolve o pid e, em `abertas`, quantas
// conexões ficaram estabelecidas (ou -1 se ele não respondeu a tempo).
pid_t inundar(quint16 porta, int n, int* abertas) {
    int canal[2];
    if (::pipe(canal) != 0)
        return -1;
    const pid_t filho = ::fork();
    if (filho == 0) {
        // Só chamadas de sistema aqui: o processo pai tem várias threads.
        ::close(canal[0]);
        rlimit limite{};
        ::getrlimit(RLIMIT_NOFILE, &limite);
        limite.rlim_cur = limite.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limite);
        sockaddr_in destino{};
        destino.sin_family = AF_INET;
        destino.sin_port = htons(porta);
        destino.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        static pollfd conexoes[4096];
        int feitas = 0;
        for (; feitas < n && feitas < 4096; ++feitas) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (s < 0)
                break;
            ::connect(s, reinterpret_cast<sockaddr*>(&destino), sizeof destino);
            conexoes[feitas] = pollfd{s, POLLOUT, 0};
        }
        int prontas = 0;
        for (int volta = 0; volta < 200 && prontas < feitas; ++volta) {
            ::poll(conexoes, nfds_t(feitas), 100);
            prontas = 0;
            for (int i = 0; i < feitas; ++i) {
                if (conexoes[i].revents & POLLOUT)
                    conexoes[i].events = 0;  // estabelecida: não pergunta mais
                if (conexoes[i].events == 0)
                    ++prontas;
            }
        }
        ::write(canal[1], &prontas, sizeof prontas);
        for (;;)
            ::pause();
    }
    ::close(canal[1]);
    *abertas = -1;
    pollfd leitura{canal[0], POLLIN, 0};
    if (filho > 0 && ::poll(&leitura, 1, 60000) == 1)
        ::read(canal[0], abertas, sizeof *abertas);
    ::close(canal[0]);
    return filho;
}

// Um processo à parte mantém `n` conexões com a escuta, sem mandar nada nelas, e abre outra
// assim que a escuta fecha uma, até ser morto: a escuta fica sempre cheia e fecha uma
// conexão a cada uma que aceita, tão depressa quanto consegue. (Com `n` abaixo da fila de
// aceitação do sistema, que é de 50, a volta do navegador sempre conecta: o que se mede é
// quem a escuta fecha.)
pid_t inundarSemParar(quint16 porta, int n) {
    const pid_t filho = ::fork();
    if (filho != 0)
        return filho;
    // Só chamadas de sistema aqui: o processo pai tem várias threads.
    sockaddr_in destino{};
    destino.sin_family = AF_INET;
    destino.sin_port = htons(porta);
    destino.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    static pollfd conexoes[64];
    n = n < 64 ? n : 64;
    const auto abrir = [&destino](pollfd& c) {
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        c.events = POLLIN;
        c.revents = 0;
        if (c.fd >= 0)
            ::connect(c.fd, reinterpret_cast<sockaddr*>(&destino), sizeof destino);
    };
    for (int i = 0; i < n; ++i)
        abrir(conexoes[i]);
    for (;;) {
        ::poll(conexoes, nfds_t(n), 100);
        for (int i = 0; i < n; ++i) {
            if (conexoes[i].fd >= 0 && conexoes[i].revents == 0)
                continue;
            if (conexoes[i].fd >= 0)
                ::close(conexoes[i].fd);
            abrir(conexoes[i]);
        }
    }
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

    // Mil conexões paradas de outro processo local não esgotam os descritores
    // do app, e a volta do navegador que chega depois ainda é atendida.
    void inundacaoDeConexoesParadas() {
        EscutaLocal escuta;
        const quint16 porta = QCoro::waitFor(escuta.abrir(estado));
        auto e = std::make_shared<Espera>();
        auto tarefa = esperar(escuta, e);

        // Um teto de descritores que mil conexões aceitas estourariam.
        rlimit antes{};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &antes), 0);
        const int abertosAntes = descritoresAbertos();
        rlimit baixo = antes;
        baixo.rlim_cur = rlim_t(abertosAntes + 300);
        QVERIFY(baixo.rlim_cur <= antes.rlim_cur);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &baixo), 0);
        const auto restaurar = qScopeGuard([&antes] { ::setrlimit(RLIMIT_NOFILE, &antes); });

        int abertas = 0;
        const pid_t filho = inundar(porta, 1000, &abertas);
        QVERIFY(filho > 0);
        const auto matar = qScopeGuard([filho] {
            ::kill(filho, SIGKILL);
            ::waitpid(filho, nullptr, 0);
        });
        QCOMPARE(abertas, 1000);

        // O app ainda abre arquivos, e a escuta não guarda mais que o teto.
        QTemporaryFile arquivo;
        QVERIFY(arquivo.open());
        QVERIFY(descritoresAbertos() <= abertosAntes + EscutaLocal::maiorNumeroDeConexoes + 8);

        const QByteArray valido = "GET /retorno?code=abc&state=" + estado.toUtf8() + " HTTP/1.1\r\n\r\n";
        QCOMPARE(pedir(porta, valido),
                 PedidoDeRetorno::resposta("200 OK", PaginaDeRetorno(PaginaDeRetorno::Caso::recebida).html().toUtf8()));
        aguardar(e);
        QCOMPARE(e->url, std::optional(QUrl("http://127.0.0.1/retorno?code=abc&state=" + estado)));
        QCoro::waitFor(tarefa);
    }

    // Uma inundação que não para, com voltas do navegador no meio: cada volta é
    // atendida. Numa rajada, a escuta aceita muitas conexões antes de ler alguma;
    // a volta cuja linha do pedido já chegou nunca é a que sai para abrir espaço.
    void voltasNoMeioDeUmaInundacao() {
        EscutaLocal escuta;
        const quint16 porta = QCoro::waitFor(escuta.abrir(estado));
        const pid_t filho = inundarSemParar(porta, 40);
        QVERIFY(filho > 0);
        const auto matar = qScopeGuard([filho] {
            ::kill(filho, SIGKILL);
            ::waitpid(filho, nullptr, 0);
        });
        QTest::qWait(300);  // a inundação já corre

        const QByteArray valido = "GET /retorno?code=abc&state=" + estado.toUtf8() + " HTTP/1.1\r\n\r\n";
        const QByteArray pagina =
            PedidoDeRetorno::resposta("200 OK", PaginaDeRetorno(PaginaDeRetorno::Caso::recebida).html().toUtf8());
        QStringList perdidas;
        for (int i = 0; i < 40; ++i) {
            const QByteArray resposta = pedir(porta, valido);
            if (resposta != pagina)
                perdidas << QStringLiteral("%1: %2 bytes").arg(i).arg(resposta.size());
        }
        QVERIFY2(perdidas.isEmpty(), qPrintable(perdidas.join(QStringLiteral("; "))));
    }

    // Passado o teto, saem primeiro as conexões paradas (nada mandaram), a mais
    // antiga antes, mesmo que as de meio pedido sejam mais antigas; uma conexão
    // que não manda o pedido no prazo é fechada calada.
    void tetoEPrazoDoPedido() {
        EscutaLocal escuta(std::chrono::milliseconds(3000));
        const quint16 porta = QCoro::waitFor(escuta.abrir(estado));
        std::vector<std::unique_ptr<QTcpSocket>> conexoes;
        // 8 de meio pedido e depois 16 paradas.
        for (int i = 0; i < EscutaLocal::maiorNumeroDeConexoes + 8; ++i) {
            conexoes.push_back(std::make_unique<QTcpSocket>());
            conexoes.back()->connectToHost(QHostAddress::LocalHost, porta);
            QVERIFY(conexoes.back()->waitForConnected(5000));
            if (i < 8) {
                conexoes.back()->write("GET /ret");
                QVERIFY(conexoes.back()->waitForBytesWritten(5000));
            }
            QTest::qWait(20);  // a escuta aceita uma de cada vez, na ordem
        }
        // As 8 paradas mais antigas foram fechadas para as novas entrarem.
        for (int i = 8; i < 16; ++i)
            QVERIFY2(conexoes[i]->state() == QAbstractSocket::UnconnectedState
                         || conexoes[i]->waitForDisconnected(2000),
                     qPrintable(QString::number(i)));
        // As de meio pedido e as paradas mais novas seguem abertas até o prazo, e então
        // fecham sem resposta.
        QList<int> abertas;
        for (int i = 0; i < 8; ++i)
            abertas << i;
        for (int i = 16; i < int(conexoes.size()); ++i)
            abertas << i;
        for (int i : abertas)
            QVERIFY2(conexoes[i]->state() == QAbstractSocket::ConnectedState, qPrintable(QString::number(i)));
        for (int i : abertas) {
            QVERIFY(conexoes[i]->state() == QAbstractSocket::UnconnectedState || conexoes[i]->waitForDisconnected(10000));
            QCOMPARE(conexoes[i]->readAll(), QByteArray());
        }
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

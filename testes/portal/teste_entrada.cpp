// A entrada pelo navegador com uma escuta falsa: o endereço aberto, a troca
// do código, os fins por negação, cancelamento, prazo e falha da guarda.

#include "portal/Autorizacao.h"
#include "portal/Conta.h"

#include "PortalFalso.h"
#include "PreferenciasNaMemoria.h"

#include <QCryptographicHash>
#include <QTest>
#include <QUrlQuery>

using namespace std::chrono_literals;

namespace {

// Base address given to every Conta. The opened page must sit under its "/base" path, and the
// stored portal preference must equal its string form.
const QUrl enderecoDoPortal(QStringLiteral("https://portal.exemplo/base"));

// Bundles the fakes that one test needs, and criar builds the Conta from them. The lambdas handed
// to Conta capture this, so a copy would leave them pointing at the original; copying is therefore
// deleted.
struct Cenario {
    std::shared_ptr<ServicoDoPortalFalso> servico = std::make_shared<ServicoDoPortalFalso>();
    std::shared_ptr<GuardaNaMemoria> guarda = std::make_shared<GuardaNaMemoria>();
    // Empty until the Conta asks for a listener. After that it holds the fake that the factory
    // made most recently.
    std::shared_ptr<EscutaFalsa> escuta;
    PreferenciasNaMemoria preferencias;
    // Every URL the Conta asked to open, recorded before the navegador hook runs.
    QList<QUrl> abertos;
    std::unique_ptr<Conta> conta;
    QStringList ordem;  // avisos na ordem em que chegaram
    // O que o navegador faz com o endereço aberto.
    std::function<void(const QUrl&)> navegador;

    Cenario() = default;
    Cenario(const Cenario&) = delete;

    // Builds the Conta with the given or default sign-in deadline and wires the three notices
    // before waiting for restaurada(). That way anything signalled during restore is already
    // recorded in ordem.
    void criar(std::chrono::milliseconds prazo = Conta::prazoPadraoDaEntrada) {
        conta = std::make_unique<Conta>(
            enderecoDoPortal, servico,
            [this] {
                // Each sign-in gets a fresh fake, and tests inspect the last one through escuta.
                escuta = std::make_shared<EscutaFalsa>();
                return escuta;
            },
            guarda, preferencias, QStringLiteral("Mac da Ana"),
            [this](const QUrl& url) {
                abertos.append(url);
                // With no navegador set, opening the page only records the URL, so the sign-in
                // waits until it is cancelled or reaches its deadline.
                if (navegador)
                    navegador(url);
            },
            Conta::Relogio{}, prazo);
        conta->aoConectar = [this] { ordem << QStringLiteral("conectar"); };
        conta->aoReceberConfiguracao = [this] { ordem << QStringLiteral("configuracao"); };
        conta->aoDesconectar = [this] { ordem << QStringLiteral("desconectar"); };
        QCoro::waitFor(conta->restaurada());
    }

    // O retorno do navegador com o estado da página aberta e o resto da consulta.
    void responder(const QString& resto) {
        navegador = [this, resto](const QUrl& url) {
            const QString estado = QUrlQuery(url).queryItemValue(QStringLiteral("state"));
            escuta->entregar(QUrl(QStringLiteral("http://127.0.0.1:4242/retorno?state=") + estado + resto));
        };
    }

    // Needs a sign-in to exist, so entrar must have been called first. It then blocks until that
    // sign-in's value resolves, whatever the outcome.
    void esperarFim() {
        QVERIFY(conta->entrada());
        QCoro::waitFor(conta->entrada()->valor());
    }
};

} // namespace

class TesteEntrada : public QObject {
    Q_OBJECT

private slots:
    // Success path: the fake exchange returns a session for "pessoa-9" with a 14-day guard period.
    // The name preference starts as "velho" so the test can see it overwritten with the Portal's
    // name.
    void entradaCompleta() {
        Cenario c;
        c.servico->aoTrocar = [&c](const QString&, const QString&, const QString&) {
            SessaoDoPortal s = c.servico->novaSessao(QStringLiteral("pessoa-9"));
            s.tavelo = ConfiguracaoDoTavelo{std::nullopt, 14};
            return s;
        };
        c.criar();
        c.preferencias.definirTexto(Conta::chaveDoNome, QStringLiteral("velho"));
        c.responder(QStringLiteral("&code=codigo-1"));
        c.conta->entrar();
        QVERIFY(c.conta->entrando());
        c.conta->entrar();  // entrando: nada acontece
        c.esperarFim();

        QCOMPARE(c.conta->estado(), Conta::Estado::conectada(QStringLiteral("Ana Souza")));
        QCOMPARE(c.conta->usuario(), std::optional<QString>(QStringLiteral("pessoa-9")));
        QCOMPARE(c.conta->configuracao()->prazoDeGuardaDias, std::optional<qint64>(14));
        // The configuration notice must arrive before the connect notice.
        QCOMPARE(c.ordem, (QStringList{QStringLiteral("configuracao"), QStringLiteral("conectar")}));
        QCOMPARE(c.guarda->valor, std::optional<QString>(QStringLiteral("renovacao-1")));
        QCOMPARE(c.preferencias.texto(Conta::chaveDoNome), std::optional<QString>(QStringLiteral("Ana Souza")));
        QCOMPARE(c.preferencias.texto(Conta::chaveDoPortal), std::optional<QString>(enderecoDoPortal.toString()));
        QCOMPARE(c.preferencias.texto(Conta::chaveDoUsuario), std::optional<QString>(QStringLiteral("pessoa-9")));
        QVERIFY(c.escuta->fechada);

        // A troca leva o código, o verificador cujo desafio foi à página e o mesmo retorno.
        QCOMPARE(c.abertos.size(), 1);
        const QUrlQuery pagina(c.abertos[0]);
        QCOMPARE(c.abertos[0].path(), QStringLiteral("/base/aplicativo/autorizar"));
        QCOMPARE(pagina.queryItemValue(QStringLiteral("dispositivo"), QUrl::FullyDecoded), QStringLiteral("Mac da Ana"));
        // Each recorded exchange is its three arguments joined by '|': code, verifier, return
        // address.
        const QStringList troca = c.servico->trocas.value(0).split(QLatin1Char('|'));
        QCOMPARE(troca.size(), 3);
        QCOMPARE(troca[0], QStringLiteral("codigo-1"));
        // Rebuilding Autorizacao from the sent verifier and comparing its desafio with the page's
        // code_challenge proves that the verifier matches the challenge.
        QCOMPARE(Autorizacao(troca[1], QString()).desafio(), pagina.queryItemValue(QStringLiteral("code_challenge")));
        // The return address is the listener address without its query string.
        QCOMPARE(troca[2], QStringLiteral("http://127.0.0.1:4242/retorno"));
        QCOMPARE(pagina.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded), troca[2]);

        c.conta->entrar();  // conectada: nada acontece
        QVERIFY(c.conta->conectada());
    }

    // Neither row reaches the exchange: one is a denial, the other a return with the right state
    // but no code.
    void finsSemSucesso_data() {
        QTest::addColumn<QString>("resto");
        QTest::addColumn<QString>("falha");
        QTest::addColumn<int>("trocas");
        QTest::newRow("acesso negado") << "&error=acesso_negado" << "A autorização foi cancelada no Portal." << 0;
        QTest::newRow("sem código") << "" << "O retorno do Portal não confere. Entre de novo." << 0;
    }
    void finsSemSucesso() {
        QFETCH(QString, resto);
        QFETCH(QString, falha);
        QFETCH(int, trocas);
        Cenario c;
        c.criar();
        c.responder(resto);
        c.conta->entrar();
        c.esperarFim();
        QCOMPARE(c.conta->estado(), Conta::Estado::desconectada());
        QCOMPARE(c.conta->textoDaFalha(), falha);
        QCOMPARE(c.servico->trocas.size(), trocas);
        QVERIFY(c.escuta->fechada);
        // Neither conectar nor configuracao may fire on these ends.
        QVERIFY(c.ordem.isEmpty());
    }

    // The exchange throws a Portal failure, whose text becomes the failure text, and nothing
    // reaches the guard.
    void trocaRecusada() {
        Cenario c;
        c.servico->aoTrocar = [](const QString&, const QString&, const QString&) -> SessaoDoPortal {
            throw FalhaDeConta::portal(QStringLiteral("Código vencido."));
        };
        c.criar();
        c.responder(QStringLiteral("&code=x"));
        c.conta->entrar();
        c.esperarFim();
        QCOMPARE(c.conta->textoDaFalha(), QStringLiteral("Código vencido."));
        QVERIFY(!c.guarda->valor);
    }

    // Storing the renewal fails, so the Conta reports textoSemGuardar and writes neither the name
    // nor any notice.
    void guardaRecusa() {
        Cenario c;
        c.guarda->falharAoGuardar = true;
        c.criar();
        c.responder(QStringLiteral("&code=x"));
        c.conta->entrar();
        c.esperarFim();
        QCOMPARE(c.conta->estado(), Conta::Estado::desconectada());
        QCOMPARE(c.conta->textoDaFalha(), Conta::textoSemGuardar);
        QVERIFY(!c.preferencias.valor(Conta::chaveDoNome));
        QVERIFY(c.ordem.isEmpty());
    }

    // No navegador is set, so the sign-in waits. The 20 ms pause lets the listener open and the
    // page be opened before cancelling. Cancelling leaves an empty failure text.
    void cancelar() {
        Cenario c;
        c.criar();
        c.preferencias.definirTexto(QStringLiteral("outra"), QStringLiteral("fica"));
        c.conta->entrar();
        QCoro::waitFor(esperarUmPouco(20ms));
        QVERIFY(c.escuta && c.escuta->aberta);
        QCOMPARE(c.abertos.size(), 1);
        c.conta->cancelar();
        c.esperarFim();
        QCOMPARE(c.conta->estado(), Conta::Estado::desconectada());
        QCOMPARE(c.conta->textoDaFalha(), QString());
        QVERIFY(c.escuta->fechada);
        QCOMPARE(c.servico->trocas.size(), 0);
        c.conta->cancelar();  // já terminou: nada acontece
    }

    // An 80 ms deadline with no return ends with the timeout text and a closed listener.
    void prazo() {
        Cenario c;
        c.criar(80ms);
        c.conta->entrar();
        c.esperarFim();
        QCOMPARE(c.conta->estado(), Conta::Estado::desconectada());
        QCOMPARE(c.conta->textoDaFalha(), QStringLiteral("A entrada não foi concluída. Tente de novo."));
        QVERIFY(c.escuta->fechada);
    }

    // The first sign-in fails by its 50 ms deadline. A new entrar clears that failure text at
    // once, and is then cancelled so the wait can finish.
    void novaEntradaLimpaAFalha() {
        Cenario c;
        c.criar(50ms);
        c.conta->entrar();
        c.esperarFim();
        QVERIFY(!c.conta->textoDaFalha().isEmpty());
        c.conta->entrar();
        QCOMPARE(c.conta->textoDaFalha(), QString());
        c.conta->cancelar();
        c.esperarFim();
    }

    // Replaces the Conta with one whose listener factory throws. That Falha's message becomes the
    // failure text.
    void escutaQueNaoNasce() {
        Cenario c;
        c.criar();
        c.conta = std::make_unique<Conta>(
            enderecoDoPortal, c.servico,
            []() -> std::shared_ptr<EscutaDeRetorno> { throw Falha(QStringLiteral("Sem soquetes.")); }, c.guarda,
            c.preferencias, QStringLiteral("Mac"), [](const QUrl&) {});
        c.conta->entrar();
        c.esperarFim();
        QCOMPARE(c.conta->textoDaFalha(), QStringLiteral("Sem soquetes."));
    }
};

QTEST_GUILESS_MAIN(TesteEntrada)
#include "teste_entrada.moc"

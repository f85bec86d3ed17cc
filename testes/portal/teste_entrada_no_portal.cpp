// A entrada inteira contra o Portal local: a conta abre a escuta de verdade,
// o "navegador" segue a página de autorização e volta à escuta, a troca passa
// pelo TLS; depois renovação, voo único, rede fora e saída.

#include "EscutaLocal.h"

#include "portal/Conta.h"
#include "portal/Portal.h"
#include "portal/SessaoNoChaveiro.h"

#include "ArmazemNaMemoria.h"
#include "PortalLocalDeTeste.h"
#include "PreferenciasNaMemoria.h"

#include <QCoro/QCoroTimer>
#include <QTest>

#include <vector>

using namespace std::chrono_literals;

namespace {

// Holds a task's result as either a value or a FalhaDeConta, so failures can be checked after
// waitFor without an exception escaping.
struct Saida {
    std::optional<QString> valor;
    std::optional<FalhaDeConta> falha;
};

// Catches only FalhaDeConta; any other exception still propagates out of the task.
QCoro::Task<Saida> capturar(QCoro::Task<QString> t) {
    Saida s;
    try {
        s.valor = co_await t;
    } catch (const FalhaDeConta& f) {
        s.falha = f;
    }
    co_return s;
}

} // namespace

class TesteEntradaNoPortal : public QObject {
    Q_OBJECT

    PortalLocalDeTeste local;
    // One client for all tests, built in initTestCase with the local Portal's CA so its TLS
    // certificate is accepted.
    std::shared_ptr<Portal> portal;

    struct Cenario {
        std::shared_ptr<ArmazemNaMemoria> armazem = std::make_shared<ArmazemNaMemoria>();
        PreferenciasNaMemoria preferencias;
        QDateTime agora = QDateTime::currentDateTimeUtc();
        // One task per page the Conta opened, yielding the status the local Portal got back (200
        // when the listener answered).
        std::vector<QCoro::Task<int>> navegacoes;
        std::unique_ptr<Conta> conta;
        int conexoes = 0;
    };

    // Uses the real listener, a keychain-backed guard over the in-memory armazem, and a clock that
    // reads c.agora, so a test can move time by changing it.
    void criar(Cenario& c, std::chrono::milliseconds prazo = Conta::prazoPadraoDaEntrada) {
        auto guarda = std::make_shared<SessaoNoChaveiro>(QStringLiteral("taveloapp"), LugarDoChaveiro::arquivo(),
                                                         c.armazem);
        c.conta = std::make_unique<Conta>(
            local.endereco(), portal, [] { return std::make_shared<EscutaLocal>(); }, guarda, c.preferencias,
            QStringLiteral("Mac de teste"),
            [this, &c](const QUrl& url) { c.navegacoes.push_back(local.navegar(url)); }, [&c] { return c.agora; },
            prazo);
        c.conta->aoConectar = [&c] { ++c.conexoes; };
        QCoro::waitFor(c.conta->restaurada());
    }

    static void esperarEntrada(Cenario& c) {
        QVERIFY(c.conta->entrada());
        QCoro::waitFor(c.conta->entrada()->valor());
    }

    // Raw keychain item for the account, decoded as UTF-8, or nullopt when absent.
    std::optional<QString> renovacaoGuardada(Cenario& c) {
        const auto bytes = c.armazem->item(SessaoNoChaveiro::conta, LugarDoChaveiro::arquivo());
        return bytes ? std::optional(QString::fromUtf8(*bytes)) : std::nullopt;
    }

private slots:
    // Starts the Portal once with automatic authorization, user pessoa-42, a 21-day guard period
    // and one project "p1". A failure shows local.erro().
    void initTestCase() {
        QVERIFY2(local.iniciar({QStringLiteral("--autorizacao"), QStringLiteral("automatica"), QStringLiteral("--usuario"),
                                QStringLiteral("pessoa-42"), QStringLiteral("--nome"), QStringLiteral("Ana Teste"),
                                QStringLiteral("--prazo-de-guarda-dias"), QStringLiteral("21"),
                                QStringLiteral("--projetos"), QStringLiteral(R"([{"chave":"p1","nome":"Um"}])")}),
                 qPrintable(local.erro()));
        portal = std::make_shared<Portal>(local.endereco(), QList<QSslCertificate>{local.ca()});
    }

    // Tests switch authorization to negar or manual, so each test starts by clearing injected
    // failures and restoring automatic.
    void init() {
        QVERIFY(local.limparFalhas());
        QVERIFY(local.configurar(QJsonObject{{QStringLiteral("autorizacao"), QStringLiteral("automatica")}}));
    }

    void entradaDePontaAPonta() {
        Cenario c;
        criar(c);
        c.conta->entrar();
        esperarEntrada(c);
        QCOMPARE(c.conta->estado(), Conta::Estado::conectada(QStringLiteral("Ana Teste")));
        QCOMPARE(c.conta->usuario(), std::optional<QString>(QStringLiteral("pessoa-42")));
        QCOMPARE(c.conta->configuracao()->prazoDeGuardaDias, std::optional<qint64>(21));
        QCOMPARE(c.conexoes, 1);
        QCOMPARE(c.navegacoes.size(), std::size_t{1});
        QCOMPARE(QCoro::waitFor(c.navegacoes[0]), 200);  // a escuta respondeu a página

        // Só o token de renovação vai ao chaveiro; nenhuma ficha nas preferências.
        const auto guardada = renovacaoGuardada(c);
        QVERIFY(guardada && !guardada->isEmpty());
        QCOMPARE(c.armazem->quantosItens(), 1);
        const QString acesso = *QCoro::waitFor(capturar(c.conta->acessoValido())).valor;
        for (const auto& valor : std::as_const(c.preferencias.valores)) {
            // Non-text preference values count as empty, so only stored text is searched for
            // either token.
            const QString texto = std::holds_alternative<QString>(valor) ? std::get<QString>(valor) : QString();
            QVERIFY(!texto.contains(acesso) && !texto.contains(*guardada));
        }

        // A conta chama o Portal em nome da pessoa.
        auto lista = c.conta->comAcesso([p = portal](QString a) { return p->projetos(std::move(a)); });
        QCOMPARE(QCoro::waitFor(lista).value(0).chave, QStringLiteral("p1"));

        // Sem rede na renovação: a conta fica conectada e quem chama ouve semConexao.
        c.agora = c.agora.addSecs(3600);
        QVERIFY(local.derrubar(QStringLiteral("renovacao"), 0));
        const Saida semRede = QCoro::waitFor(capturar(c.conta->acessoValido()));
        QCOMPARE(semRede.falha->caso(), FalhaDeConta::Caso::semConexao);
        QVERIFY(c.conta->conectada());
        // Lifts the injected failure so the next renewal can reach the Portal.
        QVERIFY(local.limparFalhas());

        // Dez chamadas simultâneas com o acesso vencido: um só pedido de renovação.
        QVERIFY(local.limparPedidos());
        std::vector<QCoro::Task<Saida>> chamadas;
        for (int i = 0; i < 10; ++i)
            chamadas.push_back(capturar(c.conta->comAcesso([](QString a) -> QCoro::Task<QString> { co_return a; })));
        for (auto& chamada : chamadas)
            QVERIFY(QCoro::waitFor(chamada).valor);
        QCOMPARE(local.contarPedidos(QStringLiteral("renovacao")), 1);
        // A renovação girou o token guardado; o velho já não vale no Portal.
        QVERIFY(renovacaoGuardada(c) != guardada);
        // An immediately invoked coroutine lambda takes the portal and the old token by value, so
        // both live in its frame while the request is awaited.
        auto velho = capturar([](std::shared_ptr<Portal> p, QString r) -> QCoro::Task<QString> {
            auto pedido = p->renovar(r);
            const SessaoDoPortal s = co_await pedido;
            co_return s.acesso;
        }(portal, *guardada));
        QCOMPARE(QCoro::waitFor(velho).falha->caso(), FalhaDeConta::Caso::sessaoInvalida);

        // Sair limpa a conta e o chaveiro e avisa o Portal.
        QCoro::waitFor(c.conta->sair());
        QVERIFY(!c.conta->conectada());
        QCOMPARE(c.armazem->quantosItens(), 0);
        QCOMPARE(local.contarPedidos(QStringLiteral("sair")), 1);
    }

    void acessoNegado() {
        QVERIFY(local.configurar(QJsonObject{{QStringLiteral("autorizacao"), QStringLiteral("negar")}}));
        Cenario c;
        criar(c);
        c.conta->entrar();
        esperarEntrada(c);
        QCOMPARE(c.conta->estado(), Conta::Estado::desconectada());
        QCOMPARE(c.conta->textoDaFalha(), QStringLiteral("A autorização foi cancelada no Portal."));
        QCOMPARE(QCoro::waitFor(c.navegacoes.at(0)), 200);
        QCOMPARE(c.armazem->quantosItens(), 0);
    }

    // Sem volta do navegador (a página espera um clique).
    void cancelarEPrazo() {
        // Manual authorization makes the page wait for a click, so no return arrives. The first
        // block ends by cancelling after 300 ms, the second by its 400 ms deadline.
        QVERIFY(local.configurar(QJsonObject{{QStringLiteral("autorizacao"), QStringLiteral("manual")}}));
        {
            Cenario c;
            criar(c);
            c.conta->entrar();
            QCoro::waitFor(QCoro::sleepFor(300ms));
            QVERIFY(c.conta->entrando());
            c.conta->cancelar();
            esperarEntrada(c);
            QCOMPARE(c.conta->estado(), Conta::Estado::desconectada());
            QCOMPARE(c.conta->textoDaFalha(), QString());
        }
        {
            Cenario c;
            criar(c, 400ms);
            c.conta->entrar();
            esperarEntrada(c);
            QCOMPARE(c.conta->estado(), Conta::Estado::desconectada());
            QCOMPARE(c.conta->textoDaFalha(), QStringLiteral("A entrada não foi concluída. Tente de novo."));
        }
    }
};

QTEST_GUILESS_MAIN(TesteEntradaNoPortal)
#include "teste_entrada_no_portal.moc"

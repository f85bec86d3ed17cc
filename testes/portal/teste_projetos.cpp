// Projetos: padrão restaurado, opções, escolha, carga pela conta e os avisos.

#include "portal/Conta.h"
#include "portal/Projetos.h"

#include "PortalFalso.h"
#include "PreferenciasNaMemoria.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

namespace {

// Two fixed projects shared by the tests. Beta is the one saved as the default whenever a restored
// default is needed, and alfa is the one chosen or kept in lists.
const ProjetoDoApp alfa{QStringLiteral("alfa"), QStringLiteral("Projeto Alfa")};
const ProjetoDoApp beta{QStringLiteral("beta"), QStringLiteral("Projeto Beta")};

// Fake project service. Each call adds one to pedidos and returns whatever resposta yields, so a
// test can swap resposta between loads or make it throw.
class ProjetosFalsos : public ServicoDeProjetos {
public:
    // Must be set before any load that reaches the service, since calling an empty std::function
    // throws std::bad_function_call.
    std::function<QList<ProjetoDoApp>()> resposta;
    // Calls received so far; semContaNaoPede expects this to stay at 0 when no account is
    // connected.
    int pedidos = 0;
    QCoro::Task<QList<ProjetoDoApp>> projetos(QString) override {
        ++pedidos;
        co_return resposta();
    }
};

// Builds a Conta over in-memory preferences and an in-memory store, then waits for its restore, so
// every test starts from a settled account.
struct Cenario {
    PreferenciasNaMemoria preferencias;
    std::shared_ptr<ServicoDoPortalFalso> portal = std::make_shared<ServicoDoPortalFalso>();
    std::shared_ptr<GuardaNaMemoria> guarda = std::make_shared<GuardaNaMemoria>();
    std::shared_ptr<ProjetosFalsos> servico = std::make_shared<ProjetosFalsos>();
    std::unique_ptr<Conta> conta;

    // With conectada true, a stored value, a name and a portal address are written before Conta is
    // built, so restoring finds a session; with false the preferences stay empty and the account
    // is not connected.
    explicit Cenario(bool conectada) {
        if (conectada) {
            guarda->valor = QStringLiteral("r");
            preferencias.definirTexto(Conta::chaveDoNome, QStringLiteral("Ana"));
            preferencias.definirTexto(Conta::chaveDoPortal, QStringLiteral("https://portal.exemplo/"));
        }
        conta = std::make_unique<Conta>(
            QUrl(QStringLiteral("https://portal.exemplo/")), portal,
            [] { return std::shared_ptr<EscutaDeRetorno>(std::make_shared<EscutaFalsa>()); }, guarda, preferencias,
            QStringLiteral("Mac"), [](const QUrl&) {});
        // Blocks until restoring ends; each test builds Projetos only after this.
        QCoro::waitFor(conta->restaurada());
    }
    // Writes the project as JSON bytes under the key Projetos reads when built, as if an earlier
    // run had saved it.
    void guardarPadrao(const ProjetoDoApp& p) {
        preferencias.definirBytes(Projetos::chaveDoPadrao, QJsonDocument(p.json()).toJson());
    }
};

} // namespace

class TesteProjetos : public QObject {
    Q_OBJECT

private slots:
    // A default saved before construction is read back and listed after the empty option, whose
    // display name is "Sem projeto".
    void padraoRestauradoNasOpcoes() {
        Cenario c(false);
        c.guardarPadrao(beta);
        Projetos projetos(c.preferencias);
        QCOMPARE(projetos.padrao(), std::optional(beta));
        QCOMPARE(projetos.opcoes(), (QList<std::optional<ProjetoDoApp>>{std::nullopt, beta}));
        QCOMPARE(projetos.nomesDasOpcoes(), (QStringList{QStringLiteral("Sem projeto"), beta.nome}));
    }

    // JSON without the expected fields gives no default, yet the stored bytes are left in place
    // rather than erased.
    void padraoIlegivelFicaGuardado() {
        Cenario c(false);
        c.preferencias.definirBytes(Projetos::chaveDoPadrao, QByteArrayLiteral("{\"chave\": 3}"));
        Projetos projetos(c.preferencias);
        QVERIFY(!projetos.padrao());
        QVERIFY(c.preferencias.bytes(Projetos::chaveDoPadrao));
    }

    // Choosing the same project twice signals only once; a fresh Projetos on the same preferences
    // sees the choice, and choosing nullopt removes the key.
    void escolherGuardaEVolta() {
        Cenario c(false);
        {
            Projetos projetos(c.preferencias);
            QSignalSpy padrao(&projetos, &Projetos::padraoMudou);
            projetos.escolher(alfa);
            projetos.escolher(alfa);
            QCOMPARE(padrao.count(), 1);
        }
        Projetos depois(c.preferencias);  // uma partida nova
        QCOMPARE(depois.padrao(), std::optional(alfa));
        depois.escolher(std::nullopt);
        QVERIFY(!c.preferencias.valor(Projetos::chaveDoPadrao));
        QVERIFY(!depois.padrao());
    }

    // Each row gives whether the second load fails, the list it returns, whether the saved default
    // beta survives, and the expected notice. The renamed-beta row shows that presence is judged
    // by key, not by name.
    void carregar_data() {
        QTest::addColumn<bool>("falha");
        QTest::addColumn<QList<ProjetoDoApp>>("lista");
        QTest::addColumn<bool>("padraoFica");
        QTest::addColumn<QString>("aviso");
        QTest::newRow("padrão continua") << false << QList<ProjetoDoApp>{alfa, beta} << true << "";
        QTest::newRow("padrão com outro nome continua")
            << false << QList<ProjetoDoApp>{{QStringLiteral("beta"), QStringLiteral("Novo nome")}} << true << "";
        QTest::newRow("padrão saiu") << false << QList<ProjetoDoApp>{alfa} << false
                                     << "Você não participa mais do projeto Projeto Beta. O padrão voltou a Sem projeto.";
        QTest::newRow("lista vazia") << false << QList<ProjetoDoApp>{} << false
                                     << "Você não participa mais do projeto Projeto Beta. O padrão voltou a Sem projeto.";
        // On failure the list from the first load stays, the default stays, and the notice is the
        // fixed failure text.
        QTest::newRow("falha") << true << QList<ProjetoDoApp>{} << true << Projetos::textoFalhaAoBuscar;
    }
    void carregar() {
        QFETCH(bool, falha);
        QFETCH(QList<ProjetoDoApp>, lista);
        QFETCH(bool, padraoFica);
        QFETCH(QString, aviso);
        Cenario c(true);
        c.guardarPadrao(beta);
        Projetos projetos(c.preferencias);
        // Uma carga anterior deixou uma lista.
        c.servico->resposta = [] { return QList<ProjetoDoApp>{alfa, beta}; };
        QCoro::waitFor(projetos.carregar(*c.conta, c.servico));
        // The second load either throws a connection failure or returns the row's list.
        c.servico->resposta = [falha, lista]() -> QList<ProjetoDoApp> {
            if (falha)
                throw FalhaDeConta::semConexao();
            return lista;
        };
        QCoro::waitFor(projetos.carregar(*c.conta, c.servico));
        QCOMPARE(projetos.disponiveis(), falha ? (QList<ProjetoDoApp>{alfa, beta}) : lista);
        QCOMPARE(projetos.padrao().has_value(), padraoFica);
        QCOMPARE(c.preferencias.bytes(Projetos::chaveDoPadrao).has_value(), padraoFica);
        if (padraoFica)
            QCOMPARE(projetos.padrao(), std::optional(beta));  // o nome guardado não muda
        QCOMPARE(projetos.textoDoAviso(), aviso);
        // Even a connection failure while loading leaves the account connected.
        QVERIFY(c.conta->conectada());
    }

    // Without a connected account the load never calls the service and the list stays empty.
    void semContaNaoPede() {
        Cenario c(false);
        Projetos projetos(c.preferencias);
        c.servico->resposta = [] { return QList<ProjetoDoApp>{alfa}; };
        QCoro::waitFor(projetos.carregar(*c.conta, c.servico));
        QCOMPARE(c.servico->pedidos, 0);
        QVERIFY(projetos.disponiveis().isEmpty());
    }

    // After a load that left a notice and a new choice, esquecer clears the list, the default, the
    // notice and the stored key together.
    void esquecer() {
        Cenario c(true);
        c.guardarPadrao(beta);
        Projetos projetos(c.preferencias);
        c.servico->resposta = [] { return QList<ProjetoDoApp>{alfa}; };
        QCoro::waitFor(projetos.carregar(*c.conta, c.servico));
        QVERIFY(projetos.aviso());
        projetos.escolher(alfa);
        projetos.esquecer();
        QVERIFY(projetos.disponiveis().isEmpty());
        QVERIFY(!projetos.padrao());
        QVERIFY(!projetos.aviso());
        QVERIFY(!c.preferencias.valor(Projetos::chaveDoPadrao));
    }
};

QTEST_GUILESS_MAIN(TesteProjetos)
#include "teste_projetos.moc"

// A conta: restauração, acesso válido, renovação de voo único, comAcesso com a
// sua única nova tentativa, saída e o usuário do JWT.

#include "portal/Conta.h"

#include "PortalFalso.h"
#include "PreferenciasNaMemoria.h"

#include <QTest>
#include <QTimeZone>

using namespace std::chrono_literals;

namespace {

// Every scenario uses this Portal address; the restoration rows expect a reconnect only when the
// stored Portal text equals its string form.
const QUrl enderecoDoPortal(QStringLiteral("https://portal.exemplo/"));

// Wires a Conta to in-memory fakes for the service, the token store, the listener, the preferences
// and the clock, and counts the disconnect and configuration callbacks. Copying is deleted because
// the lambdas handed to Conta capture this, and a copy would leave them pointing at the original.
struct Cenario {
    std::shared_ptr<ServicoDoPortalFalso> servico = std::make_shared<ServicoDoPortalFalso>();
    std::shared_ptr<GuardaNaMemoria> guarda = std::make_shared<GuardaNaMemoria>();
    std::shared_ptr<EscutaFalsa> escuta;
    PreferenciasNaMemoria preferencias;
    // The clock lambda returns this field, so tests move time by assigning to it.
    QDateTime agora = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    QList<QUrl> abertos;
    std::unique_ptr<Conta> conta;
    int desconexoes = 0;
    int configuracoes = 0;

    Cenario() = default;
    Cenario(const Cenario&) = delete;

    // Each time Conta asks for a listener, a new EscutaFalsa is made and the latest one is kept in
    // escuta. criar blocks on restaurada, so every test starts after restoration has finished.
    void criar(std::chrono::milliseconds prazo = Conta::prazoPadraoDaEntrada) {
        conta = std::make_unique<Conta>(
            enderecoDoPortal, servico,
            [this] {
                escuta = std::make_shared<EscutaFalsa>();
                return escuta;
            },
            guarda, preferencias, QStringLiteral("Mac da Ana"), [this](const QUrl& url) { abertos.append(url); },
            [this] { return agora; }, prazo);
        // The counters let tests check how many times Conta disconnected or received a
        // configuration.
        conta->aoDesconectar = [this] { ++desconexoes; };
        conta->aoReceberConfiguracao = [this] { ++configuracoes; };
        QCoro::waitFor(conta->restaurada());
    }

    // Uma conta restaurada, conectada e ainda sem acesso.
    void restaurada() {
        // Seeds a renewal token along with name, Portal, user and default project, the full set
        // restoration needs to connect without calling the service.
        guarda->valor = QStringLiteral("renovacao-0");
        preferencias.definirTexto(Conta::chaveDoNome, QStringLiteral("Ana Souza"));
        preferencias.definirTexto(Conta::chaveDoPortal, enderecoDoPortal.toString());
        preferencias.definirTexto(Conta::chaveDoUsuario, QStringLiteral("pessoa-1"));
        preferencias.definirBytes(Conta::chaveDoProjetoPadrao, QByteArrayLiteral("{}"));
        criar();
        QVERIFY(conta->conectada());
    }
};

// Resultado de uma corrotina que pode lançar FalhaDeConta.
template<typename T>
struct Saida {
    // Holds either the value or the FalhaDeConta that was caught, so tests can inspect a failure
    // without it escaping waitFor.
    std::optional<T> valor;
    std::optional<FalhaDeConta> falha;
};

// Only FalhaDeConta is turned into data; any other exception still propagates to the waiter.
template<typename T>
QCoro::Task<Saida<T>> capturar(QCoro::Task<T> tarefa) {
    Saida<T> s;
    try {
        s.valor = co_await tarefa;
    } catch (const FalhaDeConta& f) {
        s.falha = f;
    }
    co_return s;
}

// Shorthand for awaiting acessoValido with its failure captured.
QCoro::Task<Saida<QString>> acessoDe(Conta& conta) {
    auto t = capturar(conta.acessoValido());
    co_return co_await t;
}

} // namespace

class TesteConta : public QObject {
    Q_OBJECT

private slots:
    void restauracao_data() {
        QTest::addColumn<bool>("temToken");
        QTest::addColumn<QString>("nome");
        QTest::addColumn<QString>("portal");
        QTest::addColumn<bool>("conectada");
        QTest::addColumn<bool>("tokenFica");
        QTest::addColumn<QString>("falha");
        const QString mesmo = enderecoDoPortal.toString();
        // A different or missing Portal disconnects, drops the token and sets textoOutroPortal; a
        // missing name disconnects quietly but keeps the token; without a token the account just
        // stays disconnected.
        QTest::newRow("mesmo Portal") << true << "Ana" << mesmo << true << true << "";
        QTest::newRow("outro Portal") << true << "Ana" << "https://outro.exemplo/" << false << false
                                      << Conta::textoOutroPortal;
        QTest::newRow("sem Portal guardado") << true << "Ana" << "" << false << false << Conta::textoOutroPortal;
        QTest::newRow("sem nome") << true << "" << mesmo << false << true << "";
        QTest::newRow("sem token") << false << "Ana" << mesmo << false << false << "";
    }
    void restauracao() {
        QFETCH(bool, temToken);
        QFETCH(QString, nome);
        QFETCH(QString, portal);
        QFETCH(bool, conectada);
        QFETCH(bool, tokenFica);
        QFETCH(QString, falha);
        Cenario c;
        if (temToken)
            c.guarda->valor = QStringLiteral("renovacao-0");
        if (!nome.isEmpty())
            c.preferencias.definirTexto(Conta::chaveDoNome, nome);
        if (!portal.isEmpty())
            c.preferencias.definirTexto(Conta::chaveDoPortal, portal);
        c.preferencias.definirTexto(Conta::chaveDoUsuario, QStringLiteral("pessoa-1"));
        c.criar();
        QCOMPARE(c.conta->conectada(), conectada);
        QCOMPARE(c.guarda->valor.has_value(), tokenFica);
        QCOMPARE(c.conta->textoDaFalha(), falha);
        // Restoration alone must never ask the service for a renewal.
        QCOMPARE(c.servico->renovacoes.size(), 0);
        if (conectada) {
            QCOMPARE(c.conta->estado(), Conta::Estado::conectada(nome));
            QCOMPARE(c.conta->usuario(), std::optional<QString>(QStringLiteral("pessoa-1")));
        } else {
            QVERIFY(!c.conta->usuario());
        }
        if (falha == Conta::textoOutroPortal) {
            // O nome sai; o usuário e o Portal da sessão ficam.
            QVERIFY(!c.preferencias.texto(Conta::chaveDoNome));
            QVERIFY(c.preferencias.texto(Conta::chaveDoUsuario));
            QCOMPARE(c.preferencias.texto(Conta::chaveDoPortal).has_value(), !portal.isEmpty());
        }
    }

    void acessoVenceNoInstanteExato() {
        Cenario c;
        c.restaurada();
        // Sem acesso na memória: a primeira leitura renova e troca o token guardado.
        auto primeiro = QCoro::waitFor(acessoDe(*c.conta));
        QVERIFY(primeiro.valor);
        QCOMPARE(c.servico->renovacoes, QStringList{QStringLiteral("renovacao-0")});
        // The fake service issues a new renewal token on each renewal, and the store must now hold
        // that new token.
        QCOMPARE(c.guarda->valor, std::optional<QString>(QStringLiteral("renovacao-1")));
        // One configuration callback for the one successful renewal.
        QCOMPARE(c.configuracoes, 1);

        // In the fake, an access lasts 300 seconds: at 299 it is still reused without a new
        // renewal.
        c.agora = c.agora.addSecs(299);
        QCOMPARE(QCoro::waitFor(acessoDe(*c.conta)).valor, primeiro.valor);
        QCOMPARE(c.servico->renovacoes.size(), 1);

        c.agora = c.agora.addSecs(1);  // vence = agora
        auto depois = QCoro::waitFor(acessoDe(*c.conta));
        // The second renewal is sent with the token stored by the first.
        QCOMPARE(c.servico->renovacoes, (QStringList{QStringLiteral("renovacao-0"), QStringLiteral("renovacao-1")}));
        QVERIFY(depois.valor != primeiro.valor);
    }

    void dezChamadasUmaRenovacao() {
        Cenario c;
        c.restaurada();
        // A 30ms delay keeps the first renewal pending while all ten calls start, so they must
        // share it.
        c.servico->demora = 30ms;
        QStringList recebidos;
        auto operacao = [&recebidos](QString acesso) -> QCoro::Task<int> {
            recebidos.append(acesso);
            co_return 7;
        };
        std::vector<QCoro::Task<Saida<int>>> chamadas;
        for (int i = 0; i < 10; ++i)
            chamadas.push_back(capturar(c.conta->comAcesso(operacao)));
        for (auto& chamada : chamadas)
            QCOMPARE(QCoro::waitFor(chamada).valor, std::optional<int>(7));
        QCOMPARE(c.servico->renovacoes.size(), 1);
        QCOMPARE(recebidos.size(), 10);
        // All ten operations received the same access string.
        QCOMPARE(QSet<QString>(recebidos.begin(), recebidos.end()).size(), 1);
        // Once everything is done, no renewal is left marked as in progress.
        QVERIFY(!c.conta->renovacaoEmCurso());
    }

    void recusadaDuasVezes() {
        Cenario c;
        c.restaurada();
        // An access is obtained first, so the count taken next measures only the renewals the
        // rejection causes.
        QCOMPARE(QCoro::waitFor(acessoDe(*c.conta)).valor.has_value(), true);
        const int antes = c.servico->renovacoes.size();
        int vezes = 0;
        auto operacao = [&vezes](QString) -> QCoro::Task<int> {
            ++vezes;
            // The unreachable co_return is what makes the lambda a coroutine.
            throw FalhaDeConta::sessaoInvalida();
            co_return 0;
        };
        auto s = QCoro::waitFor(capturar(c.conta->comAcesso(operacao)));
        QVERIFY(s.falha);
        QCOMPARE(s.falha->caso(), FalhaDeConta::Caso::sessaoInvalida);
        // The operation runs twice, once before and once after a single forced renewal; the second
        // rejection goes to the caller with no third try.
        QCOMPARE(vezes, 2);
        QCOMPARE(c.servico->renovacoes.size() - antes, 1);
        // A rejected operation alone does not disconnect the account.
        QVERIFY(c.conta->conectada());
    }

    void recusadaUmaVezSegueComONovoAcesso() {
        Cenario c;
        c.restaurada();
        QStringList recebidos;
        auto operacao = [&recebidos](QString acesso) -> QCoro::Task<QString> {
            recebidos.append(acesso);
            // Only the first call is rejected, so the retry succeeds.
            if (recebidos.size() == 1)
                throw FalhaDeConta::sessaoInvalida();
            co_return QStringLiteral("feito");
        };
        auto s = QCoro::waitFor(capturar(c.conta->comAcesso(operacao)));
        QCOMPARE(s.valor, std::optional<QString>(QStringLiteral("feito")));
        QCOMPARE(recebidos.size(), 2);
        QVERIFY(recebidos[0] != recebidos[1]);
        // Two renewals: one because no access was in memory, one forced by the rejection, and each
        // gave a different access.
        QCOMPARE(c.servico->renovacoes.size(), 2);
    }

    void falhasDaRenovacao_data() {
        QTest::addColumn<int>("caso");
        QTest::addColumn<bool>("conectada");
        QTest::addColumn<QString>("falhaDaConta");
        QTest::addColumn<int>("casoDeQuemChama");
        const int invalida = static_cast<int>(FalhaDeConta::Caso::sessaoInvalida);
        const int semRede = static_cast<int>(FalhaDeConta::Caso::semConexao);
        const int portal = static_cast<int>(FalhaDeConta::Caso::portal);
        // A 401 from the renewal disconnects and records the session-invalid text; no network and
        // Portal errors keep the account connected with no failure text; in every row the caller
        // gets the original case.
        QTest::newRow("401") << invalida << false << FalhaDeConta::sessaoInvalida().texto() << invalida;
        QTest::newRow("sem rede") << semRede << true << "" << semRede;
        QTest::newRow("portal") << portal << true << "" << portal;
    }
    void falhasDaRenovacao() {
        QFETCH(int, caso);
        QFETCH(bool, conectada);
        QFETCH(QString, falhaDaConta);
        QFETCH(int, casoDeQuemChama);
        Cenario c;
        c.restaurada();
        // aoRenovar replaces the fake's renewal with a throw of the case chosen for the row.
        c.servico->aoRenovar = [caso](const QString&) -> SessaoDoPortal {
            switch (static_cast<FalhaDeConta::Caso>(caso)) {
            case FalhaDeConta::Caso::sessaoInvalida: throw FalhaDeConta::sessaoInvalida();
            case FalhaDeConta::Caso::semConexao: throw FalhaDeConta::semConexao();
            default: throw FalhaDeConta::portal(QStringLiteral("O Portal recusou o pedido (500)."));
            }
        };
        int chamadas = 0;
        auto operacao = [&chamadas](QString) -> QCoro::Task<int> {
            ++chamadas;
            co_return 1;
        };
        auto s = QCoro::waitFor(capturar(c.conta->comAcesso(operacao)));
        QVERIFY(s.falha);
        QCOMPARE(static_cast<int>(s.falha->caso()), casoDeQuemChama);
        // The operation never runs when the renewal fails.
        QCOMPARE(chamadas, 0);
        QCOMPARE(c.conta->conectada(), conectada);
        QCOMPARE(c.conta->textoDaFalha(), falhaDaConta);
        QCOMPARE(c.desconexoes, conectada ? 0 : 1);
        // The renewal token is deleted only in the row that disconnects.
        QCOMPARE(c.guarda->valor.has_value(), conectada);
        if (!conectada) {
            // Disconnecting clears the default project, name and user but keeps the Portal
            // address.
            QVERIFY(!c.preferencias.valor(Conta::chaveDoProjetoPadrao));
            QVERIFY(!c.preferencias.valor(Conta::chaveDoNome));
            QVERIFY(!c.preferencias.valor(Conta::chaveDoUsuario));
            QVERIFY(c.preferencias.valor(Conta::chaveDoPortal));
        }
        if (caso == static_cast<int>(FalhaDeConta::Caso::semConexao))
            QCOMPARE(s.falha->texto(), QStringLiteral("Não foi possível falar com o Portal."));
    }

    void tokenDeRenovacaoPerdido() {
        Cenario c;
        c.restaurada();
        // Removing the stored token after restoration leaves nothing to renew with; the test
        // expects a disconnect with textoSessaoPerdida and no call to the service.
        c.guarda->valor.reset();
        auto s = QCoro::waitFor(acessoDe(*c.conta));
        QCOMPARE(s.falha->caso(), FalhaDeConta::Caso::sessaoInvalida);
        QVERIFY(!c.conta->conectada());
        QCOMPARE(c.conta->textoDaFalha(), Conta::textoSessaoPerdida);
        QCOMPARE(c.servico->renovacoes.size(), 0);
    }

    // Um chaveiro trancado (ou lento) na renovação não é sessão perdida: a conta fica, o token
    // fica, e a chamada falha como um problema passageiro; destrancado, a renovação segue.
    void chaveiroTrancadoNaRenovacaoGuardaASessao() {
        Cenario c;
        c.restaurada();
        c.guarda->falharAoLer = true;
        auto s = QCoro::waitFor(acessoDe(*c.conta));
        QVERIFY(s.falha);
        // A frase aponta o chaveiro, não a rede.
        QCOMPARE(s.falha->caso(), FalhaDeConta::Caso::chaveiro);
        QCOMPARE(s.falha->texto(), QStringLiteral("Não foi possível ler o chaveiro do sistema. Tente de novo."));
        QVERIFY(c.conta->conectada());
        QCOMPARE(c.desconexoes, 0);
        QCOMPARE(c.guarda->exclusoes, 0);
        QCOMPARE(c.guarda->valor, std::optional<QString>(QStringLiteral("renovacao-0")));
        QVERIFY(c.preferencias.texto(Conta::chaveDoNome));
        // The locked store gave no token to send, so no renewal request went out.
        QCOMPARE(c.servico->renovacoes.size(), 0);

        c.guarda->falharAoLer = false;
        auto depois = QCoro::waitFor(acessoDe(*c.conta));
        // Once the store can be read again, the same account renews normally.
        QVERIFY(depois.valor);
        QCOMPARE(c.servico->renovacoes.size(), 1);
    }

    // Na partida com o chaveiro trancado, a sessão da última vez volta (sem apagar nada).
    void chaveiroTrancadoNaPartidaRestauraASessao() {
        Cenario c;
        c.guarda->valor = QStringLiteral("renovacao-0");
        c.guarda->falharAoLer = true;
        c.preferencias.definirTexto(Conta::chaveDoNome, QStringLiteral("Ana"));
        c.preferencias.definirTexto(Conta::chaveDoPortal, enderecoDoPortal.toString());
        c.criar();
        QVERIFY(c.conta->conectada());
        // No user is seeded here, and the locked store did not stop the reconnect or cause any
        // deletion.
        QCOMPARE(c.guarda->exclusoes, 0);
    }

    void renovacaoQueNaoSeGuarda() {
        Cenario c;
        c.restaurada();
        // The service answers the renewal, but the new token cannot be stored, so the test expects
        // a disconnect with textoSemGuardar while the caller sees sessaoInvalida.
        c.guarda->falharAoGuardar = true;
        auto s = QCoro::waitFor(acessoDe(*c.conta));
        QCOMPARE(s.falha->caso(), FalhaDeConta::Caso::sessaoInvalida);
        QVERIFY(!c.conta->conectada());
        QCOMPARE(c.conta->textoDaFalha(), Conta::textoSemGuardar);
        QCOMPARE(c.desconexoes, 1);
    }

    void usuarioDoJwt_data() {
        QTest::addColumn<QString>("acesso");
        QTest::addColumn<QString>("usuario");  // vazio: nenhum
        // jwtDeTeste builds a token from a sub or a payload object; the rows expect a user only
        // from three parts whose middle decodes to a JSON object with a string sub.
        QTest::newRow("sub") << jwtDeTeste(QStringLiteral("abc-123")) << "abc-123";
        QTest::newRow("sub numérico") << jwtDeTeste(QJsonObject{{QStringLiteral("sub"), 12}}) << "";
        QTest::newRow("sem sub") << jwtDeTeste(QJsonObject{{QStringLiteral("nome"), QStringLiteral("x")}}) << "";
        QTest::newRow("duas partes") << "a.b" << "";
        QTest::newRow("quatro partes") << "a.b.c.d" << "";
        QTest::newRow("base64 quebrado") << "a.!!!!.c" << "";
        QTest::newRow("não é JSON") << "a.bm9wZQ.c" << "";
        QTest::newRow("lista") << "a.WzFd.c" << "";
        // Doubling each dot adds empty parts, and the expected user shows they are skipped before
        // the parts are counted.
        QTest::newRow("partes vazias ignoradas")
            << jwtDeTeste(QStringLiteral("xyz")).replace(QLatin1Char('.'), QStringLiteral("..")) << "xyz";
    }
    void usuarioDoJwt() {
        QFETCH(QString, acesso);
        QFETCH(QString, usuario);
        const auto lido = Conta::usuarioDoAcesso(acesso);
        QCOMPARE(lido.value_or(QString()), usuario);
        QCOMPARE(lido.has_value(), !usuario.isEmpty());
    }

    void renovacaoSemSubTiraOUsuario() {
        Cenario c;
        c.restaurada();
        // The renewed session carries an access that is not a JWT plus a configuration; the
        // account stays connected, loses the stored user and exposes the new configuration.
        c.servico->aoRenovar = [&c](const QString&) {
            SessaoDoPortal s = c.servico->novaSessao();
            s.acesso = QStringLiteral("nao-e-um-jwt");
            s.tavelo = ConfiguracaoDoTavelo{QStringLiteral("1.2"), 30};
            return s;
        };
        QVERIFY(QCoro::waitFor(acessoDe(*c.conta)).valor);
        QVERIFY(!c.conta->usuario());
        QVERIFY(!c.preferencias.valor(Conta::chaveDoUsuario));
        QVERIFY(c.conta->conectada());
        QCOMPARE(c.conta->configuracao(), std::optional(ConfiguracaoDoTavelo{QStringLiteral("1.2"), 30}));
    }

    void sairComAcessoValido() {
        Cenario c;
        c.restaurada();
        // Getting an access first lets sair send it without renewing.
        const auto acesso = QCoro::waitFor(acessoDe(*c.conta)).valor;
        QCoro::waitFor(c.conta->sair());
        QVERIFY(!c.conta->conectada());
        QCOMPARE(c.conta->textoDaFalha(), QString());
        // The logout request carries the access the account held.
        QCOMPARE(c.servico->saidas, QStringList{*acesso});
        QCOMPARE(c.servico->renovacoes.size(), 1);
        QVERIFY(!c.guarda->valor);
        QCOMPARE(c.desconexoes, 1);
    }

    void sairComAcessoVencido() {
        Cenario c;
        c.restaurada();
        QCoro::waitFor(c.conta->sair());
        QVERIFY(!c.conta->conectada());
        // With no valid access in memory, sair renews once to get one and sends that access, yet
        // stores neither the new token nor the preferences.
        QCOMPARE(c.servico->renovacoes, QStringList{QStringLiteral("renovacao-0")});
        QCOMPARE(c.servico->saidas.size(), 1);
        // The access sent with the logout is one the fake issued, so a user can be read from it.
        QVERIFY(Conta::usuarioDoAcesso(c.servico->saidas[0]));
        // Nada guardado: nem a renovação nova nem as preferências.
        QVERIFY(!c.guarda->valor);
        QVERIFY(!c.preferencias.valor(Conta::chaveDoNome));
        QVERIFY(!c.conta->usuario());
    }

    void sairEnquantoRenova() {
        Cenario c;
        c.restaurada();
        c.servico->demora = 50ms;
        // Started but not awaited: after 10ms of a 50ms delay the renewal is still in flight when
        // sair runs.
        auto acesso = acessoDe(*c.conta);
        QCoro::waitFor(esperarUmPouco(10ms));
        QVERIFY(c.conta->renovacaoEmCurso());
        QCoro::waitFor(c.conta->sair());
        auto s = QCoro::waitFor(acesso);
        // The pending request ends with sessaoInvalida, and nothing from the late renewal is
        // stored.
        QCOMPARE(s.falha->caso(), FalhaDeConta::Caso::sessaoInvalida);
        QVERIFY(!c.conta->conectada());
        QVERIFY(!c.guarda->valor);
        QVERIFY(!c.preferencias.valor(Conta::chaveDoNome));
    }

    void retomarAgeNaConta() {
        Cenario c;
        c.restaurada();
        // retomar triggers a renewal, and here the renewal answers 401, which disconnects the
        // account.
        c.servico->aoRenovar = [](const QString&) -> SessaoDoPortal { throw FalhaDeConta::sessaoInvalida(); };
        QCoro::waitFor(c.conta->retomar());
        QVERIFY(!c.conta->conectada());
        QCOMPARE(c.conta->textoDaFalha(), FalhaDeConta::sessaoInvalida().texto());
        // Desconectada: retomar não faz nada.
        QCoro::waitFor(c.conta->retomar());
        // The second retomar found the account disconnected, so the renewal count stays at 1.
        QCOMPARE(c.servico->renovacoes.size(), 1);
    }

    void desconectadaNaoPedeNada() {
        Cenario c;
        // Nothing is seeded, so the account starts disconnected: asking for access fails without
        // contacting the service, and sair sends nothing.
        c.criar();
        auto s = QCoro::waitFor(acessoDe(*c.conta));
        QCOMPARE(s.falha->caso(), FalhaDeConta::Caso::sessaoInvalida);
        QCoro::waitFor(c.conta->sair());
        QCOMPARE(c.servico->renovacoes.size(), 0);
        QCOMPARE(c.servico->saidas.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TesteConta)
#include "teste_conta.moc"

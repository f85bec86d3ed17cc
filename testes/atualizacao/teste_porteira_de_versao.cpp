/*
 * Exercises the updater's version gate with Qt Test. It covers parsing dotted version texts, how
 * they are ordered, parsing the published-version body, and the Atualizacao object that decides
 * whether sending is blocked and whether a newer version exists. Fake implementations of the
 * published-version reading, the session store and the portal service let each case script its
 * inputs and count calls. The porteira cases build the gate with daMontagem, read once with a
 * connected account view, and then call verificar with the case's own connection state, so the
 * outcome depends on that order. The last two tests drive one object through a sequence of reads,
 * checks and sign-outs, counting change signals between steps.
 */
#include "atualizacao/Atualizacao.h"
#include "atualizacao/ConfiguracaoDoAtualizador.h"
#include "atualizacao/SituacaoDaVersao.h"
#include "atualizacao/TextosDaAtualizacao.h"
#include "atualizacao/VersaoDoApp.h"
#include "atualizacao/VersaoPublicada.h"

#include "portal/Conta.h"

#include "PreferenciasNaMemoria.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTest>

namespace {

// Leitura falsa: devolve as respostas na ordem e conta as chamadas.
class LeituraFalsa : public LeituraDaVersaoPublicada {
public:
    // Queue consumed from the front, one answer per call. Once it is empty, every call yields
    // nullopt, which the gate receives exactly like an unreadable body.
    QList<std::optional<VersaoPublicada>> respostas;
    // Counts every call, including those made on an empty queue, so tests can prove whether
    // lerPublicada reached the reading at all.
    int chamadas = 0;

    QCoro::Task<std::optional<VersaoPublicada>> versaoPublicada() override {
        ++chamadas;
        // takeFirst removes the answer, so the n-th call gets the n-th queued answer.
        co_return respostas.isEmpty() ? std::nullopt : respostas.takeFirst();
    }
};

// Guarda da sessão na memória.
class GuardaNaMemoria : public GuardaDaSessao {
public:
    // nullopt means no saved renewal text. comAConta seeds it with "r1" so the account has
    // something to restore from.
    std::optional<QString> texto;
    QCoro::Task<std::optional<QString>> ler() override { co_return texto; }
    QCoro::Task<> guardar(QString renovacao) override {
        texto = renovacao;
        co_return;
    }
    QCoro::Task<> apagar() override {
        texto.reset();
        co_return;
    }
};

// Portal falso: a renovação traz a mínima escolhida pelo teste.
class PortalFalso : public ServicoDoPortal {
public:
    std::optional<QString> minima;
    // Always throws the no-connection failure, so these tests only reach a session through
    // renewal.
    QCoro::Task<SessaoDoPortal> trocar(QString, QString, QString) override { throw FalhaDeConta::semConexao(); }
    // Every renewal returns a session whose configuration carries the minimum stored in minima by
    // the test. That is how comAConta makes the account report minimum 2.0.
    QCoro::Task<SessaoDoPortal> renovar(QString) override {
        co_return SessaoDoPortal{QStringLiteral("a.eyJzdWIiOiJ1MSJ9.c"), 3600, QStringLiteral("r2"),
                                 QStringLiteral("Ana"), ConfiguracaoDoTavelo{minima, std::nullopt}};
    }
    QCoro::Task<void> sair(QString) override { co_return; }
};

// Dereferences the parsed result directly, so callers must pass only texts that parse.
VersaoDoApp v(const char* texto) {
    return *VersaoDoApp::deTexto(QString::fromUtf8(texto));
}

// Builds a JSON body for app tavelo on linux. A null QString omits the key entirely, while any
// non-null text is written as a string. Example: corpo("2.0", {}) gives
// {"app":"tavelo","sistema":"linux","ativo":true,"versao":"2.0"}.
QString corpo(const QString& versao, const QString& minima, bool ativo = true) {
    QString s = QStringLiteral(R"({"app":"tavelo","sistema":"linux","ativo":%1)").arg(ativo ? "true" : "false");
    if (!versao.isNull())
        s += QStringLiteral(R"(,"versao":"%1")").arg(versao);
    if (!minima.isNull())
        s += QStringLiteral(R"(,"versaoMinima":"%1")").arg(minima);
    return s + QLatin1Char('}');
}

// Account views with no session configuration, so only the connection flag matters when they are
// used.
const Atualizacao::VisaoDaConta conectada{true, std::nullopt};
const Atualizacao::VisaoDaConta desconectada{false, std::nullopt};

} // namespace

// Each private slot runs as a test. A slot ending in _data supplies the rows that the same-named
// slot reads with QFETCH.
class TestePorteiraDeVersao : public QObject {
    Q_OBJECT

private slots:
    void analise_data() {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("numeros"); // vazio: ausente
        // Accepted forms allow surrounding spaces or tabs, leading zeros and one to four parts,
        // each up to the largest qint64. A fifth part, a prefix, a suffix, a sign, an inner space,
        // a trailing newline or a non-ASCII digit must all be rejected.
        QTest::newRow("três partes") << "2.3.1" << "2,3,1";
        QTest::newRow("espaços nas pontas") << " 1.0 " << "1,0";
        QTest::newRow("tabulação nas pontas") << "\t1.0\t" << "1,0";
        QTest::newRow("zeros à esquerda") << "01.02" << "1,2";
        QTest::newRow("quatro partes") << "1.2.3.4" << "1,2,3,4";
        QTest::newRow("uma parte") << "7" << "7";
        QTest::newRow("maior de 64 bits") << "9223372036854775807" << "9223372036854775807";
        // One past the largest qint64 (9223372036854775807) must fail rather than wrap around.
        QTest::newRow("passa de 64 bits") << "9223372036854775808" << "";
        QTest::newRow("parte vazia") << "1..2" << "";
        QTest::newRow("cinco partes") << "1.2.3.4.5" << "";
        QTest::newRow("v na frente") << "v1.2" << "";
        QTest::newRow("beta") << "1.2-beta" << "";
        QTest::newRow("vazio") << "" << "";
        QTest::newRow("só ponto") << "." << "";
        QTest::newRow("sinal") << "+1.2" << "";
        QTest::newRow("dígito árabe-índico") << QString::fromUtf8("1.\u0662") << "";
        QTest::newRow("espaço no meio") << "1. 2" << "";
        QTest::newRow("quebra de linha na ponta") << "1.2\n" << "";
    }
    void analise() {
        QFETCH(QString, texto);
        QFETCH(QString, numeros);
        const auto versao = VersaoDoApp::deTexto(texto);
        if (numeros.isEmpty()) {
            QVERIFY(!versao);
            return;
        }
        QVERIFY(versao);
        QStringList lidos;
        // Joins the parsed parts with commas to compare with the expected column, for example
        // "01.02" becomes "1,2".
        for (qint64 n : versao->numeros)
            lidos << QString::number(n);
        QCOMPARE(lidos.join(','), numeros);
    }

    void ordem_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("comparacao");
        QTest::newRow("1.2 = 1.2.0") << "1.2" << "1.2.0" << 0;
        QTest::newRow("1.2 = 1.2.0.0") << "1.2" << "1.2.0.0" << 0;
        // Parts compare as numbers, not text: 10 > 9 makes 1.10 newer than 1.9.
        QTest::newRow("1.10 > 1.9") << "1.10" << "1.9" << 1;
        QTest::newRow("1.9.3 < 1.10") << "1.9.3" << "1.10" << -1;
        QTest::newRow("1.2 < 1.2.0.1") << "1.2" << "1.2.0.1" << -1;
        QTest::newRow("2 > 1.99.99.99") << "2" << "1.99.99.99" << 1;
    }
    void ordem() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, comparacao);
        const auto x = *VersaoDoApp::deTexto(a);
        const auto y = *VersaoDoApp::deTexto(b);
        const auto c = x <=> y;
        // Reduces the three-way result to -1, 0 or 1 so it can be compared with the table.
        QCOMPARE(c < 0 ? -1 : (c > 0 ? 1 : 0), comparacao);
        // Checks that == and < agree with <=>, for example 1.2 == 1.2.0.
        QCOMPARE(x == y, comparacao == 0);
        QCOMPARE(y < x, comparacao > 0);
    }

    void textoDaVersao() {
        // texto() drops leading zeros but keeps the number of parts, so "1.10.0" keeps its
        // trailing zero.
        QCOMPARE(v("01.02").texto(), QStringLiteral("1.2"));
        QCOMPARE(v("1.10.0").texto(), QStringLiteral("1.10.0"));
        // deInformacoes reads CFBundleShortVersionString and yields nothing when the value is not
        // a string or the key is absent.
        QCOMPARE(VersaoDoApp::deInformacoes({{"CFBundleShortVersionString", "3.4"}})->texto(), QStringLiteral("3.4"));
        QVERIFY(!VersaoDoApp::deInformacoes({{"CFBundleShortVersionString", 3}}));
        QVERIFY(!VersaoDoApp::deInformacoes({}));
    }

    void interpretar_data() {
        QTest::addColumn<QByteArray>("dados");
        QTest::addColumn<bool>("lida");
        QTest::addColumn<QString>("versao"); // vazio: sem versão
        QTest::addColumn<QString>("minima");
        // Expected outcomes across these rows. A body for another app or system is rejected whole,
        // and ativo must be a boolean. Inactive bodies are accepted, but both versions are dropped
        // even when malformed. A minimum without versao is dropped. An active body with a
        // malformed version or minimum is rejected.
        QTest::newRow("versão e mínima") << corpo("2.0", "1.5").toUtf8() << true << "2.0" << "1.5";
        QTest::newRow("só versão") << corpo("2.0", {}).toUtf8() << true << "2.0" << "";
        QTest::newRow("mínima sem versão não vale") << corpo({}, "9.0").toUtf8() << true << "" << "";
        QTest::newRow("inativo ignora versões") << corpo("2.0", "1.5", false).toUtf8() << true << "" << "";
        QTest::newRow("inativo com versão ruim") << corpo("2.0-beta", "x", false).toUtf8() << true << "" << "";
        QTest::newRow("versão beta rejeita") << corpo("2.0-beta", "1.0").toUtf8() << false << "" << "";
        QTest::newRow("mínima ruim rejeita") << corpo("2.0", "1.x").toUtf8() << false << "" << "";
        QTest::newRow("outro app") << QByteArray(R"({"app":"outro","sistema":"linux","ativo":true,"versao":"2"})")
                                   << false << "" << "";
        // A mínima publicada para o app do Mac não vale para este.
        QTest::newRow("outro sistema") << QByteArray(R"({"app":"tavelo","sistema":"macos","ativo":true,"versao":"9","versaoMinima":"9"})")
                                       << false << "" << "";
        QTest::newRow("sem ativo") << QByteArray(R"({"app":"tavelo","sistema":"linux","versao":"2"})") << false << ""
                                   << "";
        QTest::newRow("ativo texto") << QByteArray(R"({"app":"tavelo","sistema":"linux","ativo":"sim"})") << false
                                     << "" << "";
        QTest::newRow("versão número") << QByteArray(R"({"app":"tavelo","sistema":"linux","ativo":true,"versao":2})")
                                       << false << "" << "";
        // A JSON null versao is accepted as no version, unlike a number, which rejects the body.
        QTest::newRow("versão null") << QByteArray(R"({"app":"tavelo","sistema":"linux","ativo":true,"versao":null})")
                                     << true << "" << "";
        QTest::newRow("membro desconhecido") << QByteArray(R"({"app":"tavelo","sistema":"linux","ativo":true,"versao":"3","x":[1]})")
                                             << true << "3" << "";
        QTest::newRow("lixo") << QByteArray("<html>") << false << "" << "";
        QTest::newRow("lista") << QByteArray("[]") << false << "" << "";
        QTest::newRow("vazio") << QByteArray() << false << "" << "";
    }
    void interpretar() {
        QFETCH(QByteArray, dados);
        QFETCH(bool, lida);
        QFETCH(QString, versao);
        QFETCH(QString, minima);
        // Passes "linux" as the expected system, matching what corpo writes.
        const auto publicada = VersaoPublicada::interpretar(dados, QStringLiteral("linux"));
        QCOMPARE(publicada.has_value(), lida);
        if (!publicada)
            return;
        // A missing version maps to a null QString so it matches the empty expected column.
        QCOMPARE(publicada->versao ? publicada->versao->texto() : QString(), versao);
        QCOMPARE(publicada->minima ? publicada->minima->texto() : QString(), minima);
    }

    void parametrosDaConsulta() {
        // Queries go to api/atualizacao with exactly two parameters, app then sistema.
        QCOMPARE(VersaoPublicada::rota, QStringLiteral("api/atualizacao"));
        const auto p = VersaoPublicada::parametros(QStringLiteral("linux"));
        QCOMPARE(p.size(), 2);
        QCOMPARE(p[0], std::make_pair(QStringLiteral("app"), QStringLiteral("tavelo")));
        QCOMPARE(p[1], std::make_pair(QStringLiteral("sistema"), QStringLiteral("linux")));
    }

    // A porteira inteira: instalada, de onde vem a mínima, e o que resulta.
    void porteira_data() {
        QTest::addColumn<QString>("instalada");         // vazio: versão do app ilegível
        QTest::addColumn<bool>("comLeitura");
        QTest::addColumn<QByteArray>("publicado");      // corpo lido do Portal (com leitura)
        QTest::addColumn<QString>("minimaDaSessao");    // da configuração da sessão (sem leitura); nulo: nenhuma
        QTest::addColumn<bool>("estaConectada");
        QTest::addColumn<QString>("bloqueadaPor");      // vazio: em dia
        QTest::addColumn<bool>("versaoNova");

        // 1.2 equals minimum 1.2.0, so sending is not blocked, yet 1.3 > 1.2 still reports a newer
        // version.
        QTest::newRow("1.2 contra mínima 1.2.0")
            << "1.2" << true << corpo("1.3", "1.2.0").toUtf8() << QString() << true << "" << true;
        // 1.9.3 < 1.10 blocks sending, and the message names the minimum "1.10".
        QTest::newRow("1.9.3 contra mínima 1.10")
            << "1.9.3" << true << corpo("1.10", "1.10").toUtf8() << QString() << true << "1.10" << true;
        // The minimum is shown normalized, so "01.02" blocks 1.1 and appears as "1.2".
        QTest::newRow("mínima 01.02 mostrada como 1.2")
            << "1.1" << true << corpo("1.2", "01.02").toUtf8() << QString() << true << "1.2" << true;
        QTest::newRow("mínima sem versão publicada")
            << "1.0" << true << corpo({}, "9.0").toUtf8() << QString() << true << "" << false;
        QTest::newRow("inativo")
            << "1.0" << true << corpo("2.0", "9.0", false).toUtf8() << QString() << true << "" << false;
        // Disconnected accounts are never blocked, but the newer published version is still
        // reported.
        QTest::newRow("desconectada abaixo da mínima")
            << "1.0" << true << corpo("2.0", "2.0").toUtf8() << QString() << false << "" << true;
        // An empty text fails to parse, so with no installed version the gate neither blocks nor
        // reports anything new.
        QTest::newRow("instalada ilegível")
            << "" << true << corpo("2.0", "2.0").toUtf8() << QString() << true << "" << false;
        QTest::newRow("instalada igual à publicada")
            << "2.0" << true << corpo("2.0.0", {}).toUtf8() << QString() << true << "" << false;
        // When a reading exists, the session minimum 5.0 is ignored and only the published body
        // counts.
        QTest::newRow("com leitura a sessão não conta")
            << "1.0" << true << corpo("1.0", {}).toUtf8() << "5.0" << true << "" << false;
        // Without a reading, the session configuration's minimum 5.0 blocks installed 1.0.
        QTest::newRow("sem leitura, mínima da sessão")
            << "1.0" << false << QByteArray() << "5.0" << true << "5.0" << false;
        QTest::newRow("sem leitura, mínima ilegível")
            << "1.0" << false << QByteArray() << "cinco" << true << "" << false;
        QTest::newRow("sem leitura nem configuração")
            << "1.0" << false << QByteArray() << QString() << true << "" << false;
    }
    void porteira() {
        QFETCH(QString, instalada);
        QFETCH(bool, comLeitura);
        QFETCH(QByteArray, publicado);
        QFETCH(QString, minimaDaSessao);
        QFETCH(bool, estaConectada);
        QFETCH(QString, bloqueadaPor);
        QFETCH(bool, versaoNova);

        // Without comLeitura the queue stays empty and the gate gets no configuration.
        auto leitura = std::make_shared<LeituraFalsa>();
        if (comLeitura)
            leitura->respostas << VersaoPublicada::interpretar(publicado, QStringLiteral("linux"));
        // Valid configuration built from an appcast URL, a 32-byte key in base64 and the portal
        // URL. The test expects leitura() to be non-null exactly when this is passed to
        // daMontagem.
        const auto config = ConfiguracaoDoAtualizador::de(QStringLiteral("https://p.exemplo/appcast.xml"),
                                                          QString(QByteArray(32, 'k').toBase64()),
                                                          QUrl("https://p.exemplo/"));
        QVERIFY(config);
        auto porteira = Atualizacao::daMontagem(comLeitura ? config : std::nullopt, leitura,
                                                VersaoDoApp::deTexto(instalada));
        QCOMPARE(porteira->leitura() != nullptr, comLeitura);

        // Starts connected so that lerPublicada actually reads. leituraRuimMantemAAnterior shows
        // that a disconnected view skips the reading.
        Atualizacao::VisaoDaConta conta{true, std::nullopt};
        if (!minimaDaSessao.isNull())
            conta.configuracao = ConfiguracaoDoTavelo{minimaDaSessao, std::nullopt};
        // Lê conectada; depois verifica com o estado do caso.
        QCoro::waitFor(porteira->lerPublicada([conta] { return conta; }));
        // Only verificar sees the case's real connection state.
        conta.conectada = estaConectada;
        porteira->verificar(conta);

        QCOMPARE(porteira->envioBloqueado(), !bloqueadaPor.isEmpty());
        QCOMPARE(porteira->versaoNovaPublicada(), versaoNova);
        // envioParado returns text only when blocked, embedding the normalized minimum in the
        // fixed sentence checked below.
        const auto texto = TextosDaAtualizacao::envioParado(porteira->situacao());
        if (bloqueadaPor.isEmpty()) {
            QVERIFY(!texto);
        } else {
            QCOMPARE(porteira->situacao().minima()->texto(), bloqueadaPor);
            QCOMPARE(*texto, QStringLiteral("O Portal pede a versão ") + bloqueadaPor
                                 + QStringLiteral(" ou mais nova do Tavelo. As gravações ficam guardadas neste computador "
                                                  "e só são enviadas depois que você instalar a versão nova."));
        }
    }

    void decidir_data() {
        QTest::addColumn<QString>("minima"); // nulo: ausente
        QTest::addColumn<QString>("instalada");
        QTest::addColumn<bool>("bloqueado");
        // Blocks only when a readable minimum is greater than the installed version. An unreadable
        // minimum such as "1.0-rc" never blocks.
        QTest::newRow("sem mínima") << QString() << "1.0" << false;
        QTest::newRow("mínima ilegível") << "1.0-rc" << "0.1" << false;
        QTest::newRow("igual") << "1.2.0" << "1.2" << false;
        QTest::newRow("maior") << "1.3" << "1.2.9" << true;
        QTest::newRow("menor") << "1.1" << "1.2" << false;
    }
    void decidir() {
        QFETCH(QString, minima);
        QFETCH(QString, instalada);
        QFETCH(bool, bloqueado);
        const auto s = SituacaoDaVersao::decidir(minima.isNull() ? std::nullopt : std::optional<QString>(minima),
                                                 v(instalada.toUtf8().constData()));
        QCOMPARE(s.envioBloqueado(), bloqueado);
        // Not being blocked must equal the emDia situation, so no other unblocked situation
        // appears here.
        QCOMPARE(s == SituacaoDaVersao::emDia(), !bloqueado);
    }

    // Com a conta de verdade: a mínima da sessão (sem leitura) e a saída.
    void comAConta() {
        // Restores a real Conta from the saved renewal "r1" and stored name and portal
        // preferences. The gate has no configuration, so it takes its minimum from the account
        // session.
        const QUrl portal("https://p.exemplo/");
        auto guarda = std::make_shared<GuardaNaMemoria>();
        guarda->texto = QStringLiteral("r1");
        auto servico = std::make_shared<PortalFalso>();
        servico->minima = QStringLiteral("2.0");
        PreferenciasNaMemoria preferencias;
        preferencias.definirTexto(Conta::chaveDoNome, QStringLiteral("Ana"));
        preferencias.definirTexto(Conta::chaveDoPortal, portal.toString());
        Conta conta(portal, servico, {}, guarda, preferencias, QStringLiteral("teste"), [](const QUrl&) {});
        QCoro::waitFor(conta.restaurada());
        QVERIFY(conta.conectada());

        auto leitura = std::make_shared<LeituraFalsa>();
        auto porteira = Atualizacao::daMontagem(std::nullopt, leitura, v("1.0"));
        // Without configuration, lerPublicada must not call the reading at all.
        QCoro::waitFor(porteira->lerPublicada(conta));
        QCOMPARE(leitura->chamadas, 0);
        QVERIFY(!porteira->envioBloqueado());  // ainda sem configuração

        // After retomar the session carries the minimum 2.0 from PortalFalso, and verificar picks
        // it up.
        QCoro::waitFor(conta.retomar());
        porteira->verificar(conta);
        QCOMPARE(porteira->situacao().minima()->texto(), QStringLiteral("2.0"));

        // Signing out clears the session, and verificar returns the gate to unblocked.
        QCoro::waitFor(conta.sair());
        porteira->verificar(conta);
        QVERIFY(!porteira->envioBloqueado());
    }

    // Leitura ilegível mantém a anterior; sair volta a em dia; só avisa quando muda.
    void leituraRuimMantemAAnterior() {
        auto leitura = std::make_shared<LeituraFalsa>();
        // Three queued answers: a valid body with minimum 2.0, a body that fails to parse
        // (nullopt), and a valid body whose minimum is written "2.0.0".
        leitura->respostas << VersaoPublicada::interpretar(corpo("3.0", "2.0").toUtf8(), QStringLiteral("linux"))
                           << VersaoPublicada::interpretar(corpo("2.0-beta", "1.0").toUtf8(), QStringLiteral("linux"))
                           << VersaoPublicada::interpretar(corpo("3.0", "2.0.0").toUtf8(), QStringLiteral("linux"));
        // Built directly with installed version 1.5 and the reading, without a configuration.
        Atualizacao porteira(v("1.5"), leitura);
        QSignalSpy avisos(&porteira, &Atualizacao::situacaoMudou);

        QCoro::waitFor(porteira.lerPublicada([] { return conectada; }));
        // 1.5 < 2.0 blocks sending, and the first change emits one signal.
        QVERIFY(porteira.envioBloqueado());
        QCOMPARE(avisos.size(), 1);

        QCoro::waitFor(porteira.lerPublicada([] { return conectada; }));
        // The second read consumed the unparsable answer, yet the earlier publication (3.0) and
        // the block are kept without a new signal.
        QCOMPARE(leitura->chamadas, 2);
        QVERIFY(porteira.envioBloqueado());
        QCOMPARE(porteira.publicada()->versao->texto(), QStringLiteral("3.0"));
        QCOMPARE(avisos.size(), 1);

        // Mínima igual escrita de outro jeito: a situação não muda, ninguém é avisado.
        QCoro::waitFor(porteira.lerPublicada([] { return conectada; }));
        // 2.0.0 equals 2.0, so the situation is unchanged and no signal is emitted.
        QCOMPARE(avisos.size(), 1);

        porteira.verificar(desconectada);
        QVERIFY(!porteira.envioBloqueado());
        // Disconnecting unblocks and emits. Repeating the same check emits nothing, because
        // signals fire only on change.
        QCOMPARE(avisos.size(), 2);
        porteira.verificar(desconectada);
        QCOMPARE(avisos.size(), 2);

        // Desconectada não lê o Portal.
        QCoro::waitFor(porteira.lerPublicada([] { return desconectada; }));
        // The queue held three answers, and the count stays at 3, proving no read happened.
        QCOMPARE(leitura->chamadas, 3);
        // De volta: a leitura guardada volta a bloquear.
        porteira.verificar(conectada);
        // Reconnecting reuses the stored publication to block again without another read.
        QVERIFY(porteira.envioBloqueado());
    }
};

// Runs the tests under a QCoreApplication, so no GUI is created.
QTEST_GUILESS_MAIN(TestePorteiraDeVersao)
#include "teste_porteira_de_versao.moc"

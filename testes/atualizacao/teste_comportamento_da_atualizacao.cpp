/*
 * Checks the update behaviour without a network. It covers the configuration and download-address
 * rules, the connection that turns the engine on and off, and the ComportamentoDaAtualizacao state
 * machine. The state machine is driven by hand through the AtualizadorFalso, GravacaoFalsa and
 * EsperaFalsa objects. Montagem wires these together the same way for every test, and levarA
 * reaches a start state through the normal calls, always passing through procurando first.
 * EsperaFalsa replaces the six-hour pause so each test decides when a wait ends. nome turns a
 * state into text, so expectations read as strings such as "pronta 2.0".
 */
#include "atualizacao/ArquivosDoAppcast.h"
#include "atualizacao/ComportamentoDaAtualizacao.h"
#include "atualizacao/ConfiguracaoDoAtualizador.h"
#include "atualizacao/LigacaoDoAtualizador.h"
#include "atualizacao/TextosDaAtualizacao.h"

#include "AtualizacaoFalsa.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using Estado = ComportamentoDaAtualizacao::Estado;

namespace {

// The port 8443 is explicit, so a feed or file URL without a port (443 for https) fails the
// comparison, as the tables below show.
const QUrl portal("https://portal.exemplo:8443/");
// 32 bytes encoded in Base64. The configuration accepts only a key that decodes to exactly 32
// bytes; the rows with 31 and 33 bytes are refused.
const QString chave = QString::fromLatin1(QByteArray(32, '\x07').toBase64());

// Dereferences the optional directly. This is valid because this feed is https, on the portal's
// host and port, with a path beyond "/".
ConfiguracaoDoAtualizador configuracaoBoa() {
    return *ConfiguracaoDoAtualizador::de(QStringLiteral("https://portal.exemplo:8443/atualizacoes/appcast.xml"),
                                          chave, portal);
}

// Espera falsa: registra cada duração pedida e só volta quando o teste
// libera aquela espera (ou a tarefa é cancelada).
struct EsperaFalsa {
    // Every duration asked for, in call order. Its size also counts how many waits have started.
    QList<std::chrono::milliseconds> pedidas;
    // How many waits the test has let finish; wait number n (counted from 1) returns once this
    // reaches n. Example: setting it to 1 ends the first wait while the second keeps polling.
    int liberadas = 0;

    ComportamentoDaAtualizacao::Esperar funcao() {
        // The coroutine polls every 2 ms instead of sleeping d. So a six-hour wait ends as soon as
        // the test raises liberadas or the task is cancelled.
        return [this](Cancelamento c, std::chrono::milliseconds d) -> QCoro::Task<> {
            pedidas << d;
            // Taken right after appending, so it is 1 for the first call, 2 for the second, and so
            // on.
            const auto minha = pedidas.size();
            while (liberadas < minha && !c.cancelado())
                co_await c.dormir(2ms);
        };
    }
};

// O conjunto montado como a partida monta.
struct Montagem {
    // Members are built in declaration order: motor must exist before ligacao, and espera before
    // comportamento receives espera.funcao().
    std::shared_ptr<AtualizadorFalso> motor = std::make_shared<AtualizadorFalso>();
    GravacaoFalsa gravacao;
    EsperaFalsa espera;
    // Both flags are read through lambdas at call time, so a test can flip them after construction
    // and then call reavaliar.
    bool obrigatoria = false;
    bool versaoNova = false;
    int instalacoes = 0;
    LigacaoDoAtualizador ligacao;
    ComportamentoDaAtualizacao comportamento;

    // The default argument gives a valid configuration. Passing std::nullopt builds a connection
    // that cannot turn on.
    explicit Montagem(std::optional<ConfiguracaoDoAtualizador> config = configuracaoBoa())
        : ligacao(std::move(config), motor),
          comportamento(ligacao, gravacao, [this] { return obrigatoria; }, [this] { return versaoNova; },
                        espera.funcao()) {}

    // Each installer only counts its calls, so tests check how many installs happened.
    std::function<void()> instalar() {
        return [this] { ++instalacoes; };
    }

    // Leva a máquina a um estado pelos caminhos normais, com o motor ligado.
    void levarA(const QString& nome) {
        // Every target passes through procurando first. "procurando" and any unknown name match no
        // branch and stay there. "parado" is reached by leaving after the engine was turned on.
        comportamento.acompanhar(true);  // procurando
        if (nome == QLatin1String("baixando"))
            comportamento.encontrou(QStringLiteral("2.0"));
        else if (nome == QLatin1String("pronta"))
            comportamento.pronta(QStringLiteral("2.0"), false, instalar());
        else if (nome == QLatin1String("emDia"))
            comportamento.naoEncontrou();
        else if (nome == QLatin1String("falhou"))
            comportamento.falhou();
        else if (nome == QLatin1String("parado"))
            comportamento.acompanhar(false);
    }
};

// Appends the version only for baixando and pronta, so expectations read like "pronta 2.0".
QString nome(const Estado& e) {
    switch (e.caso) {
    case Estado::Caso::parado: return QStringLiteral("parado");
    case Estado::Caso::procurando: return QStringLiteral("procurando");
    case Estado::Caso::baixando: return QStringLiteral("baixando ") + e.versao;
    case Estado::Caso::pronta: return QStringLiteral("pronta ") + e.versao;
    case Estado::Caso::emDia: return QStringLiteral("emDia");
    case Estado::Caso::falhou: return QStringLiteral("falhou");
    case Estado::Caso::naoInstalou: return QStringLiteral("naoInstalou");
    }
    // Reached only if caso holds a value outside the listed cases.
    return {};
}

} // namespace

class TesteComportamentoDaAtualizacao : public QObject {
    Q_OBJECT

private slots:
    // A null QString in the appcast or chave column means the entry is absent. The test turns it
    // into std::nullopt and leaves the JSON key out.
    void configuracao_data() {
        QTest::addColumn<QString>("appcast"); // nulo: ausente
        QTest::addColumn<QString>("chave");
        QTest::addColumn<bool>("aceita");
        const QString feed = QStringLiteral("https://portal.exemplo:8443/atualizacoes/appcast.xml");
        QTest::newRow("boa") << feed << chave << true;
        // Whitespace around both values is trimmed before validation; configuracao then checks
        // that chavePublica holds the trimmed key.
        QTest::newRow("com espaços nas pontas") << " " + feed + "\n" << "  " + chave + "\t" << true;
        QTest::newRow("host em maiúsculas") << QStringLiteral("https://PORTAL.exemplo:8443/a.xml") << chave << true;
        // A feed at the portal root, with or without the slash, is refused, so a real path is
        // required.
        QTest::newRow("caminho /") << QStringLiteral("https://portal.exemplo:8443/") << chave << false;
        QTest::newRow("sem caminho") << QStringLiteral("https://portal.exemplo:8443") << chave << false;
        QTest::newRow("outro host") << QStringLiteral("https://outro.exemplo:8443/a.xml") << chave << false;
        QTest::newRow("outra porta") << QStringLiteral("https://portal.exemplo/a.xml") << chave << false;
        QTest::newRow("http") << QStringLiteral("http://portal.exemplo:8443/a.xml") << chave << false;
        QTest::newRow("com usuário") << QStringLiteral("https://eu@portal.exemplo:8443/a.xml") << chave << false;
        QTest::newRow("feed ausente") << QString() << chave << false;
        QTest::newRow("feed não é endereço") << QStringLiteral("::") << chave << false;
        QTest::newRow("chave de 31 bytes") << feed << QString::fromLatin1(QByteArray(31, 'a').toBase64()) << false;
        QTest::newRow("chave de 33 bytes") << feed << QString::fromLatin1(QByteArray(33, 'a').toBase64()) << false;
        QTest::newRow("chave que não é Base64") << feed << QStringLiteral("não é base64 de jeito nenhum!!!!") << false;
        QTest::newRow("chave ausente") << feed << QString() << false;
    }
    void configuracao() {
        QFETCH(QString, appcast);
        QFETCH(QString, chave);
        QFETCH(bool, aceita);
        // Maps a null string to nullopt but keeps an empty, non-null string as a value.
        const auto opcional = [](const QString& t) { return t.isNull() ? std::nullopt : std::optional<QString>(t); };
        const auto config = ConfiguracaoDoAtualizador::de(opcional(appcast), opcional(chave), portal);
        QCOMPARE(config.has_value(), aceita);
        if (config) {
            QCOMPARE(config->chavePublica, chave.trimmed());
            QCOMPARE(config->bytesDaChave().size(), 32);
        }
        // As mesmas regras pelas entradas do arquivo de informações.
        QJsonObject info;
        // Builds the same input as JSON, so deInformacoes is held to the same table of answers.
        if (!appcast.isNull())
            info.insert(ConfiguracaoDoAtualizador::chaveDoAppcast, appcast);
        if (!chave.isNull())
            info.insert(ConfiguracaoDoAtualizador::chaveDaChavePublica, chave);
        QCOMPARE(ConfiguracaoDoAtualizador::deInformacoes(info, portal).has_value(), aceita);
    }

    // A number where the appcast string is expected makes the whole configuration absent, even
    // with a good key.
    void configuracaoComValorQueNaoETexto() {
        const QJsonObject info{{ConfiguracaoDoAtualizador::chaveDoAppcast, 3},
                               {ConfiguracaoDoAtualizador::chaveDaChavePublica, chave}};
        QVERIFY(!ConfiguracaoDoAtualizador::deInformacoes(info, portal));
    }

    void aceitos_data() {
        QTest::addColumn<QString>("portal");
        QTest::addColumn<QString>("arquivo"); // vazio: sem endereço
        QTest::addColumn<QStringList>("diferencas");
        QTest::addColumn<bool>("aceitos");
        const QString p = QStringLiteral("https://portal.exemplo:8443/");
        QTest::newRow("no Portal") << p << "https://portal.exemplo:8443/a.tar" << QStringList() << true;
        QTest::newRow("esquema e host em maiúsculas") << p << "HTTPS://Portal.Exemplo:8443/a.tar" << QStringList() << true;
        QTest::newRow("sem endereço") << p << "" << QStringList() << false;
        QTest::newRow("outro host") << p << "https://cdn.exemplo:8443/a.tar" << QStringList() << false;
        QTest::newRow("outra porta") << p << "https://portal.exemplo:9443/a.tar" << QStringList() << false;
        // With the portal on 8443, an https file without a port counts as 443 and is refused.
        QTest::newRow("sem porta conta 443") << p << "https://portal.exemplo/a.tar" << QStringList() << false;
        QTest::newRow("http") << p << "http://portal.exemplo:8443/a.tar" << QStringList() << false;
        QTest::newRow("com senha") << p << "https://a:b@portal.exemplo:8443/a.tar" << QStringList() << false;
        QTest::newRow("diferença boa") << p << "https://portal.exemplo:8443/a.tar"
                                       << QStringList{"https://portal.exemplo:8443/d.tar"} << true;
        QTest::newRow("diferença noutro host") << p << "https://portal.exemplo:8443/a.tar"
                                               << QStringList{"https://outro.exemplo:8443/d.tar"} << false;
        QTest::newRow("Portal sem porta, arquivo sem porta") << "https://portal.exemplo/" << "https://portal.exemplo/a.tar"
                                                             << QStringList() << true;
        // The default port and an explicit 443 compare equal when both sides use https.
        QTest::newRow("Portal sem porta, arquivo 443") << "https://portal.exemplo/" << "https://portal.exemplo:443/a.tar"
                                                       << QStringList() << true;
        // An http portal without a port counts as 80, so an https file on 443 never matches it.
        QTest::newRow("Portal http sem porta conta 80") << "http://portal.exemplo/" << "https://portal.exemplo/a.tar"
                                                        << QStringList() << false;
        QTest::newRow("Portal sem host") << "https:///x" << "https://portal.exemplo/a.tar" << QStringList() << false;
    }
    void aceitos() {
        QFETCH(QString, portal);
        QFETCH(QString, arquivo);
        QFETCH(QStringList, diferencas);
        QFETCH(bool, aceitos);
        QList<QUrl> urls;
        for (const auto& d : diferencas)
            urls << QUrl(d);
        // Empty text in the arquivo column becomes nullopt, meaning the item had no URL at all;
        // those rows expect false.
        QCOMPARE(ArquivosDoAppcast::aceitos(arquivo.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl(arquivo)), urls,
                                            QUrl(portal)),
                 aceitos);
    }

    void ligacao() {
        // Sem configuração nunca liga.
        auto motor = std::make_shared<AtualizadorFalso>();
        // Without configuration, acompanhar(true) neither turns on nor makes any call to the
        // engine.
        LigacaoDoAtualizador sem(std::nullopt, motor);
        sem.acompanhar(true);
        QVERIFY(!sem.ligado());
        QVERIFY(motor->chamadas.isEmpty());

        // Falha ao ligar: fica desligado, em silêncio; a próxima entrada tenta de novo.
        LigacaoDoAtualizador com(configuracaoBoa(), motor);
        QSignalSpy avisos(&com, &LigacaoDoAtualizador::ligadoMudou);
        // The first attempt to turn on fails, and the connection stays off without a signal.
        // verificar while off reaches no engine.
        motor->falharAoLigar = true;
        com.acompanhar(true);
        QVERIFY(!com.ligado());
        com.verificar();
        QCOMPARE(motor->quantas("verificar"), 0);
        motor->falharAoLigar = false;
        // The second attempt succeeds. The third acompanhar(true) finds it already on, so ligar
        // stays at 2 calls.
        com.acompanhar(true);
        QVERIFY(com.ligado());
        com.acompanhar(true);
        QCOMPARE(motor->quantas("ligar"), 2);
        com.verificar();
        QCOMPARE(motor->quantas("verificar"), 1);
        // Two calls to acompanhar(false) call desligar only once. The spy sees exactly two
        // changes, on and then off.
        com.acompanhar(false);
        com.acompanhar(false);
        QVERIFY(!com.ligado());
        QCOMPARE(motor->quantas("desligar"), 1);
        QCOMPARE(avisos.size(), 2);
    }

    // Cada evento do motor a partir de cada estado.
    void eventos_data() {
        QTest::addColumn<QString>("inicio");
        QTest::addColumn<QString>("evento");
        QTest::addColumn<QString>("fim");
        // For each start state, mantido is how that state reads when an event leaves it alone:
        // "baixando 2.0", "pronta 2.0" or the plain name.
        const QStringList estados{"procurando", "baixando", "pronta", "emDia", "falhou", "parado"};
        for (const QString& e : estados) {
            const bool pronta = e == QLatin1String("pronta");
            const QString mantido = e == QLatin1String("baixando") ? QStringLiteral("baixando 2.0")
                                    : pronta                       ? QStringLiteral("pronta 2.0")
                                                                   : e;
            // pronta ignores encontrou, naoEncontrou and falhou; every other state, parado
            // included, moves to the event's result. Example: "emDia + encontrou" ends in
            // "baixando 3.0".
            QTest::addRow("%s + encontrou", qPrintable(e)) << e << "encontrou" << (pronta ? mantido : "baixando 3.0");
            QTest::addRow("%s + naoEncontrou", qPrintable(e)) << e << "naoEncontrou" << (pronta ? mantido : "emDia");
            QTest::addRow("%s + falhou", qPrintable(e)) << e << "falhou" << (pronta ? mantido : "falhou");
            // terminou changes only procurando: with a failure it goes to falhou, without one to
            // emDia. Example: "baixando + terminou bem" keeps "baixando 2.0".
            QTest::addRow("%s + terminou com falha", qPrintable(e))
                << e << "terminouComFalha" << (e == QLatin1String("procurando") ? "falhou" : mantido);
            QTest::addRow("%s + terminou bem", qPrintable(e))
                << e << "terminouBem" << (e == QLatin1String("procurando") ? "emDia" : mantido);
            // A new ready version replaces whatever came before, even pronta 2.0.
            QTest::addRow("%s + pronta", qPrintable(e)) << e << "pronta" << "pronta 3.0";
        }
    }
    void eventos() {
        QFETCH(QString, inicio);
        QFETCH(QString, evento);
        QFETCH(QString, fim);
        Montagem m;
        m.levarA(inicio);
        auto& c = m.comportamento;
        if (evento == "encontrou")
            c.encontrou("3.0");
        else if (evento == "naoEncontrou")
            c.naoEncontrou();
        else if (evento == "falhou")
            c.falhou();
        else if (evento == "terminouComFalha")
            c.terminou(true);
        else if (evento == "terminouBem")
            c.terminou(false);
        else if (evento == "pronta")
            c.pronta("3.0", false, m.instalar());
        // The state is read right after the event, so each transition happens inside the call.
        QCOMPARE(nome(c.estado()), fim);
        // Nada instala sem crítica nem obrigação.
        QTest::qWait(5);
        // The qWait lets deferred work run before counting, since none of these events is critical
        // or obligatory.
        QCOMPARE(m.instalacoes, 0);
    }

    void cicloDeSeisHoras() {
        Montagem m;
        auto& c = m.comportamento;
        QCOMPARE(nome(c.estado()), QStringLiteral("parado"));
        // Turning on both verifies at once and starts the cycle, whose pause is 21600 s (six
        // hours).
        c.acompanhar(true);
        QCOMPARE(nome(c.estado()), QStringLiteral("procurando"));
        QCOMPARE(m.motor->quantas("verificar"), 1);
        // QTRY is needed because the cycle coroutine asks for its wait only once the event loop
        // runs.
        QTRY_COMPARE(m.espera.pedidas.size(), 1);
        QCOMPARE(m.espera.pedidas[0], std::chrono::milliseconds(21600 * 1000));

        // Procurando: o ciclo não começa outra verificação.
        m.espera.liberadas = 1;
        QTRY_COMPARE(m.espera.pedidas.size(), 2);
        QCOMPARE(m.motor->quantas("verificar"), 1);

        // The state is now emDia, so releasing wait 2 starts verification number 2 and the state
        // returns to procurando.
        c.naoEncontrou();
        m.espera.liberadas = 2;
        QTRY_COMPARE(m.espera.pedidas.size(), 3);
        QCOMPARE(m.motor->quantas("verificar"), 2);
        QCOMPARE(nome(c.estado()), QStringLiteral("procurando"));

        // Entrar de novo não abre um segundo ciclo nem procura.
        c.acompanhar(true);
        QCOMPARE(m.motor->quantas("verificar"), 2);

        // Saiu: o ciclo para, o estado volta a parado.
        c.acompanhar(false);
        QCOMPARE(nome(c.estado()), QStringLiteral("parado"));
        QVERIFY(!c.ciclo());
        QCOMPARE(m.motor->quantas("desligar"), 1);
        m.espera.liberadas = 100;
        QTest::qWait(20);
        QCOMPARE(m.espera.pedidas.size(), 3);
        QCOMPARE(m.motor->quantas("verificar"), 2);
    }

    void saiuComVersaoPronta() {
        Montagem m;
        m.levarA("pronta");
        // Leaving keeps the downloaded version: the state stays pronta 2.0 while the cycle and the
        // engine are off.
        m.comportamento.acompanhar(false);
        QCOMPARE(nome(m.comportamento.estado()), QStringLiteral("pronta 2.0"));
        QVERIFY(!m.comportamento.ciclo());
        QVERIFY(!m.comportamento.ligado());
        // Pedir verificação desligado não faz nada.
        m.comportamento.verificarAgora();
        // Still 1, the verification levarA made; verificarAgora while off calls nothing.
        QCOMPARE(m.motor->quantas("verificar"), 1);
    }

    void semConfiguracaoFicaParado() {
        Montagem m(std::nullopt);
        m.comportamento.acompanhar(true);
        m.comportamento.verificarAgora();
        QCOMPARE(nome(m.comportamento.estado()), QStringLiteral("parado"));
        QVERIFY(m.motor->chamadas.isEmpty());
        QVERIFY(!m.comportamento.ciclo());
    }

    void sessaoEmAndamentoTerminaComoFalha() {
        Montagem m;
        // O motor já tem uma sessão: responde à verificação terminando com falha.
        m.motor->aoVerificar = [&m] { m.comportamento.terminou(true); };
        m.comportamento.acompanhar(true);
        QCOMPARE(nome(m.comportamento.estado()), QStringLiteral("falhou"));
        // From falhou a manual check reaches the engine a second time, and the hook fails it
        // again.
        m.comportamento.verificarAgora();
        QCOMPARE(m.motor->quantas("verificar"), 2);
        QCOMPARE(nome(m.comportamento.estado()), QStringLiteral("falhou"));
    }

    void verificarAgoraSoDeParadoEmDiaOuFalhou() {
        Montagem m;
        m.levarA("baixando");
        // Ignored while baixando; once in falhou, verificarAgora reaches the engine.
        m.comportamento.verificarAgora();
        QCOMPARE(m.motor->quantas("verificar"), 1);
        m.comportamento.falhou();
        m.comportamento.verificarAgora();
        QCOMPARE(m.motor->quantas("verificar"), 2);
        QCOMPARE(nome(m.comportamento.estado()), QStringLiteral("procurando"));
    }

    void prontaNaoCriticaEsperaAPessoaEAGravacao() {
        Montagem m;
        m.levarA("pronta");
        // The version is neither critical nor obligatory, so waiting brings no install until the
        // person asks.
        QTest::qWait(10);
        QCOMPARE(m.instalacoes, 0);
        QCOMPARE(m.comportamento.textoDaSituacao(),
                 QStringLiteral("Baixada em segundo plano. O Tavelo fecha e abre de novo em alguns segundos."));

        m.gravacao.definir(true);
        QSignalSpy esperando(&m.comportamento, &ComportamentoDaAtualizacao::esperandoGravacaoMudou);
        // Asked during a recording, the install waits. The spy counts this wait's start and end,
        // two signals in all.
        m.comportamento.reiniciarParaAtualizar();
        QVERIFY(m.comportamento.esperandoGravacao());
        QCOMPARE(m.comportamento.textoDaSituacao(),
                 QStringLiteral("A atualização instala quando a gravação terminar. O Tavelo fecha e abre de novo sozinho."));
        m.comportamento.reiniciarParaAtualizar();  // já espera: nada de segunda espera
        QTest::qWait(20);
        QCOMPARE(m.instalacoes, 0);

        m.gravacao.definir(false);
        // Ending the recording runs the stored installer once and clears the wait, the waiting
        // flag and the stored installation.
        QTRY_COMPARE(m.instalacoes, 1);
        QVERIFY(!m.comportamento.esperandoGravacao());
        QVERIFY(!m.comportamento.espera());
        QVERIFY(!m.comportamento.temInstalacao());
        QCOMPARE(esperando.size(), 2);
        // A instalação é tomada: pedir de novo não instala outra vez.
        m.comportamento.reiniciarParaAtualizar();
        QTest::qWait(10);
        QCOMPARE(m.instalacoes, 1);
    }

    void criticaInstalaSemPedir_data() {
        QTest::addColumn<bool>("critica");
        QTest::addColumn<bool>("obrigatoria");
        QTest::addColumn<bool>("gravando");
        QTest::addColumn<int>("instala");
        // A critical or obligatory version installs without being asked; a recording only delays
        // it until it ends.
        QTest::newRow("crítica, sem gravação") << true << false << false << 1;
        QTest::newRow("crítica, gravando") << true << false << true << 1;
        QTest::newRow("obrigatória, sem gravação") << false << true << false << 1;
        QTest::newRow("nenhuma das duas") << false << false << false << 0;
    }
    void criticaInstalaSemPedir() {
        QFETCH(bool, critica);
        QFETCH(bool, obrigatoria);
        QFETCH(bool, gravando);
        QFETCH(int, instala);
        Montagem m;
        m.obrigatoria = obrigatoria;
        m.gravacao.definir(gravando);
        m.comportamento.acompanhar(true);
        m.comportamento.encontrou("2.0");
        m.comportamento.pronta("2.0", critica, m.instalar());
        // Waiting for the recording is expected only when an install is due and a recording is
        // running.
        QCOMPARE(m.comportamento.esperandoGravacao(), gravando && instala == 1);
        QTest::qWait(10);
        QCOMPARE(m.instalacoes, gravando ? 0 : instala);
        if (gravando) {
            m.gravacao.definir(false);
            QTRY_COMPARE(m.instalacoes, instala);
        }
    }

    void portalPassaAExigirComVersaoPronta() {
        Montagem m;
        m.levarA("pronta");
        m.gravacao.definir(true);
        // Reevaluating a non-obligatory ready version during a recording installs nothing and
        // starts no wait.
        m.comportamento.reavaliar();
        QTest::qWait(10);
        QCOMPARE(m.instalacoes, 0);
        QVERIFY(!m.comportamento.espera());

        m.obrigatoria = true;
        // Once the portal requires the version, reavaliar puts the install behind the running
        // recording.
        m.comportamento.reavaliar();
        QVERIFY(m.comportamento.esperandoGravacao());
        QTest::qWait(10);
        QCOMPARE(m.instalacoes, 0);
        m.gravacao.definir(false);
        QTRY_COMPARE(m.instalacoes, 1);
    }

    void reavaliar_data() {
        QTest::addColumn<QString>("inicio");
        QTest::addColumn<bool>("obrigatoria");
        QTest::addColumn<bool>("versaoNova");
        // The count includes the verification levarA makes when turning on. Example: "em dia,
        // versão nova publicada" starts at 1 and reavaliar adds one, giving 2.
        QTest::addColumn<int>("verificacoes"); // depois da primeira, ao ligar
        QTest::newRow("em dia, nada novo") << "emDia" << false << false << 1;
        QTest::newRow("em dia, versão nova publicada") << "emDia" << false << true << 2;
        QTest::newRow("em dia, obrigatória") << "emDia" << true << false << 2;
        QTest::newRow("falhou, versão nova") << "falhou" << false << true << 2;
        // baixando and pronta do not check again, even when a new version or an obligation
        // appears.
        QTest::newRow("baixando, obrigatória") << "baixando" << true << true << 1;
        QTest::newRow("pronta, versão nova") << "pronta" << false << true << 1;
    }
    void reavaliar() {
        QFETCH(QString, inicio);
        QFETCH(bool, obrigatoria);
        QFETCH(bool, versaoNova);
        QFETCH(int, verificacoes);
        Montagem m;
        m.levarA(inicio);
        m.obrigatoria = obrigatoria;
        m.versaoNova = versaoNova;
        m.comportamento.reavaliar();
        QCOMPARE(m.motor->quantas("verificar"), verificacoes);
    }

    // A reabertura e a instalação esperam a gravação e também uma partida em curso (a chave
    // pode levar até o prazo do chaveiro).
    void adiarReabertura_data() {
        QTest::addColumn<bool>("partindo");
        QTest::newRow("gravando") << false;
        QTest::newRow("partindo") << true;
    }
    void adiarReabertura() {
        QFETCH(bool, partindo);
        Montagem m;
        int reaberturas = 0;
        // With nothing busy, adiarReabertura returns false and the callback is not counted.
        QVERIFY(!m.comportamento.adiarReabertura([&] { ++reaberturas; }));
        const auto ocupar = [&](bool sim) {
            if (partindo)
                m.gravacao.definirPartindo(sim);
            else
                m.gravacao.definir(sim);
        };
        // Busy means either recording or a start in progress; both rows expect the same deferral.
        ocupar(true);
        QVERIFY(m.comportamento.adiarReabertura([&] { ++reaberturas; }));
        m.levarA("pronta");
        m.comportamento.reiniciarParaAtualizar();
        QVERIFY(m.comportamento.esperandoGravacao());
        QTest::qWait(10);
        QCOMPARE(reaberturas, 0);
        QCOMPARE(m.instalacoes, 0);
        // Freeing the busy state once runs both the deferred reopen and the pending install.
        ocupar(false);
        QTRY_COMPARE(reaberturas, 1);
        QTRY_COMPARE(m.instalacoes, 1);
    }

    // A troca da versão falha (o link ou o rename): nada fica pronto para instalar, a situação
    // diz por quê, e uma verificação nova pode começar e achar a versão de novo.
    void trocaQueFalhaDeixaProcurarDeNovo() {
        Montagem m;
        m.comportamento.acompanhar(true);
        m.comportamento.encontrou(QStringLiteral("2.0"));
        // The installer reports the failure from inside itself, which turns pronta into
        // naoInstalou rather than falhou.
        m.comportamento.pronta(QStringLiteral("2.0"), false, [&m] {
            ++m.instalacoes;
            m.comportamento.falhou();  // o motor avisa a falha de dentro da instalação
        });
        m.comportamento.reiniciarParaAtualizar();
        QTRY_COMPARE(m.instalacoes, 1);
        QCOMPARE(nome(m.comportamento.estado()), QStringLiteral("naoInstalou"));
        QVERIFY(!m.comportamento.versaoPronta());
        QCOMPARE(m.comportamento.textoDaSituacao(),
                 QStringLiteral("Não foi possível instalar a versão nova. Verifique atualizações para tentar de novo."));
        const int antes = m.motor->quantas("verificar");
        // From naoInstalou a manual check is accepted and can find the same version again.
        m.comportamento.verificarAgora();
        QCOMPARE(nome(m.comportamento.estado()), QStringLiteral("procurando"));
        QCOMPARE(m.motor->quantas("verificar"), antes + 1);
        m.comportamento.encontrou(QStringLiteral("2.0"));
        m.comportamento.pronta(QStringLiteral("2.0"), false, m.instalar());
        m.comportamento.reiniciarParaAtualizar();
        // The second install comes from the second ready version's installer.
        QTRY_COMPARE(m.instalacoes, 2);
    }

    void textos_data() {
        QTest::addColumn<QString>("estado");
        QTest::addColumn<bool>("esperando");
        QTest::addColumn<QString>("texto");
        QTest::newRow("parado") << "parado" << false
                                << "O Tavelo procura versões novas sozinho e baixa em segundo plano.";
        QTest::newRow("procurando") << "procurando" << false << "Procurando versão nova…";
        QTest::newRow("emDia") << "emDia" << false << "Esta é a versão mais nova.";
        QTest::newRow("falhou") << "falhou" << false
                                << "Não foi possível procurar versão nova agora. O Tavelo tenta de novo mais tarde.";
        QTest::newRow("falhou com o feed recusado")
            << "feedNaoConfiavel" << false
            << "Não foi possível confiar na lista de versões do Portal: ela veio sem assinatura válida, vencida ou mais "
               "velha que a última recebida. O Tavelo tenta de novo mais tarde.";
        QTest::newRow("baixando") << "baixando" << false << "Baixando a versão 2.1 em segundo plano…";
        QTest::newRow("pronta") << "pronta" << false
                                << "Baixada em segundo plano. O Tavelo fecha e abre de novo em alguns segundos.";
        QTest::newRow("pronta esperando") << "pronta" << true
                                          << "A atualização instala quando a gravação terminar. O Tavelo fecha e abre de novo sozinho.";
    }
    void textos() {
        QFETCH(QString, estado);
        QFETCH(bool, esperando);
        QFETCH(QString, texto);
        // Every key the table uses is present, so estados[estado] never yields a default-built
        // state.
        const QMap<QString, Estado> estados{{"parado", Estado::parado()},   {"procurando", Estado::procurando()},
                                            {"emDia", Estado::emDia()},     {"falhou", Estado::falhou()},
                                            {"feedNaoConfiavel", Estado::falhou(true)},
                                            {"baixando", Estado::baixando("2.1")}, {"pronta", Estado::pronta("2.1")}};
        // The failed state built with falhou(true) carries the untrusted-feed text instead of the
        // plain failure text.
        QCOMPARE(TextosDaAtualizacao::situacao(estados[estado], esperando), texto);
        QCOMPARE(TextosDaAtualizacao::pronta("2.1", false).titulo, QStringLiteral("Versão 2.1 pronta"));
        QCOMPARE(TextosDaAtualizacao::atualizacoes(), QStringLiteral("Atualizações"));
        QCOMPARE(TextosDaAtualizacao::verificar(), QStringLiteral("Verificar atualizações"));
        QCOMPARE(TextosDaAtualizacao::reiniciar(), QStringLiteral("Reiniciar para atualizar"));
    }
};

// Runs the tests with a non-GUI application object, whose event loop QTRY and qWait spin.
QTEST_GUILESS_MAIN(TesteComportamentoDaAtualizacao)
#include "teste_comportamento_da_atualizacao.moc"

// Regras da janela principal e do painel: situação, escolha de tela, textos das seções.

#include "GravadorDeTeste.h"
#include "telas/RegrasDoPainel.h"
#include "telas/TelaPrincipal.h"

#include <QCoro/QCoroTask>
#include <QtTest>

namespace {

using Conexao = TelaPrincipal::Conexao;
using Tom = TelaPrincipal::Tom;

// Each call makes a new random id, so a list holds distinct recordings. The upload record is added
// only when a code is given, with its other fields left empty.
Gravacao comEnvio(std::optional<EnvioDaGravacao::Codigo> codigo) {
    Gravacao g;
    g.dados.id = QUuid::createUuid();
    g.dados.inicio = QDateTime(QDate(2025, 3, 14), QTime(12, 30, 5), Qt::UTC);
    if (codigo) g.dados.envio = EnvioDaGravacao{*codigo, {}, {}, {}};
    return g;
}

}  // namespace

class TesteRegrasDaTelaPrincipal : public QObject {
    Q_OBJECT

private slots:
    void secoes() {
        QStringList textos, simbolos;
        // The sections are checked in order, text and icon name side by side.
        for (auto s : TelaPrincipal::secoes) {
            textos << TelaPrincipal::texto(s);
            simbolos << TelaPrincipal::simbolo(s);
        }
        QCOMPARE(textos, (QStringList{"Gravações", "Geral", "Gravação", "Notificações", "Sobre", "Conta"}));
        QCOMPARE(simbolos, (QStringList{"waveform", "gearshape", "mic", "bell", "info.circle", "person.crop.circle"}));
        QStringList preferencias;
        // The preferences list is the sections minus "Gravações" and "Conta", in the same order.
        for (auto s : TelaPrincipal::preferencias) preferencias << TelaPrincipal::texto(s);
        QCOMPARE(preferencias, (QStringList{"Geral", "Gravação", "Notificações", "Sobre"}));
        QCOMPARE(TelaPrincipal::texto(Tom::parado), QStringLiteral("parado"));
    }

    // Recording always wins, even while something uploads. When stopped, any recording with status
    // enviando gives "Enviando", otherwise "Pronto". The list paradas covers no record and every
    // other code, and an empty list also gives "Pronto".
    void situacao_data() {
        QTest::addColumn<bool>("gravando");
        QTest::addColumn<QList<Gravacao>>("gravacoes");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<Tom>("tom");
        using C = EnvioDaGravacao::Codigo;
        const QList<Gravacao> enviando{comEnvio(std::nullopt), comEnvio(C::enviando), comEnvio(C::enviada)};
        const QList<Gravacao> paradas{comEnvio(std::nullopt), comEnvio(C::aguardando), comEnvio(C::falhou),
                                      comEnvio(C::enviada), comEnvio(C::apagada), comEnvio(C::ausente)};
        QTest::newRow("gravando") << true << paradas << "Gravando · 00:07" << Tom::gravando;
        QTest::newRow("gravando enquanto envia") << true << enviando << "Gravando · 00:07" << Tom::gravando;
        QTest::newRow("parado, enviando") << false << enviando << "Enviando" << Tom::enviando;
        QTest::newRow("parado, nada em envio") << false << paradas << "Pronto" << Tom::pronto;
        QTest::newRow("parado, sem gravações") << false << QList<Gravacao>{} << "Pronto" << Tom::pronto;
    }
    void situacao() {
        QFETCH(bool, gravando);
        QFETCH(QList<Gravacao>, gravacoes);
        QFETCH(QString, texto);
        QFETCH(Tom, tom);
        // The second argument is the recorder's own status text. It is passed through unchanged
        // while recording.
        const auto s = TelaPrincipal::situacao(gravando, gravando ? QStringLiteral("Gravando · 00:07") : QStringLiteral("Pronto"),
                                               gravacoes);
        QCOMPARE(s.texto, texto);
        QCOMPARE(s.tom, tom);
    }

    // A mesma regra sobre o gravador de verdade: gravando, parado e com um envio em curso.
    void situacaoDoGravador() {
        // The test recorder's clock is the field agora, moved by hand below.
        GravadorDeTeste t;
        Gravador& g = *t.gravador;
        QCOMPARE(TelaPrincipal::situacao(g), (TelaPrincipal::Situacao{QStringLiteral("Pronto"), Tom::pronto}));
        // Blocks until the recording coroutine has started, so the recorder is already recording
        // on the next line.
        QCoro::waitFor(g.gravar(QStringLiteral("Zoom")));
        t.agora = t.agora.addSecs(7);
        // QTRY_COMPARE retries until the status text reflects the clock moved forward 7 seconds.
        QTRY_COMPARE(g.situacao(), QStringLiteral("Gravando · 00:07"));
        QCOMPARE(TelaPrincipal::situacao(g), (TelaPrincipal::Situacao{QStringLiteral("Gravando · 00:07"), Tom::gravando}));
        // When connected, the header takes the recorder's tone.
        QCOMPARE(RegrasDoPainel::cabecalho(Conexao::conectada, g).tom, Tom::gravando);
        // While signing in, the header shows "Entre para gravar" with the stopped tone, even
        // though a recording is running.
        QCOMPARE(RegrasDoPainel::cabecalho(Conexao::entrando, g),
                 (TelaPrincipal::Situacao{QStringLiteral("Entre para gravar"), Tom::parado}));
        // The id is read before parar, while idAtual still holds a value.
        const QUuid id = *g.idAtual();
        g.parar();
        // Waits until the stopped recording is stored, so gravacoes() already counts it.
        QCoro::waitFor(g.guardado());
        QCOMPARE(g.gravacoes().size(), 1);
        QCOMPARE(TelaPrincipal::situacao(g).tom, Tom::pronto);
        // Marking the stored recording as enviando is enough to turn the status into "Enviando".
        QVERIFY(QCoro::waitFor(g.registrarEnvio(EnvioDaGravacao{EnvioDaGravacao::Codigo::enviando, {}, {}, {}}, id)));
        QCOMPARE(TelaPrincipal::situacao(g), (TelaPrincipal::Situacao{QStringLiteral("Enviando"), Tom::enviando}));
    }

    void escolhaDeTela() {
        // Both disconnected and signing in lead to the entry screen. Only a connection shows the
        // screen with the menu.
        QCOMPARE(TelaPrincipal::tela(Conexao::desconectada), TelaPrincipal::Tela::entrada);
        QCOMPARE(TelaPrincipal::tela(Conexao::entrando), TelaPrincipal::Tela::entrada);
        QCOMPARE(TelaPrincipal::tela(Conexao::conectada), TelaPrincipal::Tela::comMenu);
    }

    // O aviso da falha só aparece desconectada, nunca enquanto entra.
    void telaDeEntrada() {
        const std::optional<QString> falha = QStringLiteral("A sessão deste computador se perdeu. Entre de novo.");
        auto e = TelaPrincipal::entrada(Conexao::desconectada, falha);
        QCOMPARE(e.titulo, QStringLiteral("Entre no Quorvo"));
        QCOMPARE(e.subtitulo, QStringLiteral("Para gravar, entre com a sua conta da Dravenor. O navegador abre para você "
                                             "autorizar este computador."));
        QCOMPARE(e.aviso, falha);
        QCOMPARE(e.botao, QStringLiteral("Entrar"));
        QVERIFY(e.botaoPrimario);
        QCOMPARE(TelaPrincipal::entrada(Conexao::desconectada, std::nullopt).aviso, std::nullopt);
        // An empty string counts as no warning, the same as std::nullopt.
        QCOMPARE(TelaPrincipal::entrada(Conexao::desconectada, QString()).aviso, std::nullopt);
        // While signing in, the same failure is hidden, and the button becomes a secondary
        // "Cancelar".
        e = TelaPrincipal::entrada(Conexao::entrando, falha);
        QCOMPARE(e.titulo, QStringLiteral("Autorize no navegador"));
        QCOMPARE(e.subtitulo, QStringLiteral("Esta janela muda sozinha quando você voltar."));
        QCOMPARE(e.aviso, std::nullopt);
        QCOMPARE(e.botao, QStringLiteral("Cancelar"));
        QVERIFY(!e.botaoPrimario);
    }

    void rodape() {
        using R = TelaPrincipal::Rodape;
        // The name argument is only shown when connected. It is left empty in the other states.
        QCOMPARE(TelaPrincipal::rodape(Conexao::desconectada, {}), (R{"Desconectado", "Entrar no Quorvo"}));
        QCOMPARE(TelaPrincipal::rodape(Conexao::entrando, {}), (R{"Entrando…", "Autorize no navegador"}));
        QCOMPARE(TelaPrincipal::rodape(Conexao::conectada, "Ana Lima"), (R{"Ana Lima", "Conectado ao Quorvo"}));
    }

    void projetoPadrao() {
        // The first sentence depends on the flag, and the last two sentences are the same in both
        // texts.
        QCOMPARE(TelaPrincipal::projetoPadrao(true),
                 QStringLiteral("As gravações novas saem com este projeto, e dá para trocar antes do envio. As pessoas do "
                                "projeto passam a ver a gravação no Portal. Sem projeto, só você vê."));
        QCOMPARE(TelaPrincipal::projetoPadrao(false),
                 QStringLiteral("Entre no Quorvo para ver os projetos de que você participa. As pessoas do projeto passam "
                                "a ver a gravação no Portal. Sem projeto, só você vê."));
    }

    void confirmarApagar() {
        const Gravacao g = comEnvio(std::nullopt);
        // The time is shown in the given zone, 09:30 in São Paulo, for a start of 12:30 UTC.
        QCOMPARE(TelaPrincipal::confirmarApagar(g, QTimeZone(QByteArrayLiteral("America/Sao_Paulo"))),
                 QStringLiteral("Gravação de 14/03/2025 09:30: o áudio e os dados serão apagados deste computador. O que já está "
                                "no Portal continua lá. Não dá para desfazer."));
        // In UTC the hour is 12:30. Only the first 29 characters are compared, which is the title
        // with its colon.
        QCOMPARE(TelaPrincipal::confirmarApagar(g, QTimeZone::utc()).left(29), QStringLiteral("Gravação de 14/03/2025 12:30:"));
    }

    void secaoDaConta() {
        using O = TelaPrincipal::OpcaoDaConta;
        // The last field is true only when disconnected, the same way botaoPrimario works on the
        // entry screen.
        QCOMPARE(TelaPrincipal::opcaoDaConta(Conexao::desconectada, {}),
                 (O{"Quorvo", "Entre com a sua conta do Quorvo. O navegador abre para você autorizar este computador.", "Entrar", true}));
        QCOMPARE(TelaPrincipal::opcaoDaConta(Conexao::entrando, {}),
                 (O{"Quorvo", "Autorize no navegador. Esta janela muda sozinha quando você voltar.", "Cancelar", false}));
        QCOMPARE(TelaPrincipal::opcaoDaConta(Conexao::conectada, "Ana Lima"),
                 (O{"Ana Lima", "Este computador está conectado ao Quorvo. A sessão também aparece em Minhas sessões, no Portal.",
                    "Sair", false}));
        // Only the host is kept, and port and path are dropped. For "portal", which has no scheme
        // or host, the text itself comes back.
        QCOMPARE(TelaPrincipal::descricaoDoPortal(QUrl("https://portal.exemplo:8443/base/")), QStringLiteral("portal.exemplo"));
        QCOMPARE(TelaPrincipal::descricaoDoPortal(QUrl("portal")), QStringLiteral("portal"));
        QCOMPARE(TelaPrincipal::versao("0.1.0"), QStringLiteral("Versão 0.1.0 · Quorvo · Dravenor"));
        // Unlike descricaoDoPortal, this shows the full URL with port and path.
        QCOMPARE(TelaPrincipal::portal(QUrl("https://portal.exemplo:8443/base/")),
                 QStringLiteral("Portal: https://portal.exemplo:8443/base/"));
    }

    void automatico() {
        // Automatic mode describes recording and stopping on its own. Manual mode only asks before
        // recording.
        QCOMPARE(TelaPrincipal::descricaoDoAutomatico(true),
                 QStringLiteral("Ao detectar uma reunião no Teams, no Zoom ou no navegador, começa a gravar e avisa. Para "
                                "sozinho quando ela termina."));
        QCOMPARE(TelaPrincipal::descricaoDoAutomatico(false), QStringLiteral("Ao detectar uma reunião, pergunta antes de gravar."));
    }

    void painel() {
        QCOMPARE(RegrasDoPainel::linhaDeEntrada(Conexao::desconectada), QStringLiteral("Entrar no Quorvo"));
        QCOMPARE(RegrasDoPainel::linhaDeEntrada(Conexao::entrando), QStringLiteral("Cancelar a entrada"));
        const std::optional<QString> falha = QStringLiteral("Sem rede.");
        // The account warning follows the same rule as the entry screen: shown only when
        // disconnected and a failure exists.
        QCOMPARE(RegrasDoPainel::avisoDaConta(Conexao::desconectada, falha), falha);
        QCOMPARE(RegrasDoPainel::avisoDaConta(Conexao::entrando, falha), std::nullopt);
        QCOMPARE(RegrasDoPainel::avisoDaConta(Conexao::desconectada, std::nullopt), std::nullopt);
        // Zero recordings give no value, so the line shows nothing instead of "0 aguardando
        // envio".
        QCOMPARE(RegrasDoPainel::valorDasGravacoes(0), std::nullopt);
        QCOMPARE(RegrasDoPainel::valorDasGravacoes(1), std::optional<QString>("1 aguardando envio"));
        QCOMPARE(RegrasDoPainel::valorDasGravacoes(12), std::optional<QString>("12 aguardando envio"));
        // With nothing recording and no meeting there is no label. A meeting alone gives
        // "Reunião".
        QCOMPARE(RegrasDoPainel::rotulo(false, 0, false), std::nullopt);
        QCOMPARE(RegrasDoPainel::rotulo(false, 0, true), std::optional<QString>("Reunião"));
        // While recording, the seconds are shown as minutes:seconds. From one hour on it switches
        // to hours:minutes:seconds, so 3600 gives "1:00:00".
        QCOMPARE(RegrasDoPainel::rotulo(true, 7, true), std::optional<QString>("00:07"));
        QCOMPARE(RegrasDoPainel::rotulo(true, 3600, false), std::optional<QString>("1:00:00"));
        QCOMPARE(RegrasDoPainel::reuniaoDetectada("Zoom"), QStringLiteral("Reunião detectada no Zoom"));
    }
};

// These rules also run without a GUI application.
QTEST_GUILESS_MAIN(TesteRegrasDaTelaPrincipal)
#include "teste_regras_da_tela_principal.moc"

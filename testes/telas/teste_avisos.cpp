// Os avisos flutuantes: filtro de cada tipo, textos, tempos, troca de cartões,
// posição e botões, sobre o gravador e o vigia reais (com fontes falsas).

#include "AvisosDoMac.h"
#include "GravadorDeTeste.h"
#include "PreferenciasNaMemoria.h"
#include "reuniao/Notificacoes.h"
#include "reuniao/Vigia.h"
#include "telas/Telas.h"

#include <QPointer>
#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// Pulls in the statically linked QML module, so the cards that AvisosDoMac builds can resolve
// their QML types.
Q_IMPORT_QML_PLUGIN(Tavelo_TelasPlugin)

using namespace std::chrono_literals;
using Tipo = Notificacoes::Tipo;

namespace {

// Lets the data-driven rows name which AvisosDoMac method to call. Each value maps to exactly one
// case in chamar.
enum class Chamada { perguntar, avisarGravando, avisarGuardada, envioConcluido, envioComFalha };

// Tudo o que os avisos usam: preferências na memória, gravador e vigia reais.
struct Bancada {
    GravadorDeTeste t;
    PreferenciasNaMemoria preferencias;
    std::unique_ptr<Notificacoes> notificacoes;
    // The list that the vigia's app lambda returns on every check. reuniaoNo replaces it before
    // asking for a check.
    QStringList apps;
    std::unique_ptr<AvisosDoMac> avisos;
    // Members are destroyed in reverse order of declaration. The vigia therefore goes first, while
    // the gravador, the avisos and the preferências it was given still exist. The avisos likewise
    // go before the notificacoes they were built from.
    std::unique_ptr<Vigia> vigia;

    // `avisoDeGravacao`: a escolha guardada da pessoa para o aviso de gravação iniciada.
    explicit Bancada(bool automatico = true, bool avisoDeGravacao = true) {
        // Both preferences are written before the Notificacoes and the Vigia that are given this
        // object are constructed.
        preferencias.definirBooleano(Vigia::chaveAutomatico(), automatico);
        preferencias.definirBooleano(Notificacoes::chave(Notificacoes::Tipo::gravacaoIniciada), avisoDeGravacao);
        notificacoes = std::make_unique<Notificacoes>(preferencias);
        avisos = std::make_unique<AvisosDoMac>(*notificacoes, *t.gravador);
        // Shortened lifetimes (600 ms and 400 ms) let textosETempos watch cards vanish quickly.
        // The ficaMs values in textosETempos_data are these numbers, not the durations in the row
        // names.
        avisos->ficaGravando = 600ms;
        avisos->ficaCurto = 400ms;
        // The lambda captures this and returns apps by value on each call, so a later reuniaoNo is
        // seen at the next verificar. No observer is passed here, where the server test passes a
        // MicrofoneEmUso::Observador.
        vigia = std::make_unique<Vigia>(*t.gravador, *avisos, [this] { return apps; }, nullptr, preferencias);
        vigia->intervaloDaRonda = std::chrono::hours(1); // as checagens vêm do teste
        vigia->comecar();
        // The Vigia needs the avisos at construction and the avisos need the vigia. One side has
        // to be wired by pointer afterwards, and tests may set it back to null.
        avisos->vigia = vigia.get();
    }

    // Um app de reunião no microfone, visto por uma checagem do vigia.
    void reuniaoNo(const QString& app) {
        apps = {app};
        // One synchronous check at the current UTC time. What follows from it (card, recording) is
        // awaited with QTRY where it may land later.
        vigia->verificar(QDateTime::currentDateTimeUtc());
    }

    // The app name is fixed per call, so the titles in filtroDeCadaTipo_data match. The failure
    // case passes a reason string, which textosETempos expects to see unchanged as the card text.
    void chamar(Chamada c) {
        switch (c) {
        case Chamada::perguntar: avisos->perguntar(QStringLiteral("Zoom")); break;
        case Chamada::avisarGravando: avisos->avisarGravando(QStringLiteral("Zoom")); break;
        case Chamada::avisarGuardada: avisos->avisarGuardada(QStringLiteral("Slack")); break;
        case Chamada::envioConcluido: avisos->avisarEnvio(gravacao(), std::nullopt); break;
        case Chamada::envioComFalha: avisos->avisarEnvio(gravacao(), QStringLiteral("O Quorvo recusou a gravação.")); break;
        }
    }

    // A fresh id on each call, but a fixed start time in the system zone. This lets
    // textosETempos_data compute the same titulo the card shows.
    static Gravacao gravacao() {
        Gravacao g;
        g.dados.id = QUuid::createUuid();
        g.dados.inicio = QDateTime(QDate(2025, 3, 14), QTime(12, 30), QTimeZone::systemTimeZone());
        return g;
    }

    // Both read QML properties of the current card and give an empty string when there is none, so
    // a missing card fails a comparison instead of dereferencing null.
    QString titulo() const { return avisos->cartao() ? avisos->cartao()->property("titulo").toString() : QString(); }
    QString texto() const { return avisos->cartao() ? avisos->cartao()->property("texto").toString() : QString(); }
    // Collects the "titulo" entry of each map in the card's "acoes" list, in list order. No card
    // gives an empty list.
    QStringList botoes() const {
        QStringList titulos;
        if (!avisos->cartao())
            return titulos;
        for (const QVariant& a : avisos->cartao()->property("acoes").toList())
            titulos << a.toMap().value(QStringLiteral("titulo")).toString();
        return titulos;
    }
    // O botão de título dado no cartão na tela.
    QQuickItem* botao(const QString& titulo) const {
        return procurar(avisos->cartao(), titulo);
    }
    // Depth-first over child items, in child order. An item matches only if it has a "primario"
    // property, the given title and is visible, so hidden or non-button items with the same title
    // are skipped. The first match wins.
    static QQuickItem* procurar(QQuickItem* item, const QString& titulo) {
        if (!item)
            return nullptr;
        for (QQuickItem* filho : item->childItems()) {
            if (filho->property("primario").isValid() && filho->property("titulo").toString() == titulo &&
                filho->isVisible())
                return filho;
            if (QQuickItem* achado = procurar(filho, titulo))
                return achado;
        }
        return nullptr;
    }
    // The click is sent to the painel window at the item's centre in scene coordinates. The mouse
    // event goes through the window, not the item directly.
    void clicar(QQuickItem* item) const {
        const QPointF centro = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(avisos->painel(), Qt::LeftButton, {}, centro.toPoint());
    }
};

} // namespace

// Needed so Chamada can be a QTest column and be read back with QFETCH.
Q_DECLARE_METATYPE(Chamada)

class TesteAvisos : public QObject {
    Q_OBJECT

private slots:
    // Runs once before any test function, so every Bancada below builds cards after it.
    void initTestCase() { Telas::iniciar(); }

    void filtroDeCadaTipo_data();
    void filtroDeCadaTipo();
    void gravacaoIniciadaObrigatoriaComAutomatico();
    void textosETempos_data();
    void textosETempos();
    void avisoNovoCancelaOTempoDoAntigo();
    void painelNoCantoSemFoco();
    void gravarEscondeAntesDeGravar();
    void agoraNaoDispensaAReuniao();
    void cartaoDeGravacaoAcompanhaOGravador();
    void semVigiaOBotaoSoEsconde();
};

// Each row pairs a call with the notification type that filters it. The title is what the card
// must show once that type is on again.
void TesteAvisos::filtroDeCadaTipo_data() {
    QTest::addColumn<Chamada>("chamada");
    QTest::addColumn<Tipo>("tipo");
    QTest::addColumn<QString>("titulo");
    QTest::newRow("pergunta") << Chamada::perguntar << Tipo::reuniaoDetectada << QStringLiteral("Reunião detectada");
    QTest::newRow("gravação iniciada, automática desligada")
        << Chamada::avisarGravando << Tipo::gravacaoIniciada << QStringLiteral("Gravação iniciada · Zoom");
    QTest::newRow("reunião encerrada") << Chamada::avisarGuardada << Tipo::gravacaoEncerrada << QStringLiteral("Reunião encerrada");
    QTest::newRow("envio concluído") << Chamada::envioConcluido << Tipo::envioConcluido << QStringLiteral("Gravação enviada");
    QTest::newRow("envio com falha") << Chamada::envioComFalha << Tipo::envioComFalha << QStringLiteral("Envio com falha");
}

// Desligado, o aviso não faz nada (o da tela fica); ligado, aparece.
void TesteAvisos::filtroDeCadaTipo() {
    QFETCH(Chamada, chamada);
    QFETCH(Tipo, tipo);
    QFETCH(QString, titulo);
    // Automatic recording off: with it on, the recording-started card shows even when its type is
    // off, which would break the "gravação iniciada" row.
    Bancada b(false);
    // One hour keeps the Teams card and its timer alive for the whole test.
    b.avisos->ficaCurto = 1h;
    b.avisos->avisarGuardada(QStringLiteral("Teams"));
    QVERIFY(b.avisos->naTela());
    QCOMPARE(b.titulo(), QStringLiteral("Reunião encerrada"));
    // Kept so the test can prove that a filtered-out call neither replaced nor cancelled the
    // pending timer.
    const auto tempoAntes = b.avisos->sumir();

    // The first alternar turns the type off, as ligado confirms. The second call further down
    // flips it back on, after which the same call does show its card.
    b.notificacoes->alternar(tipo, false);
    QVERIFY(!b.notificacoes->ligado(tipo, false));
    b.chamar(chamada);
    QVERIFY(b.avisos->naTela());
    QCOMPARE(b.titulo(), QStringLiteral("Reunião encerrada"));
    QCOMPARE(b.texto(), QStringLiteral("A reunião no Teams terminou. Enviando a gravação ao Quorvo."));
    QVERIFY(b.avisos->sumir() == tempoAntes);
    QVERIFY(!b.avisos->sumir()->cancelada());

    b.notificacoes->alternar(tipo, false);
    b.chamar(chamada);
    QVERIFY(b.avisos->naTela());
    QCOMPARE(b.titulo(), titulo);
}

void TesteAvisos::gravacaoIniciadaObrigatoriaComAutomatico() {
    Bancada c(true, false);
    // ligados() already reflects the stored choice of false.
    QVERIFY(!c.notificacoes->ligados().contains(Tipo::gravacaoIniciada));
    // Com a gravação automática ligada, aparece mesmo desligado pela pessoa.
    c.avisos->avisarGravando(QStringLiteral("Zoom"));
    QVERIFY(c.avisos->naTela());
    c.avisos->retirar();
    QVERIFY(!c.avisos->naTela());
    // Sem o automático, vale a escolha da pessoa.
    c.vigia->definirAutomatico(false);
    c.avisos->avisarGravando(QStringLiteral("Zoom"));
    QVERIFY(!c.avisos->naTela());
    // Sem o vigia, conta como automático ligado.
    c.avisos->vigia = nullptr;
    c.avisos->avisarGravando(QStringLiteral("Zoom"));
    QVERIFY(c.avisos->naTela());
}

void TesteAvisos::textosETempos_data() {
    QTest::addColumn<Chamada>("chamada");
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QStringList>("botoes");
    // Example with 400: sumir must be set, the card must still be up at 200 ms, and it must be
    // gone within 1600 ms.
    QTest::addColumn<int>("ficaMs"); // 0: não some sozinho
    QTest::newRow("pergunta fica até a resposta")
        << Chamada::perguntar << QStringLiteral("Reunião detectada") << QStringLiteral("No Zoom. Gravar esta reunião?")
        << QStringList{QStringLiteral("Gravar"), QStringLiteral("Agora não")} << 0;
    QTest::newRow("reunião encerrada some em 6 s")
        << Chamada::avisarGuardada << QStringLiteral("Reunião encerrada")
        << QStringLiteral("A reunião no Slack terminou. Enviando a gravação ao Quorvo.") << QStringList() << 400;
    QTest::newRow("envio concluído")
        << Chamada::envioConcluido << QStringLiteral("Gravação enviada")
        << Bancada::gravacao().titulo(QTimeZone::systemTimeZone()) + QStringLiteral(" chegou ao Quorvo.") << QStringList()
        << 400;
    QTest::newRow("envio com falha: o motivo sem mudança")
        << Chamada::envioComFalha << QStringLiteral("Envio com falha") << QStringLiteral("O Quorvo recusou a gravação.")
        << QStringList() << 400;
    QTest::newRow("gravação iniciada some em 10 s")
        << Chamada::avisarGravando << QStringLiteral("Gravação iniciada · Zoom") << QStringLiteral("Pronto")
        << QStringList() << 600;
}

void TesteAvisos::textosETempos() {
    QFETCH(Chamada, chamada);
    QFETCH(QString, titulo);
    QFETCH(QString, texto);
    QFETCH(QStringList, botoes);
    QFETCH(int, ficaMs);
    Bancada b;
    b.chamar(chamada);
    QVERIFY(b.avisos->naTela());
    QCOMPARE(b.titulo(), titulo);
    QCOMPARE(b.texto(), texto);
    QCOMPARE(b.botoes(), botoes);
    // 340 is also the painel width checked in painelNoCantoSemFoco.
    QCOMPARE(b.avisos->cartao()->width(), 340.0);
    QCOMPARE(b.avisos->sumir().has_value(), ficaMs > 0);
    if (ficaMs == 0) {
        QTest::qWait(1000);
        QVERIFY(b.avisos->naTela());
        return;
    }
    QTest::qWait(ficaMs / 2);
    QVERIFY(b.avisos->naTela());
    QTRY_VERIFY_WITH_TIMEOUT(!b.avisos->naTela(), ficaMs * 4);
}

// Um aviso de 6 s e, na metade do tempo, uma pergunta: o tempo do primeiro não a esconde.
void TesteAvisos::avisoNovoCancelaOTempoDoAntigo() {
    // The Slack card lives 400 ms here. The question arrives 200 ms in, and 800 ms later (well
    // past 400) it is still up, so the old timer was cancelled and the question has none.
    Bancada b;
    b.avisos->avisarGuardada(QStringLiteral("Slack"));
    const auto primeiro = b.avisos->sumir();
    QVERIFY(primeiro);
    QTest::qWait(200);
    b.avisos->perguntar(QStringLiteral("Zoom"));
    QVERIFY(primeiro->cancelada());
    QVERIFY(!b.avisos->sumir());
    QTest::qWait(800);
    QVERIFY(b.avisos->naTela());
    QCOMPARE(b.titulo(), QStringLiteral("Reunião detectada"));
    // Um só painel, reusado.
    QQuickWindow* painel = b.avisos->painel();
    b.avisos->avisarGuardada(QStringLiteral("Meet"));
    QCOMPARE(b.avisos->painel(), painel);
    // Escondido, o cartão sai da memória com o que ele avaliava.
    QPointer<QQuickItem> cartao = b.avisos->cartao();
    QVERIFY(cartao);
    b.avisos->retirar();
    QVERIFY(!b.avisos->naTela());
    QVERIFY(!b.avisos->cartao());
    QTRY_VERIFY(!cartao);
    QVERIFY(b.avisos->sumir()->cancelada());

    // Sem cartão por um tempo, o painel e o motor saem; um aviso antes disso usa o mesmo
    // painel, e um depois cria outro.
    b.avisos->esperaParaLiberar = std::chrono::milliseconds(300);
    QSignalSpy liberados(b.avisos.get(), &AvisosDoMac::liberados);
    b.avisos->avisarGuardada(QStringLiteral("Meet"));
    QCOMPARE(b.avisos->painel(), painel);
    b.avisos->retirar();
    QTest::qWait(100);
    b.avisos->perguntar(QStringLiteral("Zoom"));
    QCOMPARE(b.avisos->painel(), painel);
    QTest::qWait(500);
    QCOMPARE(liberados.count(), 0);
    QPointer<QQuickWindow> antigo = painel;
    b.avisos->retirar();
    QTRY_COMPARE(liberados.count(), 1);
    QVERIFY(!b.avisos->painel());
    QVERIFY(!antigo);
    b.avisos->perguntar(QStringLiteral("Zoom"));
    QVERIFY(b.avisos->painel());
    QVERIFY(b.avisos->naTela());
    QCOMPARE(b.titulo(), QStringLiteral("Reunião detectada"));
}

// The painel must be a frameless, always-on-top window that does not take focus, sized to the
// card.
void TesteAvisos::painelNoCantoSemFoco() {
    Bancada b;
    b.avisos->perguntar(QStringLiteral("Zoom"));
    QQuickWindow* painel = b.avisos->painel();
    QVERIFY(QTest::qWaitForWindowExposed(painel));
    QVERIFY(painel->flags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(painel->flags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(painel->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    // A plataforma offscreen ativa qualquer janela; numa tela de verdade o painel não toma o foco.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QVERIFY(QGuiApplication::focusWindow() != painel);
    QCOMPARE(painel->width(), 340);
    QTRY_COMPARE(painel->height(), qCeil(b.avisos->cartao()->height()));
    // Checks that the painel has more height than 32 + 24, so it is not collapsed to a bare
    // minimum.
    QVERIFY(painel->height() > 32 + 24);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Top-right corner with a 12 px margin. For an available area of 0,0 1920×1080 the expected
    // position is (1920 − 340 − 12, 12) = (1568, 12).
    QTRY_COMPARE(painel->position(), QPoint(area.x() + area.width() - 340 - 12, area.y() + 12));
}

// "Gravar" esconde o cartão na hora, antes de a gravação começar, e então grava.
void TesteAvisos::gravarEscondeAntesDeGravar() {
    // Automatic off, so the check produces a question card instead of starting a recording.
    Bancada b(false);
    b.reuniaoNo(QStringLiteral("Zoom"));
    QCOMPARE(b.vigia->nomeDaReuniao(), QStringLiteral("Zoom"));
    QVERIFY(b.avisos->naTela());
    QCOMPARE(b.titulo(), QStringLiteral("Reunião detectada"));
    QVERIFY(b.avisos->painel());
    QVERIFY(QTest::qWaitForWindowExposed(b.avisos->painel()));
    QQuickItem* gravar = nullptr;
    QTRY_VERIFY((gravar = b.botao(QStringLiteral("Gravar"))) != nullptr);
    // Na hora em que o gravador começa, o cartão já saiu da tela.
    std::optional<bool> naTelaAoGravar;
    // The avisos object is the connection context, so the slot goes away with it. The slot records
    // naTela at each state change in which the gravador is recording.
    QObject::connect(b.t.gravador.get(), &Gravador::estadoMudou, b.avisos.get(), [&b, &naTelaAoGravar] {
        if (b.t.gravador->gravando())
            naTelaAoGravar = b.avisos->naTela();
    });
    b.clicar(gravar);
    QVERIFY(!b.avisos->naTela());
    QTRY_VERIFY(b.t.gravador->gravando());
    QCOMPARE(naTelaAoGravar, std::optional<bool>(false));
    // Choosing Gravar also consumes the pending meeting in the vigia.
    QVERIFY(!b.vigia->temReuniao());
    // Drops the recording before the Bancada is torn down.
    b.t.gravador->descartar();
}

void TesteAvisos::agoraNaoDispensaAReuniao() {
    Bancada b(false);
    b.reuniaoNo(QStringLiteral("Teams"));
    QVERIFY(b.avisos->painel());
    QVERIFY(QTest::qWaitForWindowExposed(b.avisos->painel()));
    QQuickItem* agoraNao = nullptr;
    QTRY_VERIFY((agoraNao = b.botao(QStringLiteral("Agora não"))) != nullptr);
    b.clicar(agoraNao);
    QVERIFY(!b.avisos->naTela());
    // The dismissal may reach the vigia after the click returns. The 100 ms wait then gives a late
    // recording a chance to show up before asserting none started.
    QTRY_VERIFY(!b.vigia->temReuniao());
    QTest::qWait(100);
    QVERIFY(!b.t.gravador->gravando());
}

// O texto acompanha a situação do gravador; "Parar e descartar" só enquanto grava.
void TesteAvisos::cartaoDeGravacaoAcompanhaOGravador() {
    // Automatic on: the check starts recording directly, and the card is the recording-started
    // one. One hour keeps it on screen.
    Bancada b(true);
    b.avisos->ficaGravando = 1h;
    b.reuniaoNo(QStringLiteral("Zoom"));
    QTRY_VERIFY(b.t.gravador->gravando());
    QVERIFY(b.avisos->naTela());
    QCOMPARE(b.titulo(), QStringLiteral("Gravação iniciada · Zoom"));
    QCOMPARE(b.botoes(), QStringList{QStringLiteral("Parar e descartar")});
    QTRY_COMPARE(b.texto(), b.t.gravador->situacao());
    QVERIFY(b.texto().startsWith(QStringLiteral("Gravando · ")));
    // The expected 00:07 is the 7 s added to agora, written as mm:ss. QTRY lets the card refresh
    // its text.
    b.t.agora = b.t.agora.addSecs(7);
    QTRY_COMPARE(b.texto(), QStringLiteral("Gravando · 00:07"));

    // After stopping, the card stays but loses its only action and shows "Pronto". The QML
    // "botoes" row is hidden once the action list is empty.
    b.t.gravador->parar();
    QTRY_COMPARE(b.botoes(), QStringList());
    QCOMPARE(b.texto(), QStringLiteral("Pronto"));
    QVERIFY(b.avisos->naTela());
    QTRY_VERIFY(!b.avisos->cartao()->findChild<QQuickItem*>(QStringLiteral("botoes"))->isVisible());
}

// With no vigia, Gravar only hides the card. No recording starts within 200 ms, and the meeting
// stays pending in the vigia.
void TesteAvisos::semVigiaOBotaoSoEsconde() {
    Bancada b(false);
    b.reuniaoNo(QStringLiteral("Zoom"));
    QVERIFY(b.avisos->painel());
    QVERIFY(QTest::qWaitForWindowExposed(b.avisos->painel()));
    b.avisos->vigia = nullptr;
    QQuickItem* gravar = nullptr;
    QTRY_VERIFY((gravar = b.botao(QStringLiteral("Gravar"))) != nullptr);
    b.clicar(gravar);
    QVERIFY(!b.avisos->naTela());
    QTest::qWait(200);
    QVERIFY(!b.t.gravador->gravando());
    QVERIFY(b.vigia->temReuniao());
}

QTEST_MAIN(TesteAvisos)
#include "teste_avisos.moc"

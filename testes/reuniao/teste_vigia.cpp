// O vigia sobre um gravador real com fontes falsas, com sonda, relógio e avisos
// falsos: cada cenário é uma sequência de checagens (segundos desde o começo,
// apps no microfone) e ações da pessoa, com os avisos pedidos e o estado do
// gravador esperados depois de cada passo.

#include "GravadorDeTeste.h"
#include "PreferenciasNaMemoria.h"
#include "ReuniaoFalsa.h"
#include "reuniao/Vigia.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Actions a step performs before its check, standing for what the person, the menu or the
// computer-audio source does outside the check cycle.
enum class Acao {
    nenhuma,
    gravarAMao,      // o gravador começa sem o vigia (menu)
    pararAMao,       // o gravador para sem o vigia (menu)
    gravarReuniao,   // "Gravar" na pergunta
    dispensar,       // "Agora não"
    descartarReuniao,
    pararVigia,
    ligarAutomatico,
    inicioFalha,     // a fonte do computador passa a lançar ao iniciar
    inicioVolta,
};

// NaN marks both "no check in this step" and "no expected start time"; it is tested with
// std::isnan because NaN never compares equal, even to itself.
constexpr double semChecagem = std::numeric_limits<double>::quiet_NaN();

struct Passo {
    Acao acao = Acao::nenhuma;  // antes da checagem
    double segundos = semChecagem;
    QStringList apps;
    QStringList avisos;         // pedidos aos avisos neste passo
    bool gravando = false;      // depois do passo
    double inicio = semChecagem; // inicioDaGravacao esperado, em segundos
};

// checar builds a step that only feeds the apps holding the microphone at second s; agir builds
// one that only performs an action, with no check and no start time.
Passo checar(double s, QStringList apps, QStringList avisos, bool gravando, double inicio = semChecagem) {
    return {Acao::nenhuma, s, std::move(apps), std::move(avisos), gravando, inicio};
}
Passo agir(Acao acao, QStringList avisos, bool gravando) {
    return {acao, semChecagem, {}, std::move(avisos), gravando, semChecagem};
}

const QStringList zoom{QStringLiteral("Zoom")};
const QStringList nada;
// Expected notice calls are compared as strings of the form "method:app"; retirar, the withdrawal
// of the current notice, carries no app.
const QString gravandoZoom = QStringLiteral("avisarGravando:Zoom");
const QString guardadaZoom = QStringLiteral("avisarGuardada:Zoom");
const QString retirar = QStringLiteral("retirar");

struct Cenario {
    bool automatico = true;
    QList<Passo> passos;
    // Compared both with the aoGuardar count and with the recorder's list of recordings when the
    // scenario ends.
    int guardadas = 0; // gravações guardadas (aoGuardar) ao fim
};

// Tudo o que o vigia precisa, com o tempo parado em t0 até um passo o mover.
struct Bancada {
    GravadorDeTeste t;
    PreferenciasNaMemoria preferencias;
    AvisosFalsos avisos;
    QStringList apps;
    // Counts each query of the apps list, so tests can wait until the observer and the loop have
    // looked.
    int consultas = 0;
    const QDateTime t0 = QDateTime(QDate(2025, 5, 6), QTime(9, 0), Qt::UTC);
    // The clock closure returns agora, which starts 100 seconds before t0; scenario steps never
    // move it and pass explicit times to verificar instead, so only observer- and loop-driven
    // checks use it.
    QDateTime agora = t0.addSecs(-100);
    std::shared_ptr<ObservadorFalso> observador = std::make_shared<ObservadorFalso>();
    std::unique_ptr<Vigia> vigia;
    int guardadas = 0;

    // Automatic recording is stored as false only when asked for; otherwise nothing is stored,
    // which automaticoNasPreferencias shows reads as on.
    explicit Bancada(bool automatico) {
        if (!automatico) {
            preferencias.definirBooleano(Vigia::chaveAutomatico(), false);
        }
        vigia = std::make_unique<Vigia>(
            *t.gravador, avisos,
            [this] {
                ++consultas;
                return apps;
            },
            observador, preferencias, [this] { return agora; });
        // The one-hour interval keeps the loop timer from firing during a test, so scenario timing
        // comes only from explicit verificar calls.
        vigia->intervaloDaRonda = std::chrono::hours(1); // só a primeira checagem do laço
        // Counts recordings the recorder reports as saved.
        t.gravador->aoGuardar = [this] { ++guardadas; };
    }

    // Turns scenario seconds into a timestamp rounded to milliseconds, e.g. 11.9 becomes t0 plus
    // 11900 ms.
    QDateTime em(double s) const { return t0.addMSecs(qRound64(s * 1000)); }

    // Waits up to 5 s for gravacaoAutomatica() to go false, that is for any automatic start in
    // progress to settle; returns false on timeout.
    bool esperarInicioAutomatico() {
        return QTest::qWaitFor([this] { return !vigia->gravacaoAutomatica(); }, 5000);
    }
};

} // namespace

Q_DECLARE_METATYPE(Cenario)

class TesteVigia : public QObject {
    Q_OBJECT

private slots:
    // Taken together, the rows pin these thresholds: the end counts only 2 s after the first check
    // with no app, recordings shorter than 12 s are dropped, and a failed start is retried no
    // earlier than 10 s after it.
    void cenarios_data() {
        QTest::addColumn<Cenario>("cenario");
        const auto automatico = [](QList<Passo> p, int guardadas = 0) { return Cenario{true, std::move(p), guardadas}; };
        const auto perguntando = [](QList<Passo> p, int guardadas = 0) { return Cenario{false, std::move(p), guardadas}; };

        QTest::newRow("automático: a primeira checagem grava e avisa")
            << automatico({checar(0, zoom, {gravandoZoom}, true, 0)});
        // Recording from 0 to 11.9 lasts under 12 s, so it is dropped: the notice is withdrawn,
        // nothing is saved and no saved notice follows.
        QTest::newRow("fim aos 11,9 s: descartada sem aviso")
            << automatico({checar(0, zoom, {gravandoZoom}, true, 0), checar(9.9, nada, {}, true),
                           checar(11.8, nada, {}, true), checar(11.9, nada, {retirar}, false)});
        // The microphone is free from 10 and the end counts at 12; the recording ran 12 s, so it
        // is saved once and the saved notice follows the withdrawal.
        QTest::newRow("fim aos 12,0 s: guardada e avisada")
            << automatico({checar(0, zoom, {gravandoZoom}, true, 0), checar(10, nada, {}, true),
                           checar(12, nada, {retirar, guardadaZoom}, false)},
                          1);
        // The attempt at 0 fails, 5 and 9.9 are under 10 s after it, and the check at 10.2 retries
        // and succeeds, so the recording start is 10.2, not 0.
        QTest::newRow("início que falha: nova tentativa na primeira checagem a partir de 10 s")
            << automatico({agir(Acao::inicioFalha, {}, false), checar(0, zoom, {}, false), checar(5, zoom, {}, false),
                           agir(Acao::inicioVolta, {}, false), checar(9.9, zoom, {}, false),
                           checar(10.2, zoom, {gravandoZoom}, true, 10.2)});
        // The retry at 10 also fails and moves the next one to 20, so 19.9 is still too early.
        QTest::newRow("início que falha: cada falha marca a próxima")
            << automatico({agir(Acao::inicioFalha, {}, false), checar(0, zoom, {}, false),
                           checar(10, zoom, {}, false), checar(19.9, zoom, {}, false),
                           agir(Acao::inicioVolta, {}, false), checar(20, zoom, {gravandoZoom}, true, 20)});
        // The meeting ends at 3 (freed at 1, plus 2 s), which cancels the pending retry; checks at
        // 10 and 12 then do nothing.
        QTest::newRow("início que falha e reunião que acaba: sem nova tentativa")
            << automatico({agir(Acao::inicioFalha, {}, false), checar(0, zoom, {}, false), checar(1, nada, {}, false),
                           checar(3, nada, {retirar}, false), agir(Acao::inicioVolta, {}, false),
                           checar(10, nada, {}, false), checar(12, nada, {}, false)});
        // With automatic off, the first check asks; "Agora não" withdraws the question, and the
        // same meeting is not asked about again, even at 30.
        QTest::newRow("desligado: pergunta, \"Agora não\" limpa")
            << perguntando({checar(0, zoom, {"perguntar:Zoom"}, false), agir(Acao::dispensar, {retirar}, false),
                            checar(1, zoom, {}, false), checar(30, zoom, {}, false)});
        QTest::newRow("desligado: o fim tira a pergunta")
            << perguntando({checar(0, zoom, {"perguntar:Zoom"}, false), checar(1, nada, {}, false),
                            checar(3, nada, {retirar}, false)});
        // Answering "Gravar" withdraws the question and starts recording for the meeting; the end
        // at 22 stops and saves it.
        QTest::newRow("desligado: \"Gravar\" grava a reunião até o fim")
            << perguntando({checar(0, zoom, {"perguntar:Zoom"}, false), agir(Acao::gravarReuniao, {retirar}, true),
                            checar(1, zoom, {}, true, 1), checar(20, nada, {}, true),
                            checar(22, nada, {retirar, guardadaZoom}, false)},
                           1);
        // Turning automatic on mid-meeting does not start recording for the meeting already asked
        // about, at 1, 11 or 30.
        QTest::newRow("desligado: ligar o automático não grava a reunião perguntada")
            << perguntando({checar(0, zoom, {"perguntar:Zoom"}, false), agir(Acao::ligarAutomatico, {}, false),
                            checar(1, zoom, {}, false), checar(11, zoom, {}, false), checar(30, zoom, {}, false)});
        // A manual stop holds for the rest of that meeting; after its end at 33, the next meeting
        // at 34 starts normally and is still recording when the saved count of one is checked.
        QTest::newRow("a pessoa para: nada recomeça até o fim; a próxima é normal")
            << automatico({checar(0, zoom, {gravandoZoom}, true), agir(Acao::pararAMao, {}, false),
                           checar(1, zoom, {}, false), checar(11, zoom, {}, false), checar(30, zoom, {}, false),
                           checar(31, nada, {}, false), checar(33, nada, {retirar}, false),
                           checar(34, zoom, {gravandoZoom}, true, 34)},
                          1);
        // After a failed start, a manual start and a manual stop, no retry happens at 12 or later
        // in the same meeting.
        QTest::newRow("início que falha, a pessoa grava e para: sem nova tentativa")
            << automatico({agir(Acao::inicioFalha, {}, false), checar(0, zoom, {}, false),
                           agir(Acao::inicioVolta, {}, false), agir(Acao::gravarAMao, {}, true),
                           checar(1, zoom, {}, true, 1), agir(Acao::pararAMao, {}, false), checar(2, zoom, {}, false),
                           checar(12, zoom, {}, false), checar(30, zoom, {}, false)},
                          1);
        // Discarding withdraws the notice and stops without saving; the meeting is not recorded
        // again, and its end at 14 only withdraws.
        QTest::newRow("\"Parar e descartar\": descartada e sem recomeço")
            << automatico({checar(0, zoom, {gravandoZoom}, true), agir(Acao::descartarReuniao, {retirar}, false),
                           checar(1, zoom, {}, false), checar(11, zoom, {}, false), checar(12, nada, {}, false),
                           checar(14, nada, {retirar}, false)});
        // A manual recording begun before the meeting keeps running past the meeting's end at 42.
        QTest::newRow("gravação à mão antes da reunião sobrevive ao fim")
            << automatico({agir(Acao::gravarAMao, {}, true), checar(0, nada, {}, true, 0), checar(1, zoom, {}, true),
                           checar(40, nada, {}, true), checar(42, nada, {retirar}, true)});
        // A manual recording started while the question is up is stopped at the meeting's end and,
        // being 21 s long, saved; it carries no app.
        QTest::newRow("gravação à mão durante a reunião é parada no fim")
            << perguntando({checar(0, zoom, {"perguntar:Zoom"}, false), agir(Acao::gravarAMao, {}, true),
                            checar(1, zoom, {}, true, 1), checar(20, nada, {}, true),
                            checar(22, nada, {retirar, guardadaZoom}, false)},
                           1);
        // The same case with only 11 s, from 1 to 12, is dropped at the end.
        QTest::newRow("gravação à mão curta durante a reunião é descartada no fim")
            << perguntando({checar(0, zoom, {"perguntar:Zoom"}, false), agir(Acao::gravarAMao, {}, true),
                            checar(1, zoom, {}, true, 1), checar(10, nada, {}, true),
                            checar(12, nada, {retirar}, false)});
        // A second app joining, and the first one leaving, do not end the meeting; the end counts
        // only at 22, 2 s after no app holds the microphone.
        QTest::newRow("um segundo app na reunião não muda nada")
            << automatico({checar(0, zoom, {gravandoZoom}, true), checar(1, {"Zoom", "Slack"}, {}, true),
                           checar(2, {"Slack"}, {}, true), checar(20, nada, {}, true),
                           checar(22, nada, {retirar, guardadaZoom}, false)},
                          1);
        // Stopping the vigia withdraws its notice but leaves the recorder running, and later
        // checks have no effect.
        QTest::newRow("parar o vigia deixa o gravador gravando")
            << automatico({checar(0, zoom, {gravandoZoom}, true), agir(Acao::pararVigia, {retirar}, true),
                           checar(20, nada, {}, true), checar(40, nada, {}, true)});
    }

    void cenarios() {
        QFETCH(Cenario, cenario);
        Bancada b(cenario.automatico);
        Vigia& v = *b.vigia;
        Gravador& g = *b.t.gravador;
        QCOMPARE(v.automatico(), cenario.automatico);
        v.comecar();
        // The observer queries once when it connects and the loop's first check queries again; the
        // notices those produce are then cleared.
        QVERIFY(QTest::qWaitFor([&] { return b.consultas >= 2; })); // o observador e o laço já olharam
        b.avisos.tirar();

        for (int i = 0; i < cenario.passos.size(); ++i) {
            const Passo& p = cenario.passos[i];
            const QByteArray onde = "passo " + QByteArray::number(i);
            // The action runs before the step's check, so the check sees its effect.
            switch (p.acao) {
            case Acao::nenhuma:
                break;
            case Acao::gravarAMao:
                QCoro::waitFor(g.gravar());
                break;
            case Acao::pararAMao:
                g.parar();
                break;
            case Acao::gravarReuniao:
                QCoro::waitFor(v.gravarReuniao());
                QVERIFY2(!v.reuniao(), onde.constData());
                break;
            case Acao::dispensar:
                v.dispensar();
                QVERIFY2(!v.reuniao(), onde.constData());
                break;
            case Acao::descartarReuniao:
                v.descartarReuniao();
                break;
            case Acao::pararVigia:
                v.parar();
                QVERIFY2(!v.ligado() && !v.reuniao() && !v.detector().app, onde.constData());
                break;
            case Acao::ligarAutomatico:
                v.definirAutomatico(true);
                break;
            case Acao::inicioFalha:
                b.t.configComputador.lancaAoIniciar = true;
                break;
            case Acao::inicioVolta:
                b.t.configComputador.lancaAoIniciar = false;
                break;
            }
            if (!std::isnan(p.segundos)) {
                b.apps = p.apps;
                v.verificar(b.em(p.segundos));
                // Waits for any automatic start to finish, so the recorder's state is settled
                // before the assertions.
                QVERIFY2(b.esperarInicioAutomatico(), onde.constData());
            }
            // tirar returns and clears the calls made since the last take, so each step sees only
            // its own notices.
            QVERIFY2(b.avisos.tirar() == p.avisos, onde.constData());
            QVERIFY2(g.gravando() == p.gravando, onde.constData());
            if (!std::isnan(p.inicio)) {
                QVERIFY2(v.inicioDaGravacao() == b.em(p.inicio), onde.constData());
            }
            // Uma pergunta fica na tela até a resposta ou o fim da reunião.
            if (p.avisos.contains(QStringLiteral("perguntar:Zoom"))) {
                QCOMPARE(v.reuniao(), std::optional<QString>(QStringLiteral("Zoom")));
            }
        }
        // Waits for pending saves before counting them.
        QCoro::waitFor(g.guardado());
        QCOMPARE(b.guardadas, cenario.guardadas);
        QCOMPARE(g.gravacoes().size(), cenario.guardadas);
        // As gravações do vigia levam o app da reunião; as feitas à mão, nenhum.
        const bool aMao = std::any_of(cenario.passos.cbegin(), cenario.passos.cend(),
                                      [](const Passo& p) { return p.acao == Acao::gravarAMao; });
        for (const Gravacao& x : g.gravacoes()) {
            QCOMPARE(x.dados.app, aMao ? std::nullopt : std::optional<QString>(QStringLiteral("Zoom")));
        }
        // A recording still running is stopped and saved, so the bench is torn down with the
        // recorder idle.
        if (g.gravando()) {
            g.parar();
            QCoro::waitFor(g.guardado());
        }
    }

    // A pergunta não mostrada ainda deixa `reuniao` para o menu; a resposta
    // "Gravar" sem reunião não faz nada.
    void gravarSemPerguntaNaoGrava() {
        // The vigia is never started, so there is no meeting, and gravarReuniao returns without
        // recording or notifying.
        Bancada b(false);
        QCoro::waitFor(b.vigia->gravarReuniao());
        QVERIFY(!b.t.gravador->gravando());
        QVERIFY(b.avisos.chamadas.isEmpty());
    }

    void automaticoNasPreferencias_data() {
        QTest::addColumn<int>("guardado"); // 0: nada, 1: false, 2: true, 3: texto
        QTest::addColumn<bool>("esperado");
        QTest::newRow("nada guardado") << 0 << true;
        QTest::newRow("false") << 1 << false;
        QTest::newRow("true") << 2 << true;
        QTest::newRow("texto não é booleano") << 3 << true;
    }
    void automaticoNasPreferencias() {
        QFETCH(int, guardado);
        QFETCH(bool, esperado);
        GravadorDeTeste t;
        PreferenciasNaMemoria preferencias;
        AvisosFalsos avisos;
        const QString chave = QStringLiteral("gravarReunioesAutomaticamente");
        QCOMPARE(Vigia::chaveAutomatico(), chave);
        if (guardado == 1 || guardado == 2) {
            preferencias.definirBooleano(chave, guardado == 2);
        } else if (guardado == 3) {
            preferencias.definirTexto(chave, QStringLiteral("false"));
        }
        // No apps closure, no observer and the default clock: this vigia is never started and only
        // reads its preference.
        Vigia v(*t.gravador, avisos, {}, nullptr, preferencias);
        QCOMPARE(v.automatico(), esperado);
        // Toda atribuição guarda, mesmo sem mudar.
        int avisosDeMudanca = 0;
        connect(&v, &Vigia::automaticoMudou, this, [&] { ++avisosDeMudanca; });
        // With the stored values cleared, the next read sees only what definirAutomatico writes,
        // even when the value is unchanged.
        preferencias.valores.clear();
        v.definirAutomatico(esperado);
        QCOMPARE(preferencias.booleano(chave), std::optional(esperado));
        // automaticoMudou fires only when the value actually changes, while the write happens on
        // every call.
        QCOMPARE(avisosDeMudanca, 0);
        v.definirAutomatico(!esperado);
        QCOMPARE(preferencias.booleano(chave), std::optional(!esperado));
        QCOMPARE(avisosDeMudanca, 1);
    }

    // Gravando, a ronda bate no compasso do relógio da gravação: a thread principal acorda
    // uma vez para os dois.
    void rondaNoCompassoDoRelogioDaGravacao() {
        Bancada b(true);
        Vigia& v = *b.vigia;
        v.intervaloDaRonda = std::chrono::milliseconds(500);
        b.t.gravador->intervaloDoRelogio = std::chrono::milliseconds(1000);
        b.agora = b.t0;
        v.comecar();
        // A 170 ms wait leaves the loop at an arbitrary phase relative to when recording will
        // start.
        QTest::qWait(170); // a ronda numa fase qualquer
        b.apps = zoom;
        // Calling the observer's callback directly runs a check at the clock's time, t0.
        b.observador->aoMudar();
        QVERIFY(b.esperarInicioAutomatico());
        const QTimer& ponteiro = b.t.gravador->ponteiro();
        QVERIFY(ponteiro.isActive());
        QVERIFY(v.ronda().isActive());
        const int intervalo = v.ronda().interval();
        // The ponteiro's remaining time minus the loop's, modulo the loop interval; adding ten
        // intervals keeps the left side non-negative for %. Example: 980 and 480 with 500 give
        // (500 + 5000) % 500 = 0, in phase.
        const int diferenca = (ponteiro.remainingTime() - v.ronda().remainingTime() + 10 * intervalo) % intervalo;
        // Passes when the two timers are within 5 ms of each other in either direction around the
        // interval.
        QVERIFY2(diferenca <= 5 || diferenca >= intervalo - 5,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(intervalo).arg(ponteiro.interval()).arg(ponteiro.remainingTime()).arg(v.ronda().remainingTime())));
        b.t.gravador->parar();
        QCoro::waitFor(b.t.gravador->guardado());
    }

    // comecar liga o observador e o laço (a primeira checagem é já, com a hora
    // do relógio); um segundo comecar deixa um laço só; parar desliga os dois.
    void comecarEParar() {
        Bancada b(true);
        Vigia& v = *b.vigia;
        v.intervaloDaRonda = std::chrono::milliseconds(50);
        b.agora = b.t0;
        b.apps = zoom;
        // Before comecar the vigia is off, so verificar neither queries the apps nor records.
        v.verificar(b.t0); // desligado: nada
        QCOMPARE(b.consultas, 0);
        v.comecar();
        QCOMPARE(b.observador->ligacoes, 1);
        QVERIFY(b.observador->aoMudar);
        QCOMPARE(b.consultas, 1); // o observador chama uma vez ao ligar
        // The observer's check on connecting sees the app at t0 and starts recording
        // automatically.
        QVERIFY(b.esperarInicioAutomatico());
        QVERIFY(b.t.gravador->gravando());
        QCOMPARE(v.inicioDaGravacao(), std::optional(b.t0));
        QCOMPARE(b.avisos.tirar(), QStringList{gravandoZoom});

        // O observador pede uma checagem com a hora do relógio.
        const int antes = b.consultas;
        b.agora = b.t0.addSecs(1);
        // A change from the observer checks at agora, now one second later.
        b.observador->aoMudar();
        QCOMPARE(b.consultas, antes + 1);

        // Um segundo comecar: o laço continua um só, no intervalo dele.
        v.comecar();
        QVERIFY(v.ronda().isActive());
        QCOMPARE(v.ronda().interval(), 50);
        QElapsedTimer relogio;
        relogio.start();
        const int c0 = b.consultas;
        // Waits for six more queries, made only by the loop timer.
        QVERIFY(QTest::qWaitFor([&] { return b.consultas >= c0 + 6; }, 5000)); // o laço checa sozinho
        // Dois laços checariam duas vezes por intervalo.
        QVERIFY2(relogio.elapsed() >= 5 * 50 - 20, qPrintable(QString::number(relogio.elapsed())));

        v.parar();
        QVERIFY(!v.ligado());
        QVERIFY(!b.observador->aoMudar);
        QVERIFY(!v.ronda().isActive());
        const int c1 = b.consultas;
        // Three intervals with no query show that the observer and the loop are both off.
        QTest::qWait(150);
        QCOMPARE(b.consultas, c1);
        QVERIFY(b.t.gravador->gravando()); // parar o vigia não para o gravador
        b.t.gravador->parar();
        QCoro::waitFor(b.t.gravador->guardado());
    }

    // O vigia que some com um início automático em curso não é tocado depois.
    // A reunião acaba enquanto o início automático ainda espera (a chave, a permissão): quando
    // ele termina, o fim já visto vale. Curta, a gravação some; longa, é guardada com o aviso.
    void reuniaoQueAcabaDuranteOInicio_data() {
        QTest::addColumn<double>("fimEm");
        QTest::addColumn<int>("guardadas");
        QTest::addColumn<QStringList>("avisos");
        QTest::newRow("curta") << 5.0 << 0 << QStringList{retirar};
        QTest::newRow("longa") << 40.0 << 1 << QStringList{retirar, guardadaZoom};
    }
    void reuniaoQueAcabaDuranteOInicio() {
        QFETCH(double, fimEm);
        QFETCH(int, guardadas);
        QFETCH(QStringList, avisos);
        Bancada b(true);
        // With perguntar set, the recorder's start waits until the test answers.
        b.t.perguntar = true;  // o início fica parado até a resposta
        b.vigia->comecar();
        b.apps = zoom;
        b.vigia->verificar(b.t0);
        // Waits until the recorder has posted its question, so the start is in progress.
        QVERIFY(QTest::qWaitFor([&] { return b.t.pergunta != nullptr; }, 2000));
        b.avisos.tirar();
        // O app larga o microfone; passada a tolerância, a reunião acabou.
        b.apps = nada;
        // The first check with no app is one tolerance before fimEm, so the check at fimEm sees
        // the end.
        b.vigia->verificar(b.em(fimEm - DetectorDeReuniao::tolerancia));
        b.agora = b.em(fimEm);
        b.vigia->verificar(b.agora);
        // The detector has already let go of the app before the start finishes.
        QVERIFY(!b.vigia->detector().app);
        b.t.responder(true);
        // Once answered, the start completes, finds the end already seen and stops; 5 s is dropped
        // and 40 s is saved, matching the 12 s threshold in the scenarios.
        QVERIFY(b.esperarInicioAutomatico());
        QVERIFY(!b.t.gravador->gravando());
        QCOMPARE(b.avisos.tirar(), avisos);
        QCoro::waitFor(b.t.gravador->guardado());
        QCOMPARE(b.guardadas, guardadas);
        QCOMPARE(b.t.gravador->gravacoes().size(), guardadas);
    }

    void vigiaQueSomeComInicioEmCurso() {
        Bancada b(true);
        b.t.perguntar = true; // a permissão espera a resposta
        b.vigia->comecar();
        b.apps = zoom;
        b.vigia->verificar(b.t0);
        QVERIFY(QTest::qWaitFor([&] { return b.t.pergunta != nullptr; }, 2000));
        // Destroys the vigia while its automatic start is still waiting for the answer.
        b.vigia.reset();
        b.t.responder(true);
        // The recorder still starts after the answer, but no notice is requested, because the
        // vigia is gone.
        QVERIFY(QTest::qWaitFor([&] { return b.t.gravador->gravando(); }, 2000));
        QVERIFY(b.avisos.tirar().isEmpty());
        b.t.gravador->parar();
        QCoro::waitFor(b.t.gravador->guardado());
    }
};

QTEST_GUILESS_MAIN(TesteVigia)
#include "teste_vigia.moc"

// O fim da sessão do GNOME num D-Bus privado: um gerenciador de sessão de teste (o nome
// org.gnome.SessionManager numa conexão própria) registra o app, pergunta se a sessão pode
// acabar e manda acabar no meio de uma gravação. A resposta ao EndSession só sai depois de
// a gravação estar no disco, e o app encerra em seguida; um EndSession de outra conexão
// não faz nada.
#include "BarramentoVazio.h"
#include "GravadorDeTeste.h"
#include "ReuniaoFalsa.h"
#include "PreferenciasNaMemoria.h"

#include "SaidaDoApp.h"
#include "SessaoDoDesktop.h"

#include "reuniao/Vigia.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QtTest>

#include <optional>

namespace {

const QString caminhoDoCliente = QStringLiteral("/org/gnome/SessionManager/Client7");

// O gerenciador: registra um cliente só e anota as respostas.
class GerenteDeSessao : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")
public:
    QStringList registros;
    QStringList saidas;

public slots:
    QDBusObjectPath RegisterClient(const QString& app, const QString& partida) {
        registros << app + QLatin1Char('|') + partida;
        return QDBusObjectPath(caminhoDoCliente);
    }
    void UnregisterClient(const QDBusObjectPath& cliente) { saidas << cliente.path(); }
};

class ClienteNoGerente : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager.ClientPrivate")
public:
    // Cada resposta, com o que o disco tinha naquele instante.
    struct Resposta {
        bool pode;
        bool gravacaoNoDisco;
    };
    QList<Resposta> respostas;
    std::function<bool()> gravacaoNoDisco = [] { return false; };

public slots:
    void EndSessionResponse(bool pode, const QString&) { respostas.append({pode, gravacaoNoDisco()}); }
};

} // namespace

class TesteSessaoDoDesktop : public QObject {
    Q_OBJECT

    std::optional<BarramentoVazio> barramento;
    int conexoes = 0;

    QDBusConnection conectar() {
        return QDBusConnection::connectToBus(barramento->endereco(), QStringLiteral("s%1").arg(++conexoes));
    }
    static void emitir(QDBusConnection& de, const QString& nome, std::optional<uint> flags = std::nullopt) {
        QDBusMessage sinal =
            QDBusMessage::createSignal(caminhoDoCliente, SessaoDoDesktop::interfaceDoCliente, nome);
        if (flags)
            sinal << *flags;
        de.send(sinal);
    }

private slots:
    void initTestCase() {
        barramento.emplace();
        if (barramento->endereco().isEmpty())
            QSKIP("dbus-daemon não subiu");
    }

    void fimDaSessaoGuardaAntesDeResponderEEncerrar() {
        QDBusConnection gerente = conectar();
        QVERIFY(gerente.isConnected());
        GerenteDeSessao sessao;
        ClienteNoGerente cliente;
        QVERIFY(gerente.registerObject(QStringLiteral("/org/gnome/SessionManager"), &sessao,
                                       QDBusConnection::ExportAllSlots));
        QVERIFY(gerente.registerObject(caminhoDoCliente, &cliente, QDBusConnection::ExportAllSlots));
        QVERIFY(gerente.registerService(SessaoDoDesktop::servico));

        GravadorDeTeste t;
        AvisosFalsos avisos;
        auto preferencias = std::make_shared<PreferenciasNaMemoria>();
        Vigia vigia(*t.gravador, avisos, [] { return QStringList(); }, std::make_shared<ObservadorFalso>(),
                    *preferencias);
        int encerramentos = 0;
        bool noDiscoAoEncerrar = false;
        std::optional<QUuid> id;
        const auto noDisco = [&] {
            const auto lido = id ? Guarda(t.pasta).ler(*id, t.cofre) : std::nullopt;
            return lido && lido->fim.has_value();
        };
        cliente.gravacaoNoDisco = noDisco;
        SaidaDoApp saida(*t.gravador, vigia, [&] {
            ++encerramentos;
            noDiscoAoEncerrar = noDisco();
        });

        qputenv("DESKTOP_AUTOSTART_ID", "partida-123");
        QDBusConnection app = conectar();
        SessaoDoDesktop sessaoDoApp(app);
        QSignalSpy registrado(&sessaoDoApp, &SessaoDoDesktop::registrado);
        sessaoDoApp.ligar(saida, QStringLiteral("com.quorvo.Tavelo"));
        QVERIFY(registrado.wait(5000));
        QCOMPARE(sessao.registros, QStringList{QStringLiteral("com.quorvo.Tavelo|partida-123")});
        // O id de partida não passa aos programas que o app abre.
        QVERIFY(qEnvironmentVariableIsEmpty("DESKTOP_AUTOSTART_ID"));
        QCOMPARE(sessaoDoApp.cliente(), caminhoDoCliente);

        QCoro::waitFor(t.gravador->gravar());
        QVERIFY(t.gravador->gravando());
        id = t.gravador->idAtual();
        QTest::qWait(300);

        // A pergunta responde na hora, sem parar nada.
        emitir(gerente, QStringLiteral("QueryEndSession"), 0u);
        QTRY_COMPARE(cliente.respostas.size(), 1);
        QVERIFY(cliente.respostas[0].pode);
        QVERIFY(t.gravador->gravando());

        // Outra conexão no barramento finge ser o gerente: nada acontece.
        QDBusConnection intrusa = conectar();
        emitir(intrusa, QStringLiteral("EndSession"), 0u);
        QTest::qWait(300);
        QVERIFY(t.gravador->gravando());
        QVERIFY(!saida.saindo());

        // O fim: a gravação para e vai ao disco, e só então a resposta sai e o app encerra.
        emitir(gerente, QStringLiteral("EndSession"), 0u);
        QTRY_COMPARE_WITH_TIMEOUT(encerramentos, 1, 20000);
        QVERIFY(noDiscoAoEncerrar);
        QTRY_COMPARE(cliente.respostas.size(), 2);
        QVERIFY(cliente.respostas[1].pode);
        QVERIFY(cliente.respostas[1].gravacaoNoDisco);
        QVERIFY(!t.gravador->gravando());
        QVERIFY(!vigia.ligado());
        QDBusConnection::disconnectFromBus(gerente.name());
    }

    // Sem gerenciador do GNOME no barramento, nada se registra e nada quebra.
    void semGerenteNaoRegistra() {
        QDBusConnection app = conectar();
        GravadorDeTeste t;
        AvisosFalsos avisos;
        auto preferencias = std::make_shared<PreferenciasNaMemoria>();
        Vigia vigia(*t.gravador, avisos, [] { return QStringList(); }, std::make_shared<ObservadorFalso>(),
                    *preferencias);
        SaidaDoApp saida(*t.gravador, vigia, [] {});
        SessaoDoDesktop sessaoDoApp(app);
        QSignalSpy registrado(&sessaoDoApp, &SessaoDoDesktop::registrado);
        sessaoDoApp.ligar(saida);
        QVERIFY(!registrado.wait(1000));
        QVERIFY(sessaoDoApp.cliente().isEmpty());
    }
};

QTEST_MAIN(TesteSessaoDoDesktop)
#include "teste_sessao_do_desktop.moc"

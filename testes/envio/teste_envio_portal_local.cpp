// A fila de envio de ponta a ponta: gravador real (fontes falsas, codificador e
// guarda reais), Conta real e o cliente do Portal real, contra o Portal local
// mandado falhar. Só a espera das pausas é encurtada (e anotada).
#include "ContaDeTeste.h"
#include "GravadorDeTeste.h"
#include "PortalLocalDeTeste.h"
#include "envio/Enviador.h"
#include "portal/Autorizacao.h"
#include "portal/Portal.h"

#include <QCoro/QCoroTask>
#include <QtTest>

using namespace std::chrono_literals;
using Codigo = EnvioDaGravacao::Codigo;

class TesteEnvioPortalLocal : public QObject {
    Q_OBJECT

    PortalLocalDeTeste portal;
    std::shared_ptr<Portal> cliente;
    std::unique_ptr<GravadorDeTeste> teste;
    std::unique_ptr<ContaDeTeste> conta;
    std::unique_ptr<Enviador> enviador;
    QList<std::chrono::milliseconds> esperas;
    std::function<void()> naProximaEspera;  // roda fora da fila, na próxima pausa
    QList<std::pair<QUuid, std::optional<QString>>> concluidas;

    Gravador& gravador() { return *teste->gravador; }

    // Uma sessão de verdade no Portal local: autorização automática e troca do código com PKCE.
    QString renovacaoDoPortal() {
        const Autorizacao autorizacao;
        const QUrl endereco = autorizacao.endereco(portal.endereco(), QStringLiteral("Máquina de teste"), 5151);
        const QUrl retorno = QCoro::waitFor(portal.seguirAutorizacao(endereco));
        const QString codigo = autorizacao.codigo(retorno);
        if (codigo.isEmpty())
            return {};
        const SessaoDoPortal sessao = QCoro::waitFor(
            cliente->trocar(codigo, autorizacao.verificador, Autorizacao::enderecoDeRetorno(5151)));
        return sessao.renovacao;
    }

    // Grava um pouco com o gravador real e guarda; o aoGuardar dispara a fila.
    QUuid gravar() {
        teste->agora = teste->agora.addSecs(60);
        QCoro::waitFor(gravador().gravar());
        const QUuid id = *gravador().idAtual();
        const long quadros = 48000;
        if (!QTest::qWaitFor([&] { return teste->microfone && teste->microfone->quadrosEntregues() >= quadros; },
                             10'000))
            return {};
        teste->agora = teste->agora.addSecs(2);
        gravador().parar();
        QCoro::waitFor(gravador().guardado());
        return id;
    }

    void esperarFila() {
        while (const auto fila = enviador->fila())
            QCoro::waitFor(fila->valor());
    }

    std::optional<Gravacao> gravacao(const QUuid& id) {
        for (const Gravacao& g : gravador().gravacoes())
            if (g.id() == id)
                return g;
        return std::nullopt;
    }
    EnvioDaGravacao envioDe(const QUuid& id) { return gravacao(id)->dados.envio.value_or(EnvioDaGravacao{}); }

    // Quantas vezes o Portal local guarda a gravação com este id.
    int vezesNoPortal(const QUuid& id) {
        int n = 0;
        for (const auto& g : portal.gravacoes())
            n += g.id == id.toString(QUuid::WithoutBraces).toLower();
        return n;
    }

private slots:
    void initTestCase() {
        QVERIFY2(portal.iniciar({QStringLiteral("--autorizacao"), QStringLiteral("automatica")}),
                 qPrintable(portal.erro()));
        QVERIFY(portal.configurar({{"prazoDoAcesso", 600}, {"usuario", "pessoa-envio"}, {"nome", "Ana"}}));
        cliente = std::make_shared<Portal>(portal.endereco(), QList<QSslCertificate>{portal.ca()});
        const QString renovacao = renovacaoDoPortal();
        QVERIFY(!renovacao.isEmpty());

        teste = std::make_unique<GravadorDeTeste>();
        gravador().portal = portal.endereco();
        conta = std::make_unique<ContaDeTeste>(portal.endereco(), true, cliente, renovacao);
        QVERIFY(conta->conta->conectada());
        enviador = std::make_unique<Enviador>(
            gravador(), *conta->conta, cliente, [this](std::chrono::milliseconds d, Cancelamento c) -> QCoro::Task<> {
                esperas.append(d);
                if (auto h = std::exchange(naProximaEspera, {}))
                    QTimer::singleShot(0, h);
                auto sono = c.dormir(50ms);
                co_await sono;
            });
        enviador->aoConcluir = [this](const Gravacao& g, std::optional<QString> texto) {
            concluidas.append({g.id(), std::move(texto)});
        };
        gravador().aoGuardar = [this] { enviador->verificar(); };
    }

    void cleanupTestCase() {
        enviador.reset();
        conta.reset();
        teste.reset();
    }

    void falhasDoPortalAteTudoChegar() {
        // 500 três vezes, depois aceita.
        QVERIFY(portal.falhar(QStringLiteral("envio"), 500, 3));
        const QUuid a = gravar();
        QVERIFY(!a.isNull());
        esperarFila();
        QCOMPARE(envioDe(a).situacao, Codigo::enviada);
        QCOMPARE(esperas, (QList<std::chrono::milliseconds>{30s, 60s, 120s}));

        // Conexão derrubada no meio do envio; a próxima pausa tira a falha.
        esperas.clear();
        QVERIFY(portal.derrubar(QStringLiteral("envio"), 0));
        naProximaEspera = [this] { portal.limparFalhas(QStringLiteral("envio")); };
        const QUuid b = gravar();
        esperarFila();
        QCOMPARE(envioDe(b).situacao, Codigo::enviada);
        QCOMPARE(esperas, QList<std::chrono::milliseconds>{30s});
        QVERIFY(!naProximaEspera);

        // 401 no envio: uma renovação e o mesmo envio de novo.
        const int renovacoes = portal.contarPedidos(QStringLiteral("renovacao"));
        QVERIFY(portal.falhar(QStringLiteral("envio"), 401, 1));
        const QUuid c = gravar();
        esperarFila();
        QCOMPARE(envioDe(c).situacao, Codigo::enviada);
        QCOMPARE(portal.contarPedidos(QStringLiteral("renovacao")), renovacoes + 1);
        QVERIFY(conta->conta->conectada());

        // 413 com mensagem: falhou com o texto do Portal, e quem conclui fica sabendo.
        QVERIFY(portal.falhar(QStringLiteral("envio"), 413, 1, QStringLiteral("A gravação passou do limite.")));
        const QUuid d = gravar();
        esperarFila();
        QCOMPARE(envioDe(d).situacao, Codigo::falhou);
        QCOMPARE(envioDe(d).motivo, std::optional<QString>(QStringLiteral("A gravação passou do limite.")));
        QCOMPARE(concluidas.last(), (std::pair<QUuid, std::optional<QString>>(d, QStringLiteral("A gravação passou do limite."))));

        // 409: um identificador novo, e a gravação chega sob ele.
        QVERIFY(portal.falhar(QStringLiteral("envio"), 409, 1));
        const QUuid e = gravar();
        esperarFila();
        QCOMPARE(envioDe(e).situacao, Codigo::enviada);
        const auto novo = envioDe(e).idNoPortal;
        QVERIFY(novo && *novo != e);

        // O Portal guarda cada gravação aceita uma vez só, byte a byte igual ao áudio aberto.
        for (const auto& [id, noPortal] : {std::pair{a, a}, {b, b}, {c, c}, {e, *novo}}) {
            QCOMPARE(vezesNoPortal(noPortal), 1);
            QCOMPARE(portal.gravacao(noPortal)->arquivo, gravador().abrir(*gravacao(id)));
            QCOMPARE(portal.gravacao(noPortal)->usuario, QStringLiteral("pessoa-envio"));
        }
        QCOMPARE(vezesNoPortal(d), 0);
        QCOMPARE(vezesNoPortal(e), 0);
        QCOMPARE(portal.gravacoes().size(), 4);

        // 410 na presença: apagada no Portal; as outras enviadas seguem como estão.
        QVERIFY(portal.apagar(a));
        auto conferencia = enviador->conferir();
        QCoro::waitFor(conferencia);
        QCOMPARE(envioDe(a).situacao, Codigo::apagada);
        for (const QUuid& id : {b, c, e})
            QCOMPARE(envioDe(id).situacao, Codigo::enviada);
        QCOMPARE(envioDe(d).situacao, Codigo::falhou);
        QVERIFY(portal.gravacao(a)->apagada);

        QVERIFY(!enviador->rodando());
    }
};

QTEST_GUILESS_MAIN(TesteEnvioPortalLocal)
#include "teste_envio_portal_local.moc"

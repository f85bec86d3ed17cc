// A ligação de gravador, vigia e conta: a conta conectada (agora, ao voltar a
// sessão guardada, ou ao entrar) liga o vigia; a desconexão o desliga, para e
// guarda a gravação em andamento e refaz a lista; o gravador segue a conta.

#include "GravadorDeTeste.h"
#include "PortalFalso.h"
#include "PreferenciasNaMemoria.h"
#include "ReuniaoFalsa.h"
#include "portal/Conta.h"
#include "reuniao/Captura.h"
#include "reuniao/Vigia.h"

#include <QCoro/QCoroTask>
#include <QTest>
#include <QUrlQuery>

namespace {

const QUrl enderecoDoPortal(QStringLiteral("https://portal.exemplo/"));

struct Ligacao {
    GravadorDeTeste t;
    PreferenciasNaMemoria preferencias;
    AvisosFalsos avisos;
    std::shared_ptr<ObservadorFalso> observador = std::make_shared<ObservadorFalso>();
    std::shared_ptr<ServicoDoPortalFalso> servico = std::make_shared<ServicoDoPortalFalso>();
    std::shared_ptr<GuardaNaMemoria> guarda = std::make_shared<GuardaNaMemoria>();
    std::shared_ptr<EscutaFalsa> escuta;
    std::unique_ptr<Conta> conta;
    std::unique_ptr<Vigia> vigia;
    QStringList ordem; // aoEntrar, aoCair, aoConfigurar, com o vigia ligado ou não

    // Uma sessão guardada para o mesmo Portal: a conta volta conectada.
    void sessaoGuardada() {
        guarda->valor = QStringLiteral("renovacao-0");
        preferencias.definirTexto(Conta::chaveDoNome, QStringLiteral("Ana Souza"));
        preferencias.definirTexto(Conta::chaveDoPortal, enderecoDoPortal.toString());
        preferencias.definirTexto(Conta::chaveDoUsuario, QStringLiteral("pessoa-1"));
    }

    void criar(bool esperarRestauracao) {
        t.gravador->autorizado = [] { return true; }; // a ligação tem de trocar
        conta = std::make_unique<Conta>(
            enderecoDoPortal, servico,
            [this] {
                escuta = std::make_shared<EscutaFalsa>();
                return escuta;
            },
            guarda, preferencias, QStringLiteral("Mac da Ana"),
            [this](const QUrl& url) {
                // O navegador volta com o código e o estado da página.
                const QString estado = QUrlQuery(url).queryItemValue(QStringLiteral("state"));
                escuta->entregar(QUrl(QStringLiteral("http://127.0.0.1:4242/retorno?code=c&state=") + estado));
            });
        if (esperarRestauracao) {
            QCoro::waitFor(conta->restaurada());
        }
        vigia = std::make_unique<Vigia>(*t.gravador, avisos, [] { return QStringList(); }, observador,
                                        preferencias);
        vigia->intervaloDaRonda = std::chrono::hours(1);
        const auto anotar = [this](const char* nome) {
            return [this, nome] {
                ordem << QString::fromLatin1(nome) + (vigia && vigia->ligado() ? ":ligado" : ":desligado");
            };
        };
        Captura::ligar(*t.gravador, *vigia, *conta, anotar("entrar"), anotar("cair"), anotar("configurar"));
    }

    // Uma gravação terminada posta direto na pasta (aparece na próxima atualização).
    QUuid gravacaoNaPasta() {
        DadosDaGravacao d;
        d.id = QUuid::createUuid();
        d.inicio = t.agora.addSecs(-3600);
        d.fim = t.agora.addSecs(-3000);
        const Guarda pasta(t.pasta);
        pasta.salvar(d, t.cofre);
        auto escrita = pasta.escrita(d.id, t.cofre);
        escrita->acrescentar(QByteArray("áudio"));
        escrita->fechar();
        return d.id;
    }
};

} // namespace

class TesteCaptura : public QObject {
    Q_OBJECT

private slots:
    void contaConectadaLigaOVigiaJa() {
        Ligacao l;
        l.sessaoGuardada();
        l.criar(true);
        QVERIFY(l.vigia->ligado());
        QCOMPARE(l.observador->ligacoes, 1);
        QVERIFY(l.t.gravador->autorizado());
        QCOMPARE(l.t.gravador->portal, std::optional<QUrl>(enderecoDoPortal));
        QCOMPARE(l.t.gravador->prazoDeGuardaDias(), std::nullopt);
        // A tarefa da restauração, já terminada, não liga uma segunda vez.
        QTest::qWait(20);
        QCOMPARE(l.observador->ligacoes, 1);
    }

    // A sessão guardada volta depois da ligação: o vigia liga e a lista é refeita.
    void sessaoQueVoltaDepoisLigaOVigia() {
        Ligacao l;
        l.sessaoGuardada();
        l.criar(false);
        QVERIFY(!l.conta->conectada());
        QVERIFY(!l.vigia->ligado());
        const QUuid id = l.gravacaoNaPasta();
        QVERIFY(QTest::qWaitFor([&] { return l.vigia->ligado(); }, 2000));
        QVERIFY(l.conta->conectada());
        QVERIFY(l.t.gravador->autorizado());
        QCOMPARE(l.t.gravador->gravacoes().size(), 1);
        QCOMPARE(l.t.gravador->gravacoes().first().dados.id, id);
        QCOMPARE(l.observador->ligacoes, 1);
    }

    // Desconectada, nada grava; ao entrar, a configuração refaz a lista e dá o
    // prazo de guarda, aoEntrar roda antes de o vigia ligar.
    void entrarLigaOVigia() {
        Ligacao l;
        l.servico->aoTrocar = [&l](const QString&, const QString&, const QString&) {
            SessaoDoPortal s = l.servico->novaSessao();
            s.tavelo = ConfiguracaoDoTavelo{std::nullopt, 14};
            return s;
        };
        l.criar(true);
        QVERIFY(!l.vigia->ligado());
        QVERIFY(!l.t.gravador->autorizado());
        QCoro::waitFor(l.t.gravador->gravar());
        QVERIFY(!l.t.gravador->gravando());

        const QUuid id = l.gravacaoNaPasta();
        l.conta->entrar();
        QVERIFY(l.conta->entrada());
        QCoro::waitFor(l.conta->entrada()->valor());
        QVERIFY(l.conta->conectada());
        QCOMPARE(l.ordem, (QStringList{"configurar:desligado", "entrar:desligado"}));
        QVERIFY(l.vigia->ligado());
        QVERIFY(l.t.gravador->autorizado());
        QCOMPARE(l.t.gravador->prazoDeGuardaDias(), std::optional(14));
        QCOMPARE(l.t.gravador->gravacoes().size(), 1);
        QCOMPARE(l.t.gravador->gravacoes().first().dados.id, id);
    }

    // Sair para o vigia, para e guarda a gravação em andamento, refaz a lista
    // e só então roda aoCair.
    void sairParaEGuardaAGravacao() {
        Ligacao l;
        l.sessaoGuardada();
        l.criar(true);
        int guardadas = 0;
        l.t.gravador->aoGuardar = [&guardadas] { ++guardadas; };
        QCoro::waitFor(l.t.gravador->gravar(QStringLiteral("Zoom")));
        QVERIFY(l.t.gravador->gravando());
        const QUuid id = *l.t.gravador->idAtual();
        const QUuid outra = l.gravacaoNaPasta();

        QCoro::waitFor(l.conta->sair());
        QVERIFY(!l.conta->conectada());
        QVERIFY(!l.vigia->ligado());
        QVERIFY(!l.observador->aoMudar);
        QVERIFY(!l.t.gravador->gravando());
        QVERIFY(!l.t.gravador->autorizado());
        QCOMPARE(l.ordem, QStringList{"cair:desligado"});
        QCOMPARE(l.avisos.tirar(), QStringList{"retirar"});
        // A lista foi refeita na saída (a outra aparece); a parada aparece ao ser guardada, o que
        // a fila da guarda pode já ter feito.
        const auto& lista = l.t.gravador->gravacoes();
        QVERIFY(lista.size() == 1 || lista.size() == 2);
        QVERIFY(std::any_of(lista.cbegin(), lista.cend(), [&](const Gravacao& g) { return g.dados.id == outra; }));
        QCoro::waitFor(l.t.gravador->guardado());
        QCOMPARE(guardadas, 1);
        QCOMPARE(l.t.gravador->gravacoes().size(), 2);
        QVERIFY(std::any_of(l.t.gravador->gravacoes().cbegin(), l.t.gravador->gravacoes().cend(),
                            [&](const Gravacao& g) { return g.dados.id == id; }));
    }

    // As funções ligadas não seguram o vigia: sem ele, a saída só para o gravador.
    void vigiaQueSumiu() {
        Ligacao l;
        l.sessaoGuardada();
        l.criar(true);
        l.vigia.reset();
        QCoro::waitFor(l.conta->sair());
        QVERIFY(!l.conta->conectada());
        QCOMPARE(l.ordem, QStringList{"cair:desligado"});
    }
};

QTEST_GUILESS_MAIN(TesteCaptura)
#include "teste_captura.moc"

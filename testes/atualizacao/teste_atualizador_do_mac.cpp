// O adaptador do motor: como cada gancho do motor chega ao comportamento da atualização.

#include "AtualizadorDoMac.h"
#include "atualizacao/ComportamentoDaAtualizacao.h"
#include "atualizacao/LigacaoDoAtualizador.h"

#include "AtualizacaoFalsa.h"

#include <QTest>

using Caso = ComportamentoDaAtualizacao::Estado::Caso;

namespace {

// The portal origin. podeSeguir accepts only download URLs whose host and port match it.
const QUrl portal("https://portal.exemplo:8443/");

// Members initialise in declaration order, so gravacao, adaptador, motor and ligacao all exist
// before comportamento is built from them.
struct Conjunto {
    GravacaoFalsa gravacao;
    // This engine factory always throws, so the adapter can never start a real engine here. The
    // tests call its hooks and interface directly.
    std::shared_ptr<AtualizadorDoMac> adaptador = std::make_shared<AtualizadorDoMac>(
        portal, [](InterfaceDoMotor&, DelegadoDoMotor&) -> std::unique_ptr<MotorDeAtualizacao> {
            throw FalhaDoMotor(QStringLiteral("sem motor neste teste"));
        });
    // The fake engine is what ligacao drives. It lets comportamento reach procurando without any
    // network access.
    std::shared_ptr<AtualizadorFalso> motor = std::make_shared<AtualizadorFalso>();
    LigacaoDoAtualizador ligacao{ConfiguracaoDoAtualizador::de(QStringLiteral("https://portal.exemplo:8443/a.xml"),
                                                               QString::fromLatin1(QByteArray(32, 'k').toBase64()), portal),
                                 motor};
    ComportamentoDaAtualizacao comportamento{ligacao, gravacao, [] { return false; }, [] { return false; }};

    Conjunto() {
        // The adapter forwards engine hooks to comportamento. acompanhar(true) then puts it in
        // procurando, the starting state every hook row asserts.
        adaptador->acompanhar(&comportamento);
        comportamento.acompanhar(true);  // procurando (pelo motor falso)
    }
};

// Builds an item of version 2.0. An empty arquivo leaves the URL unset, which the "sem arquivo"
// row depends on.
ItemDaAtualizacao item(const QString& arquivo, QList<QUrl> diferencas = {}) {
    ItemDaAtualizacao i;
    i.versao = QStringLiteral("2.0");
    if (!arquivo.isEmpty())
        i.arquivo = QUrl(arquivo);
    i.diferencas = std::move(diferencas);
    return i;
}

} // namespace

class TesteAtualizadorDoMac : public QObject {
    Q_OBJECT

private slots:
    void ganchos_data() {
        QTest::addColumn<QString>("gancho");
        QTest::addColumn<int>("fim");
        QTest::newRow("achou") << "achou" << int(Caso::baixando);
        QTest::newRow("não achou") << "naoAchou" << int(Caso::emDia);
        // A semAtualizacao error means nothing new was found, so it ends in emDia. Only a real
        // error such as rede ends in falhou.
        QTest::newRow("abortou sem atualização") << "abortouSem" << int(Caso::emDia);
        QTest::newRow("abortou com erro") << "abortouErro" << int(Caso::falhou);
        // terminouCiclo with no error ends the cycle as up to date.
        QTest::newRow("ciclo sem erro") << "cicloBem" << int(Caso::emDia);
        QTest::newRow("ciclo sem atualização") << "cicloSem" << int(Caso::emDia);
        QTest::newRow("ciclo com erro") << "cicloErro" << int(Caso::falhou);
    }
    void ganchos() {
        QFETCH(QString, gancho);
        QFETCH(int, fim);
        Conjunto c;
        QCOMPARE(c.comportamento.estado().caso, Caso::procurando);
        const ErroDoMotor sem{ErroDoMotor::Codigo::semAtualizacao, {}};
        const ErroDoMotor rede{ErroDoMotor::Codigo::rede, {}};
        auto& a = *c.adaptador;
        if (gancho == "achou")
            a.achou(item("https://portal.exemplo:8443/a.tar"));
        else if (gancho == "naoAchou")
            a.naoAchou();
        else if (gancho == "abortouSem")
            a.abortou(sem);
        else if (gancho == "abortouErro")
            a.abortou(rede);
        else if (gancho == "cicloBem")
            a.terminouCiclo(std::nullopt);
        else if (gancho == "cicloSem")
            a.terminouCiclo(sem);
        else if (gancho == "cicloErro")
            a.terminouCiclo(rede);
        // Compared as int because the data column stores the enum as int.
        QCOMPARE(int(c.comportamento.estado().caso), fim);
    }

    void podeSeguir_data() {
        QTest::addColumn<QString>("arquivo");
        QTest::addColumn<QString>("diferenca");
        QTest::addColumn<bool>("segue");
        QTest::newRow("no Portal") << "https://portal.exemplo:8443/a.tar" << "" << true;
        QTest::newRow("outro host") << "https://cdn.exemplo:8443/a.tar" << "" << false;
        QTest::newRow("outra porta") << "https://portal.exemplo:9443/a.tar" << "" << false;
        QTest::newRow("sem arquivo") << "" << "" << false;
        // The main file and every diff URL must all be on the portal origin; a single diff
        // elsewhere rejects the item.
        QTest::newRow("diferença fora") << "https://portal.exemplo:8443/a.tar" << "https://cdn.exemplo/d.tar" << false;
    }
    void podeSeguir() {
        QFETCH(QString, arquivo);
        QFETCH(QString, diferenca);
        QFETCH(bool, segue);
        Conjunto c;
        QList<QUrl> diferencas;
        if (!diferenca.isEmpty())
            diferencas << QUrl(diferenca);
        QCOMPARE(c.adaptador->podeSeguir(item(arquivo, diferencas)), segue);
    }

    void motorQueNaoSobe() {
        Conjunto c;
        // O motor que não sobe é descartado e o erro segue para quem ligou.
        QVERIFY_THROWS_EXCEPTION(FalhaDoMotor, c.adaptador->ligar());
        // After the failed start no engine is kept, so consultas and podeVerificar are false and
        // verificar does nothing.
        QVERIFY(!c.adaptador->motor());
        QVERIFY(!c.adaptador->consultas());
        QVERIFY(!c.adaptador->podeVerificar());
        c.adaptador->verificar();  // sem motor: nada
        // A ligação com esse adaptador fica desligada, em silêncio.
        LigacaoDoAtualizador ligacao(c.ligacao.configuracao(), c.adaptador);
        ligacao.acompanhar(true);
        QVERIFY(!ligacao.ligado());
    }

    void interfaceBaixaSemPerguntarEEntregaAPronta() {
        Conjunto c;
        auto& interface = c.adaptador->interface();
        bool semPerfil = true;
        bool sozinho = true;
        // pedirPermissao answers at once: no automatic checks and no profile sent.
        interface.pedirPermissao([&](bool verificarSozinho, bool mandarPerfil) {
            sozinho = verificarSozinho;
            semPerfil = !mandarPerfil;
        });
        QVERIFY(!sozinho);
        QVERIFY(semPerfil);

        auto i = item("https://portal.exemplo:8443/a.tar");
        i.critica = false;
        std::optional<EscolhaDaAtualizacao> escolha;
        // A non-critical found item is answered instalar immediately, and its version is stored on
        // the interface.
        interface.achada(i, EtapaDaAtualizacao::nova, [&](EscolhaDaAtualizacao e) { escolha = e; });
        QCOMPARE(escolha, std::optional(EscolhaDaAtualizacao::instalar));
        QCOMPARE(interface.versao, QStringLiteral("2.0"));

        escolha.reset();
        // prontaParaInstalar moves the behaviour to pronta, but for a non-critical item it holds
        // the answer until the user asks to restart.
        interface.prontaParaInstalar([&](EscolhaDaAtualizacao e) { escolha = e; });
        QCOMPARE(c.comportamento.estado().caso, Caso::pronta);
        QVERIFY(!escolha);  // não crítica: espera a pessoa
        c.comportamento.reiniciarParaAtualizar();
        // QTRY_COMPARE keeps processing events while it waits, so this passes even if the answer
        // arrives after reiniciarParaAtualizar returns.
        QTRY_COMPARE(escolha, std::optional(EscolhaDaAtualizacao::instalar));
    }
};

QTEST_GUILESS_MAIN(TesteAtualizadorDoMac)
#include "teste_atualizador_do_mac.moc"

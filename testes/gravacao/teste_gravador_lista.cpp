// A lista do gravador: atualização com reparo e prazo de guarda, registro do
// envio, troca de projeto, contagem dos que aguardam envio.

#include "GravadorDeTeste.h"
#include "guarda/EscritaCifrada.h"

#include "DiscoCheio.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

namespace {

// The gravador's own portal in prazoDeGuarda and aguardandoEnvioSoDestePortal; portalB marks
// recordings from another portal, which the rows below expect to be neither expired nor counted as
// awaiting upload.
const QUrl portalA(QStringLiteral("https://a.exemplo/"));
const QUrl portalB(QStringLiteral("https://b.exemplo/"));

// Uma gravação guardada direto na pasta, com um bloco de áudio.
DadosDaGravacao guardar(const GravadorDeTeste& t, DadosDaGravacao dados) {
    // Writes the .dados record first, then one audio block through a separate escrita, and closes
    // it, so each call leaves two files per id; semChaveAListaFicaVazia counts exactly those two.
    const Guarda guarda(t.pasta);
    guarda.salvar(dados, t.cofre);
    auto escrita = guarda.escrita(dados.id, t.cofre);
    escrita->acrescentar(QByteArray("áudio de mentira"));
    escrita->fechar();
    return dados;
}

// Each call gets a fresh random id, and fim is always inicio plus 60 s, so callers set inicio 60 s
// earlier to place fim. Example: fimHaSegundos 172800 gives inicio = agora − 172860 and fim =
// agora − 172800.
DadosDaGravacao dadosCom(QDateTime inicio, std::optional<QUrl> portal,
                         std::optional<EnvioDaGravacao> envio = std::nullopt) {
    DadosDaGravacao d;
    d.id = QUuid::createUuid();
    d.inicio = inicio;
    d.fim = inicio.addSecs(60);
    d.portal = std::move(portal);
    d.envio = std::move(envio);
    return d;
}

// Leaving enviadaEm empty lets registrarEnvio fill in the gravador's current time, as checked in
// registrarEnvio.
EnvioDaGravacao envio(EnvioDaGravacao::Codigo codigo, std::optional<QDateTime> em = std::nullopt) {
    EnvioDaGravacao e;
    e.situacao = codigo;
    e.enviadaEm = em;
    return e;
}

} // namespace

// Needed so the QTest data columns and QFETCH can carry optional values.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<QUrl>)

class TesteGravadorLista : public QObject {
    Q_OBJECT

private slots:
    // Expiry counts whole days as seconds with an inclusive edge: with 1 day, 86400 s since
    // enviadaEm deletes and 86399 s keeps. Only enviada recordings of the gravador's portal
    // expire. A prazo of zero, a negative prazo or no prazo at all keeps everything.
    void prazoDeGuarda_data() {
        QTest::addColumn<std::optional<int>>("dias");
        QTest::addColumn<std::optional<QUrl>>("portalDaGravacao");
        QTest::addColumn<int>("codigo");
        QTest::addColumn<int>("enviadaHaSegundos"); // −1: sem enviadaEm
        QTest::addColumn<int>("fimHaSegundos");
        QTest::addColumn<bool>("apagada");

        const int enviada = int(EnvioDaGravacao::Codigo::enviada);
        const auto a = std::optional(portalA);
        QTest::newRow("1 dia, enviada há 86 400 s") << std::optional(1) << a << enviada << 86400 << 90000 << true;
        QTest::newRow("1 dia, enviada há 86 399 s") << std::optional(1) << a << enviada << 86399 << 90000 << false;
        QTest::newRow("prazo 0 não apaga") << std::optional(0) << a << enviada << 900000 << 900000 << false;
        QTest::newRow("prazo negativo não apaga") << std::optional(-3) << a << enviada << 900000 << 900000 << false;
        QTest::newRow("sem prazo não apaga") << std::optional<int>() << a << enviada << 900000 << 900000 << false;
        QTest::newRow("outro Portal nunca") << std::optional(1) << std::optional(portalB) << enviada << 900000
                                           << 900000 << false;
        QTest::newRow("sem Portal contra Portal") << std::optional(1) << std::optional<QUrl>() << enviada << 900000
                                                  << 900000 << false;
        // No enviadaEm, so fim is the reference: 2 days is 172800 s, the first row to be deleted.
        QTest::newRow("sem enviadaEm usa fim, vencida") << std::optional(2) << a << enviada << -1 << 172800 << true;
        QTest::newRow("sem enviadaEm usa fim, no prazo") << std::optional(2) << a << enviada << -1 << 172799 << false;
        QTest::newRow("aguardando nunca") << std::optional(1) << a << int(EnvioDaGravacao::Codigo::aguardando)
                                          << 900000 << 900000 << false;
        QTest::newRow("falhou nunca") << std::optional(1) << a << int(EnvioDaGravacao::Codigo::falhou) << 900000
                                      << 900000 << false;
    }
    void prazoDeGuarda() {
        QFETCH(std::optional<int>, dias);
        QFETCH(std::optional<QUrl>, portalDaGravacao);
        QFETCH(int, codigo);
        QFETCH(int, enviadaHaSegundos);
        QFETCH(int, fimHaSegundos);
        QFETCH(bool, apagada);

        GravadorDeTeste t;
        auto& g = *t.gravador;
        g.portal = portalA;
        // The prazo is read through a callable, so each row can supply its own value, including
        // none.
        g.prazoDeGuardaDias = [dias] { return dias; };
        // Subtracting the extra 60 s makes fim land exactly fimHaSegundos before agora.
        auto dados = dadosCom(t.agora.addSecs(-fimHaSegundos - 60), portalDaGravacao,
                              envio(EnvioDaGravacao::Codigo(codigo),
                                    enviadaHaSegundos < 0 ? std::nullopt
                                                          : std::optional(t.agora.addSecs(-enviadaHaSegundos))));
        guardar(t, dados);
        // Newer, same portal and no envio, so no row can expire it; it is expected first in the
        // list in both outcomes because its inicio is the most recent.
        const auto outra = guardar(t, dadosCom(t.agora.addSecs(-100), portalA)); // fica sempre
        // Expiry is applied during recarregar, not when the files are written.
        g.recarregar();

        const Guarda guarda(t.pasta);
        // Both the audio and the record file must go together with the list entry.
        QCOMPARE(QFile::exists(guarda.audio(dados.id)), !apagada);
        QCOMPARE(QFile::exists(guarda.dados(dados.id)), !apagada);
        QCOMPARE(g.gravacoes().size(), apagada ? 1 : 2);
        QCOMPARE(g.gravacoes().first().dados.id, outra.id);
    }

    void semChaveAListaFicaVazia() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        guardar(t, dadosCom(t.agora.addSecs(-100), std::nullopt));
        g.recarregar();
        QCOMPARE(g.gravacoes().size(), 1);
        // A key provider that throws semChave makes recarregar drop every entry, though nothing on
        // disk is touched.
        t.provedorDeChave = []() -> Cofre { throw Alerta::semChave(); };
        g.recarregar();
        QVERIFY(g.gravacoes().isEmpty());
        // Os arquivos ficam.
        QCOMPARE(QDir(t.pasta).entryList(QDir::Files).size(), 2);
    }

    // Uma gravação interrompida (registro sem fim) é reparada e listada; a que
    // está em andamento fica de fora.
    void atualizarReparaMenosAEmAndamento() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        // Resetting fim reproduces a crash: a record that was never finished.
        auto interrompida = dadosCom(t.agora.addSecs(-600), std::nullopt);
        interrompida.fim.reset();
        guardar(t, interrompida);
        // Starting a recording gives an id that recarregar must skip while it is still in
        // progress.
        QCoro::waitFor(g.gravar());
        g.recarregar();
        QCOMPARE(g.gravacoes().size(), 1);
        QCOMPARE(g.gravacoes().first().dados.id, interrompida.id);
        // Repair gives the interrupted recording a fim before listing it.
        QVERIFY(g.gravacoes().first().dados.fim);
        // A em andamento continua sem fim no disco.
        const auto emAndamento = Guarda(t.pasta).ler(*g.idAtual(), t.cofre);
        QVERIFY(emAndamento && !emAndamento->fim);
        // Closes the in-progress recording and waits for its queued work before the test ends.
        g.descartar();
        QCoro::waitFor(g.guardado());
    }

    void registrarEnvio() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        const auto dados = guardar(t, dadosCom(t.agora.addSecs(-100), std::nullopt));
        g.recarregar();
        // A recording with no envio counts as awaiting upload.
        QCOMPARE(g.aguardandoEnvio(), 1);

        QVERIFY(QCoro::waitFor(g.registrarEnvio(envio(EnvioDaGravacao::Codigo::enviada), dados.id)));
        const auto lido = Guarda(t.pasta).ler(dados.id, t.cofre);
        QVERIFY(lido && lido->envio);
        QCOMPARE(lido->envio->situacao, EnvioDaGravacao::Codigo::enviada);
        // The envio was built without enviadaEm, so the stored time is t.agora, the gravador's
        // clock.
        QCOMPARE(lido->envio->enviadaEm, std::optional(t.agora)); // a hora do gravador
        QCOMPARE(g.gravacoes().first().dados.envio, lido->envio);
        QCOMPARE(g.aguardandoEnvio(), 0);

        // Data dada fica como veio.
        const QDateTime antes = t.agora.addDays(-1);
        QVERIFY(QCoro::waitFor(g.registrarEnvio(envio(EnvioDaGravacao::Codigo::enviada, antes), dados.id)));
        QCOMPARE(Guarda(t.pasta).ler(dados.id, t.cofre)->envio->enviadaEm, std::optional(antes));

        // O disco cheio: a escrita falha, a resposta é false e o disco e a lista seguem com o de antes.
        {
            // Writes fail only while this object is alive; the block ends it before the checks
            // below.
            DiscoCheio cheio;
            QVERIFY(!QCoro::waitFor(g.registrarEnvio(envio(EnvioDaGravacao::Codigo::falhou), dados.id)));
        }
        QCOMPARE(Guarda(t.pasta).ler(dados.id, t.cofre)->envio->situacao, EnvioDaGravacao::Codigo::enviada);
        QCOMPARE(g.gravacoes().first().dados.envio->situacao, EnvioDaGravacao::Codigo::enviada);

        // Falhas respondem false e não mexem em nada.
        QVERIFY(!QCoro::waitFor(g.registrarEnvio(envio(EnvioDaGravacao::Codigo::falhou), QUuid::createUuid())));
        t.provedorDeChave = []() -> Cofre { throw Alerta::semChave(); };
        // A key failure here answers false without raising an alert, unlike the failed start in
        // the first file.
        QVERIFY(!QCoro::waitFor(g.registrarEnvio(envio(EnvioDaGravacao::Codigo::falhou), dados.id)));
        QVERIFY(!g.alerta());
        t.provedorDeChave = nullptr;
        QCOMPARE(Guarda(t.pasta).ler(dados.id, t.cofre)->envio->situacao, EnvioDaGravacao::Codigo::enviada);
    }

    // Only recordings with no envio or with aguardando, falhou or ausente take a new project;
    // enviando, enviada and apagada keep theirs.
    void mudarProjeto_data() {
        QTest::addColumn<int>("codigo"); // −1: sem envio
        QTest::addColumn<bool>("muda");
        QTest::newRow("sem envio") << -1 << true;
        QTest::newRow("aguardando") << int(EnvioDaGravacao::Codigo::aguardando) << true;
        QTest::newRow("falhou") << int(EnvioDaGravacao::Codigo::falhou) << true;
        QTest::newRow("ausente") << int(EnvioDaGravacao::Codigo::ausente) << true;
        QTest::newRow("enviando") << int(EnvioDaGravacao::Codigo::enviando) << false;
        QTest::newRow("enviada") << int(EnvioDaGravacao::Codigo::enviada) << false;
        QTest::newRow("apagada") << int(EnvioDaGravacao::Codigo::apagada) << false;
    }
    void mudarProjeto() {
        QFETCH(int, codigo);
        QFETCH(bool, muda);
        GravadorDeTeste t;
        auto& g = *t.gravador;
        const auto dados = guardar(
            t, dadosCom(t.agora.addSecs(-100), std::nullopt,
                        codigo < 0 ? std::nullopt : std::optional(envio(EnvioDaGravacao::Codigo(codigo)))));
        g.recarregar();
        const ProjetoDoApp projeto{QStringLiteral("k"), QStringLiteral("Nome")};
        // The change is checked both on disk and in the in-memory list, which must agree.
        g.mudarProjeto(projeto, dados.id);
        const auto lido = Guarda(t.pasta).ler(dados.id, t.cofre);
        QCOMPARE(lido->projeto, muda ? std::optional(projeto) : std::nullopt);
        QCOMPARE(g.gravacoes().first().dados.projeto, lido->projeto);
    }

    void mudarProjetoDaEmAndamento() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        const auto guardada = guardar(t, dadosCom(t.agora.addSecs(-100), std::nullopt));
        g.recarregar();
        // With nothing recording, an empty id has no target, so the stored recording stays without
        // a project.
        g.mudarProjeto(ProjetoDoApp{"x", "X"}, std::nullopt); // parado, sem id: nada
        QCOMPARE(Guarda(t.pasta).ler(guardada.id, t.cofre)->projeto, std::nullopt);

        QCoro::waitFor(g.gravar());
        const QUuid id = *g.idAtual();
        const ProjetoDoApp projeto{QStringLiteral("k"), QStringLiteral("Nome")};
        // While recording, an empty id means the current recording, and the record on disk is
        // updated at once.
        g.mudarProjeto(projeto, std::nullopt);
        QCOMPARE(g.projetoAtual(), std::optional(projeto));
        QCOMPARE(Guarda(t.pasta).ler(id, t.cofre)->projeto, std::optional(projeto));
        const ProjetoDoApp outro{QStringLiteral("o"), QStringLiteral("Outro")};
        // Naming the current id explicitly also works, and the last project set survives parar.
        g.mudarProjeto(outro, id);
        QCOMPARE(g.projetoAtual(), std::optional(outro));
        g.parar();
        QCoro::waitFor(g.guardado());
        QCOMPARE(g.gravacoes().first().dados.projeto, std::optional(outro));
        QCOMPARE(g.gravacoes().first().dados.id, id);
    }

    // Six recordings, portal A: awaiting are the one with no envio plus aguardando and falhou (3);
    // enviando, portal B and the one with no portal are excluded. With no portal set, only the
    // recording with no portal matches, giving 1.
    void aguardandoEnvioSoDestePortal() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        g.portal = portalA;
        guardar(t, dadosCom(t.agora.addSecs(-10), portalA));
        guardar(t, dadosCom(t.agora.addSecs(-20), portalA, envio(EnvioDaGravacao::Codigo::aguardando)));
        guardar(t, dadosCom(t.agora.addSecs(-30), portalA, envio(EnvioDaGravacao::Codigo::enviando)));
        guardar(t, dadosCom(t.agora.addSecs(-40), portalA, envio(EnvioDaGravacao::Codigo::falhou)));
        guardar(t, dadosCom(t.agora.addSecs(-50), portalB));
        guardar(t, dadosCom(t.agora.addSecs(-60), std::nullopt));
        g.recarregar();
        QCOMPARE(g.gravacoes().size(), 6);
        QCOMPARE(g.aguardandoEnvio(), 3);
        g.portal.reset();
        QCOMPARE(g.aguardandoEnvio(), 1);
    }

    void apagarUma() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        const auto a = guardar(t, dadosCom(t.agora.addSecs(-10), std::nullopt));
        const auto b = guardar(t, dadosCom(t.agora.addSecs(-20), std::nullopt));
        g.recarregar();
        QSignalSpy mudancas(&g, &Gravador::gravacoesMudou);
        // The first entry is a, the newest; apagar removes its files and emits gravacoesMudou
        // once.
        g.apagar(g.gravacoes().first());
        QCOMPARE(mudancas.count(), 1);
        QCOMPARE(g.gravacoes().size(), 1);
        QCOMPARE(g.gravacoes().first().dados.id, b.id);
        QVERIFY(!QFile::exists(Guarda(t.pasta).audio(a.id)));
        // Reloading an unchanged folder must not emit another gravacoesMudou.
        g.recarregar(); // nada mudou: nenhum aviso
        QCOMPARE(mudancas.count(), 1);
    }

    void abrirSemAudio() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        auto dados = dadosCom(t.agora.addSecs(-10), std::nullopt);
        const Guarda guarda(t.pasta);
        guarda.salvar(dados, t.cofre);
        // Closing without appending leaves an audio file with no audio blocks.
        guarda.escrita(dados.id, t.cofre)->fechar(); // só o cabeçalho
        g.recarregar();
        QCOMPARE(g.gravacoes().size(), 1);
        try {
            // abrir must throw Falha for such a recording instead of returning empty audio.
            g.abrir(g.gravacoes().first());
            QFAIL("abriu uma gravação sem áudio");
        } catch (const Falha& f) {
            QCOMPARE(f.descricao(), QStringLiteral("Esta gravação não tem áudio."));
        }
    }
};

// Builds a main with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TesteGravadorLista)
#include "teste_gravador_lista.moc"

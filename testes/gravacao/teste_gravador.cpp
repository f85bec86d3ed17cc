// O gravador de ponta a ponta com fontes falsas e misturador, escritor e
// guarda reais: início, parada, descarte, alertas das fontes, relógio.

#include "DecodificarAudio.h"
#include "GravadorDeTeste.h"
#include "guarda/FalhaDeGravacao.h"
#include "tarefas/FilaSerial.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <future>

namespace {

// Espera até as duas fontes entregarem `segundos` de áudio.
bool esperarAudio(GravadorDeTeste& t, double segundos) {
    const long quadros = static_cast<long>(segundos * 48000);
    return QTest::qWaitFor(
        [&] {
            return t.microfone && t.computador && t.microfone->quadrosEntregues() >= quadros &&
                   t.computador->quadrosEntregues() >= quadros;
        },
        10'000);
}

QStringList arquivos(const QString& pasta) {
    return QDir(pasta).entryList(QDir::Files, QDir::Name);
}

QStringList arquivosDe(const QUuid& id) {
    const QString t = Guarda::textoDoId(id);
    return {t + ".audio", t + ".dados"};
}

} // namespace

class TesteGravador : public QObject {
    Q_OBJECT

private slots:
    void gravaEAbreM4aDeDoisCanais() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        int guardadas = 0;
        g.aoGuardar = [&guardadas] { ++guardadas; };
        QCOMPARE(g.situacao(), QStringLiteral("Pronto"));
        QCOMPARE(g.acaoPrincipal(), QStringLiteral("Iniciar gravação"));

        QCoro::waitFor(g.gravar(QStringLiteral("Zoom")));
        // Desde o pedido, ou um pouco depois: o inicio é a primeira amostra captada, e numa máquina
        // ocupada o primeiro bloco das fontes falsas pode chegar depois da duração dele.
        QVERIFY(g.estado().desde && *g.estado().desde >= t.agora && *g.estado().desde <= t.agora.addSecs(2));
        QVERIFY(g.gravando());
        QVERIFY(g.podeDescartar());
        QCOMPARE(g.acaoPrincipal(), QStringLiteral("Parar"));
        QVERIFY(!g.alerta());
        QVERIFY(g.ponteiro().isActive());
        // O registro existe desde o começo, sem fim, e não é listado.
        const QUuid id = *g.idAtual();
        QCOMPARE(arquivos(t.pasta), arquivosDe(id));
        QVERIFY(g.gravacoes().isEmpty());

        QVERIFY(esperarAudio(t, 3.0));
        t.agora = t.agora.addSecs(3);
        g.parar();
        QVERIFY(!g.gravando());
        QCoro::waitFor(g.guardado());

        QCOMPARE(guardadas, 1);
        QVERIFY(!g.alerta());
        QCOMPARE(g.gravacoes().size(), 1);
        const Gravacao gravacao = g.gravacoes().first();
        QCOMPARE(gravacao.dados.id, id);
        QCOMPARE(gravacao.dados.app, std::optional<QString>(QStringLiteral("Zoom")));
        QCOMPARE(gravacao.dados.fim, std::optional<QDateTime>(t.agora));
        QCOMPARE(gravacao.dados.origem, QStringLiteral("mac"));

        const auto audio = decodificarAudio(g.abrir(gravacao));
        QVERIFY2(audio.erro.isEmpty(), qPrintable(audio.erro));
        QCOMPARE(audio.codec, QStringLiteral("aac"));
        QCOMPARE(audio.taxa, 16000);
        QCOMPARE(audio.canais, 2);
        QVERIFY2(audio.duracao >= 2.5, qPrintable(QString::number(audio.duracao)));
        QVERIFY(std::abs(frequenciaDominante(audio.amostras[0], audio.taxa) - 440) < 10);
        QVERIFY(std::abs(frequenciaDominante(audio.amostras[1], audio.taxa) - 1000) < 10);
    }

    // O app que para e sai na mesma volta do laço (o "Fechar o app" de antes, um quit sem
    // tarefas): o passo de guardar já está na fila, e o registro e o áudio chegam ao disco
    // sem que o laço rode de novo.
    void pararGuardaSemOutraVoltaDoLaco() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        QCoro::waitFor(g.gravar());
        const QUuid id = *g.idAtual();
        QVERIFY(esperarAudio(t, 2.0));
        t.agora = t.agora.addSecs(2);
        g.parar();
        QVERIFY(FilaSerial::daGuarda().esperarVazia(std::chrono::seconds(10)));
        const auto lido = Guarda(t.pasta).ler(id, t.cofre);
        QVERIFY(lido && lido->fim);
        QCOMPARE(*lido->fim, t.agora);
        const auto audio = decodificarAudio(Guarda(t.pasta).abrir(id, t.cofre));
        QVERIFY2(audio.erro.isEmpty(), qPrintable(audio.erro));
        QVERIFY2(audio.duracao >= 1.9, qPrintable(QString::number(audio.duracao)));
        QCoro::waitFor(g.guardado());
        QCOMPARE(g.gravacoes().size(), 1);
    }

    void segundoInicioDuranteAPerguntaNaoFazNada() {
        GravadorDeTeste t;
        t.perguntar = true;
        auto& g = *t.gravador;
        auto primeiro = g.gravar();
        QVERIFY(g.partindo());
        const auto pergunta = t.pergunta;
        QVERIFY(pergunta);
        auto segundo = g.gravar(QStringLiteral("Teams"));
        QVERIFY(segundo.isReady());
        QCOMPARE(t.pergunta, pergunta); // nenhuma pergunta nova
        t.responder(true);
        QCoro::waitFor(primeiro);
        QVERIFY(g.gravando());
        QVERIFY(!g.partindo());
        QCOMPARE(g.projetoAtual(), std::optional<ProjetoDoApp>());
        g.descartar();
        QCoro::waitFor(g.guardado());
    }

    // A chave ainda vem do chaveiro quando a reunião começa: as fontes já correm, nada vai ao
    // disco antes da chave, e a gravação começa sem alerta e guarda o áudio desde a partida.
    void chaveACaminhoEsperaComOSomCorrendo_data() {
        QTest::addColumn<bool>("chaveChega");
        QTest::newRow("chega") << true;
        QTest::newRow("não vem") << false;
    }
    void chaveACaminhoEsperaComOSomCorrendo() {
        QFETCH(bool, chaveChega);
        GravadorDeTeste t;
        auto& g = *t.gravador;
        bool temChave = false;
        t.provedorDeChave = [&]() -> Cofre {
            if (!temChave)
                throw Alerta::semChave();
            return t.cofre;
        };
        auto leitura = std::make_shared<QPromise<void>>();
        leitura->start();
        int esperas = 0;
        g.esperarChave = [leitura, &esperas]() -> QCoro::Task<> {
            ++esperas;
            auto futuro = leitura->future();
            co_await qCoro(futuro).waitForFinished();
        };
        QSignalSpy alertas(&g, &Gravador::alertaMudou);

        auto inicio = g.gravar(QStringLiteral("Zoom"));
        QVERIFY(QTest::qWaitFor([&] { return t.microfone && t.microfone->blocosEntregues() >= 5; }, 5000));
        QVERIFY(t.computador && t.computador->iniciada());
        QVERIFY(g.partindo());
        QVERIFY(!g.gravando());
        QCOMPARE(alertas.count(), 0);
        QCOMPARE(esperas, 1);
        QVERIFY(arquivos(t.pasta).isEmpty());
        const long antesDaChave = t.microfone->quadrosEntregues();

        temChave = chaveChega;
        leitura->finish();
        QCoro::waitFor(inicio);
        QVERIFY(!g.partindo());
        if (!chaveChega) {
            QCOMPARE(g.alerta(), std::optional(Alerta::semChave()));
            QVERIFY(!g.gravando());
            QVERIFY(!t.microfone->rodando());
            FilaSerial::daGuarda().sincrono([] {});
            QVERIFY(arquivos(t.pasta).isEmpty());
            return;
        }
        QVERIFY(g.gravando());
        QVERIFY(!g.alerta());
        QCOMPARE(alertas.count(), 0);
        // Um segundo a mais depois da chave, conte o que as fontes deram antes dela (numa máquina
        // ocupada, mais que os cinco blocos esperados).
        QVERIFY(esperarAudio(t, static_cast<double>(antesDaChave) / 48000.0 + 1.0));
        g.parar();
        QCoro::waitFor(g.guardado());
        QCOMPARE(g.gravacoes().size(), 1);
        const auto audio = decodificarAudio(g.abrir(g.gravacoes().first()));
        QVERIFY2(audio.erro.isEmpty(), qPrintable(audio.erro));
        // O que as fontes deram antes da chave está no arquivo, antes do resto.
        const double segundos = audio.duracao;
        const double entregues = static_cast<double>(t.microfone->quadrosEntregues()) / 48000.0;
        QVERIFY2(segundos > static_cast<double>(antesDaChave) / 48000.0 + 0.5,
                 qPrintable(QStringLiteral("%1 s decodificados").arg(segundos)));
        QVERIFY2(std::abs(segundos - entregues) < 0.3,
                 qPrintable(QStringLiteral("%1 s decodificados, %2 s entregues").arg(segundos).arg(entregues)));
    }

    // O codificador abre fora da thread principal, com as fontes já correndo (abrir o primeiro
    // carrega o FFmpeg do disco): o que elas entregam antes de ele ficar pronto espera e chega
    // ao arquivo.
    void codificadorAbreComOSomCorrendo() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        auto soltar = std::make_shared<std::promise<void>>();
        std::shared_future<void> solto = soltar->get_future().share();
        auto chamada = std::make_shared<std::atomic<int>>(0);  // 1: na thread principal, 2: fora
        const auto criar = g.criarEscritor;
        g.criarEscritor = [criar, solto, chamada, principal = QThread::currentThread()](
                              int canais, std::function<bool(const QByteArray&)> entregar) {
            chamada->store(QThread::currentThread() == principal ? 1 : 2);
            solto.wait_for(std::chrono::seconds(5));
            return criar(canais, std::move(entregar));
        };

        auto inicio = g.gravar(QStringLiteral("Zoom"));
        QVERIFY(QTest::qWaitFor([&] { return chamada->load() != 0; }, 5000));
        QCOMPARE(chamada->load(), 2);
        QVERIFY(QTest::qWaitFor(
            [&] { return t.microfone && t.microfone->blocosEntregues() >= 5 && t.computador
                         && t.computador->blocosEntregues() >= 5; },
            5000));
        QVERIFY(g.partindo());
        QVERIFY(!g.gravando());
        const long antesDoCodificador = t.microfone->quadrosEntregues();

        soltar->set_value();
        QCoro::waitFor(inicio);
        QVERIFY(g.gravando());
        QVERIFY(!g.alerta());
        QVERIFY(esperarAudio(t, static_cast<double>(antesDoCodificador) / 48000.0 + 1.0));
        g.parar();
        QCoro::waitFor(g.guardado());
        const auto audio = decodificarAudio(g.abrir(g.gravacoes().first()));
        QVERIFY2(audio.erro.isEmpty(), qPrintable(audio.erro));
        const double entregues = static_cast<double>(t.microfone->quadrosEntregues()) / 48000.0;
        QVERIFY2(std::abs(audio.duracao - entregues) < 0.3,
                 qPrintable(QStringLiteral("%1 s decodificados, %2 s entregues").arg(audio.duracao).arg(entregues)));
    }

    void permissaoDadaDepoisQueAContaSaiu() {
        GravadorDeTeste t;
        t.perguntar = true;
        auto& g = *t.gravador;
        QSignalSpy alertas(&g, &Gravador::alertaMudou);
        auto inicio = g.gravar();
        t.conectado = false;
        t.responder(true);
        QCoro::waitFor(inicio);
        QVERIFY(!g.gravando());
        QVERIFY(!g.partindo());
        QVERIFY(!g.alerta());
        QCOMPARE(alertas.count(), 0);
        // As fontes partem antes da pergunta e param sem deixar nada.
        QVERIFY(!t.microfone || !t.microfone->rodando());
        QVERIFY(arquivos(t.pasta).isEmpty());
    }

    void permissaoRecusadaENaoAutorizado() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        t.conectado = false;
        QCoro::waitFor(g.gravar());
        QVERIFY(!g.gravando());
        QVERIFY(!g.alerta());

        t.conectado = true;
        t.permitir = false;
        QCoro::waitFor(g.gravar());
        QVERIFY(!g.gravando());
        QVERIFY(!g.partindo());
        QCOMPARE(g.alerta(), std::optional(Alerta::semMicrofone()));
        QVERIFY(!t.microfone->rodando());
        QVERIFY(!t.computador->rodando());
        QVERIFY(arquivos(t.pasta).isEmpty());
    }

    void duasParadasRapidasGuardadasEmOrdem() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        QList<QList<QUuid>> vistas;
        g.aoGuardar = [&] {
            QList<QUuid> ids;
            for (const auto& gr : g.gravacoes()) {
                ids << gr.dados.id;
            }
            vistas << ids;
        };
        QCoro::waitFor(g.gravar());
        const QUuid a = *g.idAtual();
        QVERIFY(esperarAudio(t, 1.0));
        g.parar();
        const auto tarefaDeA = g.guardando();
        g.parar(); // a segunda não faz nada
        QVERIFY(g.guardando() == tarefaDeA);

        t.agora = t.agora.addSecs(10);
        QCoro::waitFor(g.gravar());
        const QUuid b = *g.idAtual();
        QVERIFY(esperarAudio(t, 1.0));
        g.parar();
        QCoro::waitFor(g.guardado());
        QCOMPARE(vistas, (QList<QList<QUuid>>{{a}, {b, a}}));
    }

    void apagarTodasDuranteUmaGravacao() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        QCoro::waitFor(g.gravar());
        const QUuid antiga = *g.idAtual();
        g.parar();
        QCoro::waitFor(g.guardado());
        QCOMPARE(g.gravacoes().size(), 1);

        t.agora = t.agora.addSecs(60);
        QCoro::waitFor(g.gravar());
        const QUuid nova = *g.idAtual();
        QVERIFY(esperarAudio(t, 1.0));
        g.apagarTodas();
        QVERIFY(!g.gravando());
        QVERIFY(g.gravacoes().isEmpty());
        QCoro::waitFor(g.guardado());
        QCOMPARE(g.gravacoes().size(), 1);
        QCOMPARE(g.gravacoes().first().dados.id, nova);
        QCOMPARE(arquivos(t.pasta), arquivosDe(nova));
        Q_UNUSED(antiga);
    }

    // Parada logo no começo, atualização antes de ela ser guardada: o reparo
    // não toca na gravação que espera a vez, e ela é listada inteira.
    void atualizarAntesDeGuardarNaoPerdeAGravacao() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        QCoro::waitFor(g.gravar());
        const QUuid id = *g.idAtual();
        g.parar();
        g.recarregar();
        QVERIFY(g.gravacoes().isEmpty());
        QCoro::waitFor(g.guardado());
        QCOMPARE(g.gravacoes().size(), 1);
        QCOMPARE(g.gravacoes().first().dados.id, id);
        QCOMPARE(g.gravacoes().first().dados.fim, std::optional(t.agora));
    }

    void descartarNaoMexeNaListaNemNoEnvio() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        int guardadas = 0;
        g.aoGuardar = [&guardadas] { ++guardadas; };
        QCoro::waitFor(g.gravar());
        g.parar();
        QCoro::waitFor(g.guardado());
        QCOMPARE(guardadas, 1);
        const auto lista = g.gravacoes();
        const auto arquivosAntes = arquivos(t.pasta);

        t.configMicrofone.disponivel = false; // um alerta que o descarte limpa
        QCoro::waitFor(g.gravar());
        QCOMPARE(g.alerta(), std::optional(Alerta::gravandoSemMicrofone()));
        QSignalSpy mudancas(&g, &Gravador::gravacoesMudou);
        g.descartar();
        QVERIFY(!g.gravando());
        QVERIFY(!g.alerta());
        QCoro::waitFor(g.guardado());
        QCOMPARE(g.gravacoes(), lista);
        QCOMPARE(mudancas.count(), 0);
        QCOMPARE(guardadas, 1);
        QCOMPARE(arquivos(t.pasta), arquivosAntes);
        g.descartar(); // parado: nada
    }

    // Microfone some e volta; computador some enquanto o alerta do microfone
    // está de pé e não toma o lugar dele.
    void alertasDasFontes() {
        GravadorDeTeste t;
        t.configMicrofone.disponivel = false;
        auto& g = *t.gravador;
        QCoro::waitFor(g.gravar());
        QCOMPARE(g.alerta(), std::optional(Alerta::gravandoSemMicrofone())); // conferência do início

        t.computador->mudarDisponivel(false);
        QTest::qWait(80);
        QCOMPARE(g.alerta(), std::optional(Alerta::gravandoSemMicrofone()));

        t.microfone->mudarDisponivel(true);
        QTRY_COMPARE(g.alerta(), std::optional(Alerta::semSomDoComputador()));

        t.computador->mudarDisponivel(true);
        QTRY_VERIFY(!g.alerta());

        t.microfone->mudarDisponivel(false);
        QTRY_COMPARE(g.alerta(), std::optional(Alerta::gravandoSemMicrofone()));
        g.parar();
        QCoro::waitFor(g.guardado());
        // Guardada com som do computador: o alerta some.
        QVERIFY(!g.alerta());
        QCOMPARE(g.gravacoes().size(), 1);
    }

    void computadorEmSilencioDepoisDeGuardar() {
        GravadorDeTeste t;
        t.configComputador.frequencia = 0;
        auto& g = *t.gravador;
        QCoro::waitFor(g.gravar());
        QVERIFY(esperarAudio(t, 1.0));
        g.parar();
        QCoro::waitFor(g.guardado());
        QCOMPARE(g.alerta(), std::optional(Alerta::computadorEmSilencio()));
        QCOMPARE(g.gravacoes().size(), 1);
    }

    // Um alerta `falha` chega durante uma gravação (o registro final da
    // anterior não pôde ser salvo), sobrevive à conferência das fontes e é
    // limpo pelo próximo início bom.
    void falhaSobreviveAConferenciaELimpaNoProximoInicio() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        int guardadas = 0;
        g.aoGuardar = [&guardadas] { ++guardadas; };
        QCoro::waitFor(g.gravar());
        const QUuid a = *g.idAtual();
        // ID.dados vira uma pasta cheia: a troca atômica do registro falha.
        const QString dados = t.pasta + "/" + Guarda::textoDoId(a) + ".dados";
        QVERIFY(QFile::remove(dados));
        QVERIFY(QDir().mkpath(dados + "/ocupado"));
        g.parar();
        QCoro::waitFor(g.gravar()); // a permissão responde na hora: começa antes da conclusão
        QVERIFY(g.gravando());
        QTRY_VERIFY(g.alerta() && g.alerta()->caso() == Alerta::Caso::falha);
        const Alerta falha = *g.alerta();
        QVERIFY(!falha.texto().isEmpty());
        QCOMPARE(guardadas, 0); // sem registro final, nada para enviar

        t.microfone->mudarDisponivel(false);
        QTest::qWait(80);
        t.microfone->mudarDisponivel(true);
        QTest::qWait(80);
        QCOMPARE(g.alerta(), std::optional(falha));

        g.descartar();
        QCoro::waitFor(g.guardado());
        QVERIFY(QDir(dados).removeRecursively());
        mudarParaFalha(g, falha);
        QCoro::waitFor(g.gravar());
        QVERIFY(g.gravando());
        QVERIFY(!g.alerta());
        g.descartar();
        QCoro::waitFor(g.guardado());
    }

    void relogioEstadoESituacao() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        QCoro::waitFor(g.gravar());
        QCOMPARE(g.situacao(), QStringLiteral("Gravando · 00:00"));
        QSignalSpy agora(&g, &Gravador::agoraMudou);
        QSignalSpy situacao(&g, &Gravador::situacaoMudou);
        QTest::qWait(100); // cinco voltas do relógio sem a hora mudar
        QCOMPARE(agora.count(), 0);
        QCOMPARE(situacao.count(), 0);
        t.agora = t.agora.addSecs(3599);
        QTRY_COMPARE(agora.count(), 1);
        QCOMPARE(g.agora(), t.agora);
        QCOMPARE(g.situacao(), QStringLiteral("Gravando · 59:59"));
        QCOMPARE(situacao.count(), 1);
        t.agora = t.agora.addSecs(1);
        QTRY_COMPARE(g.situacao(), QStringLiteral("Gravando · 1:00:00"));
        g.parar();
        QCOMPARE(g.situacao(), QStringLiteral("Pronto"));
        // O relógio parou junto.
        QCoro::waitFor(g.guardado());
        QVERIFY(!g.ponteiro().isActive());
    }

    void tempo_data() {
        QTest::addColumn<double>("segundos");
        QTest::addColumn<QString>("texto");
        QTest::newRow("zero") << 0.0 << "00:00";
        QTest::newRow("59,9 s") << 59.9 << "00:59";
        QTest::newRow("3 599 s") << 3599.0 << "59:59";
        QTest::newRow("3 600 s") << 3600.0 << "1:00:00";
        QTest::newRow("3 600,99 s") << 3600.99 << "1:00:00";
        QTest::newRow("10 h 2 min 3 s") << 36123.0 << "10:02:03";
    }
    void tempo() {
        QFETCH(double, segundos);
        QFETCH(QString, texto);
        QCOMPARE(Gravador::tempo(segundos), texto);
    }

    void pararAntesDeSairGuardaNaHora() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        int guardadas = 0;
        g.aoGuardar = [&guardadas] { ++guardadas; };
        QCoro::waitFor(g.gravar());
        QVERIFY(esperarAudio(t, 1.0));
        g.pararAntesDeSair();
        // Sem voltar ao laço de eventos: já está guardada e listada.
        QVERIFY(!g.gravando());
        QCOMPARE(guardadas, 1);
        QCOMPARE(g.gravacoes().size(), 1);
        QVERIFY(g.gravacoes().first().dados.fim);
        g.pararAntesDeSair(); // parado: nada
        QCOMPARE(guardadas, 1);
    }

    void terminadaEsperaParadaEGuarda() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        QCoro::waitFor(g.gravar());
        bool terminou = false;
        auto espera = [](Gravador& gr, bool& fim) -> QCoro::Task<> {
            co_await gr.terminada();
            fim = true;
        };
        auto tarefa = espera(g, terminou);
        QTest::qWait(50);
        QVERIFY(!terminou);
        g.parar();
        QCoro::waitFor(tarefa);
        QVERIFY(terminou);
        QCOMPARE(g.gravacoes().size(), 1);
        QVERIFY(g.guardando()->terminou());
        GravacaoEmCurso& emCurso = g;
        QVERIFY(!emCurso.gravando());
        QCoro::waitFor(emCurso.terminada()); // parado e guardado: volta já
    }

    void projetoDaNovaEPortal() {
        GravadorDeTeste t;
        auto& g = *t.gravador;
        const ProjetoDoApp projeto{QStringLiteral("p1"), QStringLiteral("Projeto 1")};
        g.projetoDaNova = [projeto] { return std::optional(projeto); };
        g.portal = QUrl(QStringLiteral("https://portal.exemplo/"));
        QCoro::waitFor(g.gravar());
        QCOMPARE(g.projetoAtual(), std::optional(projeto));
        g.parar();
        QCoro::waitFor(g.guardado());
        QCOMPARE(g.gravacoes().first().dados.projeto, std::optional(projeto));
        QCOMPARE(g.gravacoes().first().dados.portal, g.portal);
        QCOMPARE(g.aguardandoEnvio(), 1);
    }

private:
    // Deixa o gravador com o alerta `falha` dado, parado (início que falha).
    static void mudarParaFalha(Gravador& g, const Alerta& falha) {
        auto anterior = g.criarEscritor;
        g.criarEscritor = [falha](int, std::function<bool(const QByteArray&)>) -> std::unique_ptr<Escritor> {
            throw Falha(falha.texto());
        };
        QCoro::waitFor(g.gravar());
        g.criarEscritor = anterior;
        QCOMPARE(g.alerta(), std::optional(falha));
        QVERIFY(!g.gravando());
    }
};

QTEST_GUILESS_MAIN(TesteGravador)
#include "teste_gravador.moc"

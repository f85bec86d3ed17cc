// A fila de envio com um ServicoDeEnvio falso, uma Conta de verdade sobre um
// serviço de tokens falso, o gravador e a guarda reais numa pasta temporária, e
// uma espera injetada que anota as pausas.
#include "ContaDeTeste.h"
#include "DiscoCheio.h"
#include "GravadorDeTeste.h"
#include "envio/Enviador.h"
#include "guarda/FalhaDeGravacao.h"

#include <QCoro/QCoroTask>
#include <QtTest>

#include <deque>
#include <stdexcept>

using namespace std::chrono_literals;
using Codigo = EnvioDaGravacao::Codigo;

namespace {

// The Enviador is built for this portal only. Recordings tagged with outroPortal, or with no
// portal, must never be sent or consulted.
const QUrl portal(QStringLiteral("https://portal.exemplo:8443/base/"));
const QUrl outroPortal(QStringLiteral("https://outro.exemplo/"));
// Every test offsets its recordings from this fixed UTC start, and the queue sends earlier starts
// first.
const QDateTime base(QDate(2025, 3, 14), QTime(9, 0, 0), Qt::UTC);

// O Portal falso: responde a fila de respostas dada (ou recebida) e anota cada envio.
class ServicoDeEnvioFalso : public ServicoDeEnvio {
public:
    // One entry per call to enviar, keeping exactly what the Enviador passed, so tests can compare
    // audio bytes and the access token.
    struct Envio {
        GravacaoParaEnviar gravacao;
        QByteArray audio;
        QString acesso;
    };
    using Resposta = std::function<RespostaDoEnvio()>;  // pode lançar

    // Records the call first, then pops the next scripted response. With the queue empty it
    // answers Recebida, so every recording beyond the scripted ones is accepted. Calling r()
    // inside the coroutine lets a scripted response throw into the Enviador as a failed call.
    QCoro::Task<RespostaDoEnvio> enviar(GravacaoParaEnviar gravacao, QByteArray audio, QString acesso) override {
        enviados.append({gravacao, audio, acesso});
        Resposta r = respostas.empty() ? Resposta([] { return RespostaDoEnvio(resposta::Recebida{}); })
                                       : respostas.front();
        if (!respostas.empty())
            respostas.pop_front();
        co_return r();
    }
    // The id is recorded before the possible throw, so a failing consultation still shows in
    // consultados. An id missing from presencas counts as esta.
    QCoro::Task<PresencaNoPortal> consultar(QUuid id, QString) override {
        consultados.append(id);
        if (falharConsultaEm && *falharConsultaEm == id)
            throw FalhaDeConta::semConexao();
        co_return presencas.value(id, PresencaNoPortal::esta);
    }

    // Wraps a fixed response in a closure so it sits in the same queue as the throwing ones.
    void responder(RespostaDoEnvio r) {
        respostas.push_back([r] { return r; });
    }

    std::deque<Resposta> respostas;
    QList<Envio> enviados;
    QHash<QUuid, PresencaNoPortal> presencas;
    QList<QUuid> consultados;
    std::optional<QUuid> falharConsultaEm;
};

RespostaDoEnvio tenteDepois() {
    return resposta::TenteDepois{};
}

}  // namespace

// init gives each test a fresh recorder, a connected account, a fake service and an Enviador.
// cleanup resets the Enviador first, then the account and recorder that were passed to its
// constructor.
class TesteEnviador : public QObject {
    Q_OBJECT

    std::unique_ptr<GravadorDeTeste> teste;
    std::unique_ptr<ContaDeTeste> conta;
    std::shared_ptr<ServicoDeEnvioFalso> servico;
    std::unique_ptr<Enviador> enviador;
    QList<std::chrono::milliseconds> esperas;
    int bloquearNaEspera = 0;  // número (de 1) da espera que só termina cancelada; 0: nenhuma
    // True only while the blocked pause is sleeping, so a test can poll it to know the queue is
    // paused.
    bool esperando = false;
    // Each aoConcluir call in order, with the text it passed: nullopt for Recebida, the refusal
    // reason for Recusada.
    QList<std::pair<QUuid, std::optional<QString>>> concluidas;

    Gravador& gravador() { return *teste->gravador; }

    // Uma gravação terminada, com áudio de dois blocos, e a lista relida.
    QUuid criar(QDateTime inicio, std::optional<QUrl> dePortal = portal, std::optional<EnvioDaGravacao> envio = {},
                std::optional<ProjetoDoApp> projeto = {}) {
        // Each recording lasts ten minutes, so one started at base+60 s has fim base+660 s, as the
        // send check expects.
        DadosDaGravacao d;
        d.id = QUuid::createUuid();
        d.inicio = inicio;
        d.fim = inicio.addSecs(600);
        d.envio = std::move(envio);
        d.projeto = std::move(projeto);
        d.portal = std::move(dePortal);
        // A separate Guarda over the same folder writes the metadata and audio with the test's
        // Cofre. Then atualizar rereads the list so gravacao(id) can find the new recording.
        const Guarda guarda(teste->pasta);
        guarda.salvar(d, teste->cofre);
        auto escrita = guarda.escrita(d.id, teste->cofre);
        // The two blocks embed the id and the start time, so each recording's audio differs and a
        // mix-up shows in a byte comparison.
        escrita->acrescentar("ftyp-" + d.id.toByteArray());
        escrita->acrescentar("moof-" + inicio.toString(Qt::ISODate).toUtf8());
        escrita->fechar();
        gravador().atualizar();
        return d.id;
    }
    // Precondition: the id must be in the recorder's list, because gravacao(id) is dereferenced.
    // The same holds for envioDe.
    QByteArray audioDe(const QUuid& id) {
        return gravador().abrir(*gravacao(id));
    }
    std::optional<Gravacao> gravacao(const QUuid& id) {
        for (const Gravacao& g : gravador().gravacoes())
            if (g.id() == id)
                return g;
        return std::nullopt;
    }
    std::optional<EnvioDaGravacao> envioDe(const QUuid& id) { return gravacao(id)->dados.envio; }
    // Gives just the situacao code, or nullopt when the recording has no send record yet.
    std::optional<Codigo> codigoDe(const QUuid& id) {
        const auto e = envioDe(id);
        return e ? std::optional(e->situacao) : std::nullopt;
    }

    void montarEnviador() {
        // The injected wait replaces real sleeping. It records each requested pause and returns at
        // once, except the pause numbered bloquearNaEspera. That one sleeps an hour on the
        // Cancelamento, so it effectively ends only when the Enviador cancels it.
        enviador = std::make_unique<Enviador>(
            gravador(), *conta->conta, servico,
            [this](std::chrono::milliseconds d, Cancelamento c) -> QCoro::Task<> {
                esperas.append(d);
                if (esperas.size() == bloquearNaEspera) {
                    esperando = true;
                    auto sono = c.dormir(1h);
                    co_await sono;
                    esperando = false;
                }
            });
        // Records each completion in call order. Tests check the count and the first entry.
        enviador->aoConcluir = [this](const Gravacao& g, std::optional<QString> texto) {
            concluidas.append({g.id(), texto});
        };
    }

    // Dispara a fila e espera ela terminar.
    void rodar() {
        enviador->verificar();
        esperarFila();
    }
    void esperarFila() {
        // A pending action from tentarDeNovo or enviarDeNovo is awaited first. Then fila() is
        // awaited in a loop, since a finished run may leave a new queue task behind.
        if (const auto acao = enviador->acaoDaPessoa())
            QCoro::waitFor(acao->valor());
        while (const auto fila = enviador->fila())
            QCoro::waitFor(fila->valor());
    }
    // Gives the ids in send order as the service saw them. After an id-in-use retry this is the
    // new portal id, not the recording's own id.
    QList<QUuid> idsEnviados() const {
        QList<QUuid> ids;
        for (const auto& e : servico->enviados)
            ids.append(e.gravacao.id);
        return ids;
    }

private slots:
    void init() {
        // The recorder's portal is set to the same URL as the account before the Enviador is built
        // over both.
        teste = std::make_unique<GravadorDeTeste>();
        gravador().portal = portal;
        conta = std::make_unique<ContaDeTeste>(portal);
        // ContaDeTeste(portal) gives a connected account; the test aborts here if it does not.
        QVERIFY(conta->conta->conectada());
        servico = std::make_shared<ServicoDeEnvioFalso>();
        esperas.clear();
        bloquearNaEspera = 0;
        esperando = false;
        concluidas.clear();
        montarEnviador();
    }
    void cleanup() {
        enviador.reset();
        conta.reset();
        teste.reset();
    }

    void esperaDobraAteMeiaHora_data() {
        QTest::addColumn<int>("falhas");
        QTest::addColumn<int>("segundos");
        // The wait doubles from 30 s, starting at the second failure, and is capped at 1800 s. 0
        // and 1 both give 30, 6 gives 960, and 7 would give 1920 but is clamped to 1800. 100
        // checks that the cap still holds far beyond that.
        for (const auto& [n, s] : std::initializer_list<std::pair<int, int>>{
                 {0, 30}, {1, 30}, {2, 60}, {3, 120}, {4, 240}, {5, 480}, {6, 960}, {7, 1800}, {8, 1800}, {11, 1800},
                 {100, 1800}})
            QTest::addRow("%d", n) << n << s;
    }
    void esperaDobraAteMeiaHora() {
        QFETCH(int, falhas);
        QFETCH(int, segundos);
        QCOMPARE(Enviador::espera(falhas), std::chrono::seconds(segundos));
    }

    // A mais antiga primeiro; a de outro Portal (ou sem Portal) nunca sai nem é consultada.
    void maisAntigaPrimeiroESoDesteportal() {
        const ProjetoDoApp projeto{QStringLiteral("p-7"), QStringLiteral("Vendas")};
        // Creation order differs from start order. deOutro and semPortal start earliest but are
        // not eligible, so the expected order is antiga (base+60) then nova (base+3600).
        const QUuid nova = criar(base.addSecs(3600), portal, {}, projeto);
        // antiga already has an aguardando record; nova has none at all. Both go out.
        const QUuid antiga = criar(base.addSecs(60), portal, EnvioDaGravacao{Codigo::aguardando, {}, {}, {}});
        const QUuid deOutro = criar(base, outroPortal);
        const QUuid semPortal = criar(base.addSecs(-60), std::nullopt);
        const QByteArray audioDaAntiga = audioDe(antiga);
        rodar();

        QCOMPARE(idsEnviados(), (QList<QUuid>{antiga, nova}));
        QCOMPARE(servico->enviados[0].audio, audioDaAntiga);
        QCOMPARE(servico->enviados[0].gravacao.origem, QStringLiteral("mac"));
        QCOMPARE(servico->enviados[0].gravacao.inicio, base.addSecs(60));
        QCOMPARE(servico->enviados[0].gravacao.fim, base.addSecs(660));
        QCOMPARE(servico->enviados[0].gravacao.projeto, std::nullopt);
        QCOMPARE(servico->enviados[1].gravacao.projeto, std::optional<QString>(QStringLiteral("p-7")));
        // The access token handed to the service decodes to the test account's user.
        QCOMPARE(Conta::usuarioDoAcesso(servico->enviados[0].acesso), std::optional<QString>("pessoa-1"));
        QCOMPARE(codigoDe(antiga), Codigo::enviada);
        QCOMPARE(codigoDe(nova), Codigo::enviada);
        // enviadaEm takes the test recorder's clock (teste->agora), not wall time.
        QCOMPARE(envioDe(nova)->enviadaEm, std::optional(teste->agora));
        QCOMPARE(envioDe(deOutro), std::nullopt);
        QCOMPARE(envioDe(semPortal), std::nullopt);
        QCOMPARE(concluidas.size(), 2);
        QCOMPARE(concluidas[0].first, antiga);
        QCOMPARE(concluidas[0].second, std::nullopt);
        QVERIFY(esperas.isEmpty());
        QCOMPARE(enviador->falhasSeguidas(), 0);

        // A conferência também deixa as de outro Portal em paz.
        QVERIFY(QCoro::waitFor(gravador().registrarEnvio(EnvioDaGravacao{Codigo::enviada, {}, {}, base}, deOutro)));
        auto conferencia = enviador->conferir();
        QCoro::waitFor(conferencia);
        // Consultation runs newest first (nova before antiga), the reverse of the send order. It
        // skips deOutro even though deOutro now has an enviada record.
        QCOMPARE(servico->consultados, (QList<QUuid>{nova, antiga}));
    }

    // Quatro "tente depois" seguidos: 30, 60, 120 e 240 s; depois aceita.
    void tenteDepoisDobraAEspera() {
        const QUuid id = criar(base);
        // Four queued TenteDepois, then the default Recebida: five calls in all. The pauses follow
        // failure counts 1 to 4 (30, 60, 120 and 240 s), and success resets the count to 0.
        for (int i = 0; i < 4; ++i)
            servico->responder(tenteDepois());
        rodar();
        QCOMPARE(esperas, (QList<std::chrono::milliseconds>{30s, 60s, 120s, 240s}));
        QCOMPARE(servico->enviados.size(), 5);
        QCOMPARE(codigoDe(id), Codigo::enviada);
        QCOMPARE(enviador->falhasSeguidas(), 0);
    }

    // Uma gravação nova guardada durante a terceira espera a cancela e zera a
    // conta: a falha seguinte espera 30 s.
    void gatilhoDuranteAPausaCancelaEZera() {
        const QUuid antiga = criar(base);
        for (int i = 0; i < 4; ++i)
            servico->responder(tenteDepois());
        // The third pause blocks, so the queue stops there with three failures counted and a pause
        // reported.
        bloquearNaEspera = 3;
        enviador->verificar();
        // QTRY_VERIFY keeps the event loop turning until the injected wait reaches its blocking
        // sleep.
        QTRY_VERIFY(esperando);
        QCOMPARE(enviador->falhasSeguidas(), 3);
        QVERIFY(enviador->pausa().has_value());

        const QUuid nova = criar(base.addSecs(3600));  // guardada: o gravador chama aoGuardar
        // verificar during the pause cancels the sleep and resets the failure count at once,
        // before the queue runs again.
        enviador->verificar();
        QCOMPARE(enviador->falhasSeguidas(), 0);
        esperarFila();

        // The fourth TenteDepois, after the reset, counts as a first failure again, so it waits 30
        // s instead of 240 s. The fifth call gets the default Recebida, and then nova goes out.
        QCOMPARE(esperas, (QList<std::chrono::milliseconds>{30s, 60s, 120s, 30s}));
        QCOMPARE(idsEnviados(), (QList<QUuid>{antiga, antiga, antiga, antiga, antiga, nova}));
        QCOMPARE(codigoDe(antiga), Codigo::enviada);
        QCOMPARE(codigoDe(nova), Codigo::enviada);
        QVERIFY(!enviador->pausa());
    }

    // Um erro qualquer na chamada também só pausa; a gravação nunca falha por isso.
    void erroNaChamadaSoPausa() {
        const QUuid id = criar(base);
        // A generic exception and a connection failure are each handled as one more failure,
        // giving pauses of 30 and 60 s. The third call then succeeds by default.
        servico->respostas.push_back([]() -> RespostaDoEnvio { throw std::runtime_error("rede caiu"); });
        servico->respostas.push_back([]() -> RespostaDoEnvio { throw FalhaDeConta::semConexao(); });
        rodar();
        QCOMPARE(esperas, (QList<std::chrono::milliseconds>{30s, 60s}));
        QCOMPARE(codigoDe(id), Codigo::enviada);
    }

    // Cada resposta final e o que fica guardado; a fila segue para a próxima.
    void respostasFinais_data() {
        QTest::addColumn<RespostaDoEnvio>("resposta");
        QTest::addColumn<Codigo>("codigo");
        QTest::addColumn<std::optional<QString>>("motivo");
        QTest::addColumn<bool>("conclui");
        // conclui says whether aoConcluir fires for the first recording. With Apagada it does not,
        // so only the second recording completes.
        QTest::newRow("recebida") << RespostaDoEnvio(resposta::Recebida{}) << Codigo::enviada
                                  << std::optional<QString>() << true;
        QTest::newRow("recusada") << RespostaDoEnvio(resposta::Recusada{QStringLiteral("Grande demais.")})
                                  << Codigo::falhou << std::optional<QString>(QStringLiteral("Grande demais."))
                                  << true;
        QTest::newRow("apagada") << RespostaDoEnvio(resposta::Apagada{}) << Codigo::apagada
                                 << std::optional<QString>() << false;
    }
    void respostasFinais() {
        QFETCH(RespostaDoEnvio, resposta);
        QFETCH(Codigo, codigo);
        QFETCH(std::optional<QString>, motivo);
        QFETCH(bool, conclui);
        const QUuid primeira = criar(base);
        const QUuid segunda = criar(base.addSecs(60));
        // Only the first call gets the scripted response; the second recording falls through to
        // the default Recebida.
        servico->responder(resposta);
        rodar();
        QCOMPARE(idsEnviados(), (QList<QUuid>{primeira, segunda}));
        QCOMPARE(codigoDe(primeira), codigo);
        QCOMPARE(envioDe(primeira)->motivo, motivo);
        QCOMPARE(codigoDe(segunda), Codigo::enviada);
        QVERIFY(esperas.isEmpty());
        QCOMPARE(concluidas.size(), conclui ? 2 : 1);
        if (conclui) {
            QCOMPARE(concluidas[0].first, primeira);
            QCOMPARE(concluidas[0].second, motivo);
        }
    }

    // O primeiro "id em uso" troca o idNoPortal e reenvia na hora; o segundo falha.
    void idEmUso_data() {
        QTest::addColumn<bool>("deNovoEmUso");
        QTest::newRow("depois aceita") << false;
        QTest::newRow("em uso duas vezes") << true;
    }
    void idEmUso() {
        QFETCH(bool, deNovoEmUso);
        const QUuid id = criar(base);
        // The retry uses a fresh non-null id that is saved as idNoPortal in both cases. A second
        // queued IdEmUso answers that retry and makes the recording fail, with no pause taken.
        servico->responder(resposta::IdEmUso{});
        if (deNovoEmUso)
            servico->responder(resposta::IdEmUso{});
        rodar();
        QCOMPARE(servico->enviados.size(), 2);
        QCOMPARE(servico->enviados[0].gravacao.id, id);
        const QUuid novo = servico->enviados[1].gravacao.id;
        QVERIFY(novo != id && !novo.isNull());
        QCOMPARE(envioDe(id)->idNoPortal, std::optional(novo));
        QCOMPARE(codigoDe(id), deNovoEmUso ? Codigo::falhou : Codigo::enviada);
        if (deNovoEmUso)
            QCOMPARE(envioDe(id)->motivo, std::optional(Enviador::textoIdEmUso));
        QVERIFY(esperas.isEmpty());
    }

    // Áudio que não abre: falhou com o texto fixo e a fila segue para a próxima.
    void audioQueNaoAbre_data() {
        QTest::addColumn<QString>("caso");
        QTest::newRow("bloco danificado") << "danificado";
        QTest::newRow("so o cabecalho") << "cabecalho";
        QTest::newRow("sem chave") << "semChave";
    }
    void audioQueNaoAbre() {
        QFETCH(QString, caso);
        const QUuid ruim = criar(base);
        const QUuid boa = criar(base.addSecs(60));
        // The stored audio file is damaged directly: either the lowest bit of its last byte is
        // flipped, or it is cut down to just the Cofre header. semChave leaves the file intact and
        // makes the key provider throw instead.
        const QString caminho = gravador().guarda().audio(ruim);
        QFile arquivo(caminho);
        QVERIFY(arquivo.open(QIODevice::ReadWrite));
        if (caso == "danificado") {
            arquivo.seek(arquivo.size() - 1);
            const char c = arquivo.peek(1).at(0);
            arquivo.write(QByteArray(1, char(c ^ 1)));
        } else if (caso == "cabecalho") {
            arquivo.resize(Cofre::tamanhoDoCabecalho);
        }
        arquivo.close();
        if (caso == "semChave") {
            // a chave falha só na hora de abrir o áudio da primeira
            teste->provedorDeChave = [this]() -> Cofre {
                // Throws only while nothing has been sent and on the first request counted after
                // the reset below. Every other request returns the test's Cofre, so boa still
                // opens.
                if (servico->enviados.isEmpty() && teste->pedidosDeChave == 1) {
                    throw FalhaDeGravacao(QStringLiteral("sem chave"));
                }
                return teste->cofre;
            };
            teste->pedidosDeChave = 0;
        }
        rodar();
        // All three cases end the same way: the bad recording is never sent and fails with
        // textoSemAudio, and the queue goes on to boa.
        QCOMPARE(codigoDe(ruim), Codigo::falhou);
        QCOMPARE(envioDe(ruim)->motivo, std::optional(Enviador::textoSemAudio));
        QCOMPARE(idsEnviados(), QList<QUuid>{boa});
        QCOMPARE(codigoDe(boa), Codigo::enviada);
    }

    // Bloqueado pela versão: nada sai e nada é guardado.
    void envioBloqueadoNaoMexeEmNada() {
        const QUuid id = criar(base);
        int perguntas = 0;
        // Counting calls shows the Enviador actually consulted the block rather than stopping for
        // some other reason.
        enviador->envioBloqueado = [&perguntas] {
            ++perguntas;
            return true;
        };
        rodar();
        QVERIFY(perguntas > 0);
        QVERIFY(servico->enviados.isEmpty());
        QCOMPARE(envioDe(id), std::nullopt);
        QVERIFY(esperas.isEmpty());

        // With the block lifted, the same recording goes out, so the blocked run left nothing that
        // holds it back.
        enviador->envioBloqueado = [] { return false; };
        rodar();
        QCOMPARE(codigoDe(id), Codigo::enviada);
    }

    // Desconectada: nada sai.
    void contaDesconectadaNaoEnvia() {
        const QUuid id = criar(base);
        // The Enviador is reset before the account it was built with is replaced, then rebuilt
        // over a disconnected account.
        enviador.reset();
        conta = std::make_unique<ContaDeTeste>(portal, false);
        montarEnviador();
        rodar();
        QVERIFY(servico->enviados.isEmpty());
        QCOMPARE(envioDe(id), std::nullopt);
    }

    // Sessão que não renova: a conta sai, a gravação volta a aguardar e a fila para sem pausa.
    void sessaoQueNaoRenovaParaAFila() {
        const QUuid id = criar(base);
        // The fake token service refuses renewal, so the account disconnects. There is no send and
        // no pause, and the record is left at aguardando.
        conta->falso->recusarRenovacao = true;
        rodar();
        QVERIFY(!conta->conta->conectada());
        QVERIFY(servico->enviados.isEmpty());
        QCOMPARE(codigoDe(id), Codigo::aguardando);
        QVERIFY(esperas.isEmpty());
        QVERIFY(!enviador->rodando());
    }

    // Um envio cortado (o app saiu no meio) volta a aguardar na criação e sai
    // de novo com o mesmo idNoPortal.
    void interrompidaVoltaComOMesmoId() {
        const QUuid noPortal = QUuid::createUuid();
        // A record stuck in enviando with a portal id, as if the app had quit mid-send.
        const QUuid id = criar(base, portal, EnvioDaGravacao{Codigo::enviando, {}, noPortal, {}});
        // Rebuilt after criar, so the new Enviador's retomada() finds the enviando record.
        montarEnviador();
        QCoro::waitFor(enviador->retomada()->valor());
        QCOMPARE(codigoDe(id), Codigo::aguardando);
        QCOMPARE(envioDe(id)->idNoPortal, std::optional(noPortal));
        rodar();
        // The resend goes out under noPortal, not under the recording's own id.
        QCOMPARE(idsEnviados(), QList<QUuid>{noPortal});
        QCOMPARE(codigoDe(id), Codigo::enviada);
        QCOMPARE(envioDe(id)->idNoPortal, std::optional(noPortal));
    }

    // O Portal recebeu, mas "enviada" não chegou ao disco (cheio): a fila para sem aviso, e a
    // volta seguinte guarda só o registro, sem mandar a gravação de novo, e avisa uma vez.
    void recebidaSemRegistroNaoSaiDeNovo() {
        const QUuid id = criar(base);
        // DiscoCheio is emplaced inside the scripted response, so the disk fills only after the
        // service has accepted the upload, and the enviada record cannot be written.
        std::optional<DiscoCheio> cheio;
        servico->respostas.push_back([&cheio] {
            cheio.emplace();
            return RespostaDoEnvio(resposta::Recebida{});
        });
        rodar();
        // The disk is freed before the second run, which must save enviada without a second upload
        // and only then call aoConcluir.
        cheio.reset();
        QCOMPARE(idsEnviados(), QList<QUuid>{id});
        QCOMPARE(codigoDe(id), Codigo::enviando);
        QVERIFY(concluidas.isEmpty());
        QVERIFY(esperas.isEmpty());

        rodar();
        QCOMPARE(idsEnviados(), QList<QUuid>{id});
        QCOMPARE(codigoDe(id), Codigo::enviada);
        QCOMPARE(concluidas.size(), 1);
        QCOMPARE(concluidas[0].first, id);
    }

    // Ações da pessoa: só no código certo; do contrário, nada.
    void acoesManuais_data() {
        // tentarDeNovo acts only on falhou, and enviarDeNovo only on ausente. Every other pairing
        // leaves the record untouched, motive and idNoPortal included.
        QTest::addColumn<Codigo>("codigo");
        QTest::addColumn<bool>("tentar");  // true: tentarDeNovo; false: enviarDeNovo
        QTest::addColumn<bool>("envia");
        QTest::newRow("tentar de novo, falhou") << Codigo::falhou << true << true;
        QTest::newRow("tentar de novo, enviada") << Codigo::enviada << true << false;
        QTest::newRow("tentar de novo, ausente") << Codigo::ausente << true << false;
        QTest::newRow("tentar de novo, apagada") << Codigo::apagada << true << false;
        QTest::newRow("enviar de novo, ausente") << Codigo::ausente << false << true;
        QTest::newRow("enviar de novo, falhou") << Codigo::falhou << false << false;
        QTest::newRow("enviar de novo, enviada") << Codigo::enviada << false << false;
    }
    void acoesManuais() {
        QFETCH(Codigo, codigo);
        QFETCH(bool, tentar);
        QFETCH(bool, envia);
        const QUuid noPortal = QUuid::createUuid();
        const EnvioDaGravacao antes{codigo, QStringLiteral("motivo"), noPortal, {}};
        const QUuid id = criar(base, portal, antes);
        const Gravacao g = *gravacao(id);
        if (tentar)
            enviador->tentarDeNovo(g);
        else
            enviador->enviarDeNovo(g);
        esperarFila();
        if (envia) {
            // Both actions resend under the existing idNoPortal and keep it afterwards.
            QCOMPARE(idsEnviados(), QList<QUuid>{noPortal});
            QCOMPARE(codigoDe(id), Codigo::enviada);
            QCOMPARE(envioDe(id)->idNoPortal, std::optional(noPortal));
        } else {
            QVERIFY(servico->enviados.isEmpty());
            QCOMPARE(envioDe(id), std::optional(antes));
        }
    }

    // Conferência: ausente e apagada mudam o registro; esta e indefinida não; um
    // erro encerra a conferência.
    void conferirPresenca() {
        const QUuid noPortal = QUuid::createUuid();
        const auto enviada = [](std::optional<QUuid> idNoPortal = {}) {
            return EnvioDaGravacao{Codigo::enviada, {}, idNoPortal, base};
        };
        // Distinct start times fix the order. Consultation runs newest first: ausente, apagada,
        // esta, indefinida. aguardando has no enviada record and is not consulted.
        const QUuid ausente = criar(base.addSecs(50), portal, enviada(noPortal));
        const QUuid apagada = criar(base.addSecs(40), portal, enviada());
        const QUuid esta = criar(base.addSecs(30), portal, enviada());
        const QUuid indefinida = criar(base.addSecs(20), portal, enviada());
        const QUuid aguardando = criar(base.addSecs(10), portal, EnvioDaGravacao{});
        // presencas is keyed by the id the Enviador consults, so the ausente recording is listed
        // under its noPortal. esta is left out and falls to the default esta.
        servico->presencas = {{noPortal, PresencaNoPortal::ausente},
                              {apagada, PresencaNoPortal::apagada},
                              {indefinida, PresencaNoPortal::indefinida}};
        auto conferencia = enviador->conferir();
        QCoro::waitFor(conferencia);
        QCOMPARE(servico->consultados, (QList<QUuid>{noPortal, apagada, esta, indefinida}));
        // ausente keeps idNoPortal but loses enviadaEm; apagada loses enviadaEm as well.
        QCOMPARE(envioDe(ausente), std::optional(EnvioDaGravacao{Codigo::ausente, {}, noPortal, {}}));
        QCOMPARE(envioDe(apagada), std::optional(EnvioDaGravacao{Codigo::apagada, {}, {}, {}}));
        QCOMPARE(envioDe(esta), std::optional(enviada()));
        QCOMPARE(envioDe(indefinida), std::optional(enviada()));
        QCOMPARE(codigoDe(aguardando), Codigo::aguardando);
        QVERIFY(!enviador->conferindo());

        // Um erro para tudo: as seguintes não são consultadas.
        servico->consultados.clear();
        // After the first pass only esta and indefinida still read enviada. esta is newer, so it
        // is consulted first, and its failure stops the pass before indefinida.
        servico->falharConsultaEm = esta;
        auto outra = enviador->conferir();
        QCoro::waitFor(outra);
        QCOMPARE(servico->consultados, (QList<QUuid>{esta}));
        // conferindo is false again even when the pass ended on an error.
        QVERIFY(!enviador->conferindo());
    }
};

QTEST_GUILESS_MAIN(TesteEnviador)
#include "teste_enviador.moc"

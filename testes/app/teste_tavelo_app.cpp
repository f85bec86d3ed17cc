// A raiz da composição contra o Portal local: pasta de dados temporária, chaveiro e
// preferências na memória, fontes de som falsas. Entrar liga o vigia, carrega os
// projetos, lê a chave fora da thread principal e roda a fila (uma gravação chega ao
// Portal); sair desliga tudo. E as janelas carregam sem erro em cada estado.
#include "ArmazemNaMemoria.h"
#include "ArvoreVisual.h"
#include "BarramentoVazio.h"
#include "FontesFalsas.h"
#include "PortalLocalDeTeste.h"
#include "PreferenciasNaMemoria.h"
#include "ReuniaoFalsa.h"
#include "VigiaFalso.h"

#include "AvisosDoMac.h"
#include "Delegado.h"
#include "DevolucaoDePaginas.h"
#include "EnderecoInvalidoApp.h"
#include "EscutaLocal.h"
#include "InterfaceDoTavelo.h"
#include "ItemDaBandeja.h"
#include "MenuDaBandeja.h"
#include "SaidaDoApp.h"
#include "TaveloApp.h"
#include "VistaDoTavelo.h"

#include "atualizacao/AberturaComOMac.h"
#include "atualizacao/RegistroDeInicio.h"
#include "envio/Enviador.h"
#include "guarda/Chaveiro.h"
#include "guarda/Cofre.h"
#include "guarda/FalhaDoChaveiro.h"
#include "portal/Portal.h"
#include "portal/Projetos.h"
#include "telas/Fontes.h"
#include "telas/Telas.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimeZone>
#include <QCoro/QCoroTask>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <QTest>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

class RegistroNaMemoria : public RegistroDeInicio {
public:
    explicit RegistroNaMemoria(SituacaoDeInicio* situacao, int* ligacoes) : situacao_(situacao), ligacoes_(ligacoes) {}
    SituacaoDeInicio situacao() const override { return *situacao_; }
    void ligar() override {
        ++*ligacoes_;
        *situacao_ = SituacaoDeInicio::ligada;
    }
    void desligar() override { *situacao_ = SituacaoDeInicio::desligada; }

private:
    SituacaoDeInicio* situacao_;
    int* ligacoes_;
};

} // namespace

class TesteTaveloApp : public QObject {
    Q_OBJECT

    PortalLocalDeTeste local;
    QTemporaryDir pasta;
    std::shared_ptr<ArmazemNaMemoria> armazem;
    std::shared_ptr<PreferenciasNaMemoria> preferencias;
    std::shared_ptr<ObservadorFalso> observador;
    std::vector<QCoro::Task<int>> navegacoes;
    SituacaoDeInicio situacaoDoInicio = SituacaoDeInicio::ligada;
    int ligacoesDoInicio = 0;
    int pastas = 0;
    QTemporaryDir programas;  // um gnome-control-center de mentira no começo do PATH

    PlataformaDoTavelo plataforma(QStringList argumentos = {QStringLiteral("tavelo")}) {
        PlataformaDoTavelo p;
        p.portal = local.endereco();
        p.servico = std::make_shared<Portal>(local.endereco(), QList<QSslCertificate>{local.ca()});
        p.armazem = armazem;
        p.destino = LugarDoChaveiro::arquivo();
        p.preferencias = preferencias;
        // Uma pasta por app: áudios cifrados sem a chave no chaveiro impedem criar outra.
        p.guarda = Guarda(pasta.filePath(QStringLiteral("Gravacoes-%1").arg(++pastas)));
        FonteFalsa::Config tom;
        p.microfone = [tom] { return std::make_shared<FonteFalsa>(tom); };
        p.computador = [tom] { return std::make_shared<FonteFalsa>(tom); };
        p.permitirMicrofone = []() -> QCoro::Task<bool> { co_return true; };
        p.escuta = [] { return std::make_shared<EscutaLocal>(); };
        p.abrir = [this](const QUrl& url) { navegacoes.push_back(local.navegar(url)); };
        p.dispositivo = QStringLiteral("Máquina de teste");
        p.appsUsandoMicrofone = [] { return QStringList(); };
        p.observador = [this] { return observador; };
        p.registro = [this] { return std::make_unique<RegistroNaMemoria>(&situacaoDoInicio, &ligacoesDoInicio); };
        p.argumentos = std::move(argumentos);
        p.informacoes = QJsonObject{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4")}};
        return p;
    }

    // O FFmpeg está mapeado neste processo?
    static bool ffmpegNoProcesso() {
        QFile mapas(QStringLiteral("/proc/self/maps"));
        return mapas.open(QIODevice::ReadOnly) && mapas.readAll().contains("libavcodec.so");
    }

private slots:
    void initTestCase() {
        // O FFmpeg só entra na primeira gravação ou reprodução, nunca na partida.
        QVERIFY(!ffmpegNoProcesso());
        QVERIFY(pasta.isValid());
        QVERIFY2(local.iniciar({QStringLiteral("--autorizacao"), QStringLiteral("automatica"), QStringLiteral("--usuario"),
                                QStringLiteral("pessoa-42"), QStringLiteral("--nome"), QStringLiteral("Ana Teste"),
                                QStringLiteral("--projetos"), QStringLiteral(R"([{"chave":"p1","nome":"Um"}])")}),
                 qPrintable(local.erro()));
        Telas::iniciar();
        // Um GNOME com o painel Som instalado, antes de o app procurar a configuração de som.
        QVERIFY(programas.isValid());
        QFile painelDeSom(programas.filePath(QStringLiteral("gnome-control-center")));
        QVERIFY(painelDeSom.open(QIODevice::WriteOnly));
        painelDeSom.write("#!/bin/sh\n");
        painelDeSom.close();
        QVERIFY(painelDeSom.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
        qputenv("PATH", QFile::encodeName(programas.path()) + ':' + qgetenv("PATH"));
        qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    }

    void init() {
        // Qualquer aviso do QML (propriedade que não existe, tipo errado) derruba o teste.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/")));
        armazem = std::make_shared<ArmazemNaMemoria>();
        preferencias = std::make_shared<PreferenciasNaMemoria>();
        observador = std::make_shared<ObservadorFalso>();
        navegacoes.clear();
    }

    void instaladoSoComoElementoInteiro_data() {
        QTest::addColumn<QStringList>("argumentos");
        QTest::addColumn<bool>("renova");
        QTest::newRow("instalado") << QStringList{"tavelo", "--instalado"} << true;
        QTest::newRow("prefixo") << QStringList{"tavelo", "--instalado=1"} << false;
        QTest::newRow("nada") << QStringList{"tavelo"} << false;
    }
    void instaladoSoComoElementoInteiro() {
        QFETCH(QStringList, argumentos);
        QFETCH(bool, renova);
        QCOMPARE(TaveloApp::instalado(argumentos), renova);
        // Com a abertura ligada, "--instalado" a refaz (desliga e liga).
        situacaoDoInicio = SituacaoDeInicio::ligada;
        ligacoesDoInicio = 0;
        preferencias->definirBooleano(AberturaComOMac::chaveConfigurada, true);
        TaveloApp app(plataforma(argumentos));
        QCOMPARE(ligacoesDoInicio, renova ? 1 : 0);
        QVERIFY(app.abertura().ligada());
    }

    // Partida comum abre a janela (na volta do laço); a do início da sessão fica na
    // bandeja; a reabertura pede a janela e responde false.
    // Com a chave das gravações trancada no chaveiro, gravar dá semChave e nada é
    // criado; destrancada, a tentativa seguinte lê a chave e grava, sem reiniciar o app.
    void chaveTrancadaDaSemChaveEVoltaSemReiniciar() {
        auto trancada = std::make_shared<std::atomic<bool>>(true);
        armazem->falhar = [trancada](const ArmazemNaMemoria::Chamada& c) -> std::optional<qint32> {
            if (*trancada && c.conta == Chaveiro::contaDaChave)
                return FalhaDoChaveiro::trancado;
            return std::nullopt;
        };
        TaveloApp app(plataforma());
        app.conta().entrar();
        QCoro::waitFor(app.conta().entrada()->valor());
        QVERIFY2(app.conta().conectada(), qPrintable(app.conta().textoDaFalha() + local.registro()));
        QCoro::waitFor(app.chaveCarregada());

        QCoro::waitFor(app.gravador().gravar());
        QVERIFY(!app.gravador().gravando());
        QCOMPARE(app.gravador().textoDoAlerta(),
                 QStringLiteral("Não foi possível abrir a chave das gravações no chaveiro. Nada foi gravado."));
        QCOMPARE(QDir(pasta.filePath(QStringLiteral("Gravacoes-%1").arg(pastas))).entryList(QDir::Files),
                 QStringList());
        // Trancada, a chave nunca é criada por cima da que existe.
        QVERIFY(!armazem->item(Chaveiro::contaDaChave, LugarDoChaveiro::arquivo()).has_value());

        // Destrancada, a próxima partida espera a leitura da chave e grava.
        *trancada = false;
        QCoro::waitFor(app.gravador().gravar());
        QVERIFY2(app.gravador().gravando(), qPrintable(app.gravador().textoDoAlerta()));
        QCOMPARE(app.gravador().textoDoAlerta(), QString());
        app.gravador().descartar();
        QCoro::waitFor(app.gravador().guardado());
    }

    // A reunião já está no microfone quando a pessoa entra, e o chaveiro é lento: nada espera
    // a chave pronta antes de agir. O vigia grava na primeira tentativa, sem alerta, e uma
    // gravação que esperava envio desde antes da entrada sai sem outro gatilho.
    void reuniaoJaNoMicrofoneNaEntradaComChaveiroLento() {
        armazem->falhar = [](const ArmazemNaMemoria::Chamada& c) -> std::optional<qint32> {
            if (c.conta == Chaveiro::contaDaChave)
                QThread::msleep(700);
            return std::nullopt;
        };
        // Uma primeira sessão deixa uma gravação esperando envio (Portal bloqueado) e sai.
        auto guardaDaPessoa = Guarda(pasta.filePath(QStringLiteral("Gravacoes-pessoa")));
        {
            auto p = plataforma();
            p.guarda = guardaDaPessoa;
            TaveloApp app(std::move(p));
            app.enviador().envioBloqueado = [] { return true; };
            app.conta().entrar();
            QCoro::waitFor(app.conta().entrada()->valor());
            QVERIFY(app.conta().conectada());
            QCoro::waitFor(app.gravador().gravar());
            QVERIFY2(app.gravador().gravando(), qPrintable(app.gravador().textoDoAlerta()));
            QTest::qWait(1200);
            app.gravador().parar();
            QCoro::waitFor(app.gravador().guardado());
            QCOMPARE(app.gravador().aguardandoEnvio(), 1);
            QCoro::waitFor(app.conta().sair());
        }
        const int recebidasAntes = local.gravacoes().size();

        auto p = plataforma();
        p.guarda = guardaDaPessoa;
        p.appsUsandoMicrofone = [] { return QStringList{QStringLiteral("us.zoom.xos")}; };
        TaveloApp app(std::move(p));
        QSignalSpy alertas(&app.gravador(), &Gravador::alertaMudou);
        app.conta().entrar();
        QCoro::waitFor(app.conta().entrada()->valor());
        QVERIFY(app.conta().conectada());
        QElapsedTimer desdeAEntrada;
        desdeAEntrada.start();
        // Antes da nova tentativa do vigia (10 s): a primeira tentativa esperou a chave.
        QTRY_VERIFY_WITH_TIMEOUT(app.gravador().gravando(), 8000);
        QVERIFY2(desdeAEntrada.elapsed() < 8000, qPrintable(QString::number(desdeAEntrada.elapsed())));
        QCOMPARE(alertas.count(), 0);
        QVERIFY(!app.gravador().alerta());
        // A de antes da entrada chega ao Portal.
        QTRY_VERIFY_WITH_TIMEOUT(local.gravacoes().size() >= recebidasAntes + 1, 20000);
        // Só a de antes: a em partida (registro ainda sem fim) nunca é tomada por interrompida.
        QTest::qWait(1500);
        QCOMPARE(local.gravacoes().size(), recebidasAntes + 1);
        QVERIFY(app.gravador().gravando());
        QCOMPARE(app.gravador().gravacoes().size(), 1);
        app.vigia().parar();
        app.gravador().descartar();
        QCoro::waitFor(app.gravador().guardado());
    }

    // A leitura da chave de quem saiu ainda presa no chaveiro não segura a de quem entra
    // depois: a pessoa nova grava sem semChave e vê a lista dela.
    void chaveDeQuemEntraNaoEsperaADeQuemSaiu() {
        auto soltar = std::make_shared<std::atomic<bool>>(false);
        auto leituras = std::make_shared<std::atomic<int>>(0);
        armazem->falhar = [soltar, leituras](const ArmazemNaMemoria::Chamada& c) -> std::optional<qint32> {
            // Só a primeira leitura da chave fica presa (o chaveiro que não responde).
            if (c.conta == Chaveiro::contaDaChave && leituras->fetch_add(1) == 0)
                while (!*soltar)
                    QThread::msleep(10);
            return std::nullopt;
        };
        TaveloApp app(plataforma());
        app.conta().entrar();
        QCoro::waitFor(app.conta().entrada()->valor());
        QVERIFY(app.conta().conectada());
        QTRY_VERIFY(leituras->load() >= 1);
        QCoro::waitFor(app.conta().sair());

        QVERIFY(local.configurar(QJsonObject{{QStringLiteral("usuario"), QStringLiteral("pessoa-43")}}));
        app.conta().entrar();
        QCoro::waitFor(app.conta().entrada()->valor());
        QVERIFY(app.conta().conectada());
        // Se a partida esperasse a leitura presa, o chaveiro solta em 15 s e ela daria semChave.
        QTimer::singleShot(15000, [soltar] { *soltar = true; });
        QCoro::waitFor(app.gravador().gravar());
        const bool gravou = app.gravador().gravando();
        const QString alerta = app.gravador().textoDoAlerta();
        *soltar = true;
        QVERIFY(local.configurar(QJsonObject{{QStringLiteral("usuario"), QStringLiteral("pessoa-42")}}));
        QVERIFY2(gravou, qPrintable(alerta));
        app.gravador().descartar();
        QCoro::waitFor(app.gravador().guardado());
        QCoro::waitFor(app.conta().sair());
    }

    // "Fechar o app" no meio de uma gravação: o laço só acaba depois de o registro (com o
    // fim) e o áudio estarem no disco.
    void fecharNoMeioDaGravacaoGuardaAntesDeEncerrar() {
        auto p = plataforma();
        const Guarda guarda = *p.guarda;
        const auto cofre = [this] {
            return Cofre::daPessoa(*armazem->item(Chaveiro::contaDaChave, LugarDoChaveiro::arquivo()),
                                   QStringLiteral("pessoa-42"));
        };
        std::optional<DadosDaGravacao> noEncerramento;
        std::optional<QUuid> id;
        int encerramentos = 0;
        p.encerrar = [&] {
            ++encerramentos;
            // O disco no instante em que o laço acabaria.
            if (id)
                noEncerramento = Guarda(guarda.pasta()).ler(*id, cofre());
        };
        TaveloApp app(std::move(p));
        app.conta().entrar();
        QCoro::waitFor(app.conta().entrada()->valor());
        QVERIFY(app.conta().conectada());
        QCoro::waitFor(app.gravador().gravar());
        QVERIFY2(app.gravador().gravando(), qPrintable(app.gravador().textoDoAlerta()));
        id = app.gravador().idAtual();
        QTest::qWait(1500);
        app.sair();
        app.sair();  // uma segunda saída não faz nada
        QTRY_COMPARE_WITH_TIMEOUT(encerramentos, 1, 20000);
        QVERIFY(!app.gravador().gravando());
        QVERIFY(!app.vigia().ligado());
        QVERIFY(noEncerramento && noEncerramento->fim);
        QVERIFY(!guarda.abrir(*id, cofre()).isEmpty());
        QTest::qWait(100);
        QCOMPARE(encerramentos, 1);
    }

    // Os botões de configuração (Gravação e alerta) abrem o painel Som pela plataforma; o do
    // alerta só existe com um alerta que aponta para ele.
    void ajustesDeSomAbremPelaPlataforma() {
        std::vector<AjustesDeSom> abertos;
        PlataformaDoTavelo p = plataforma();
        p.permitirMicrofone = []() -> QCoro::Task<bool> { co_return false; };
        p.abrirAjustes = [&abertos](const AjustesDeSom& a) {
            abertos.push_back(a);
            return true;
        };
        TaveloApp app(std::move(p));
        VistaDoTavelo vista(app);
        QVERIFY(vista.temAjustesDoMicrofone());
        QVERIFY(vista.temAjustesDoComputador());
        QVERIFY(!vista.temAjustesDoAlerta());
        vista.abrirAjustesDoAlerta();
        QVERIFY(abertos.empty());

        const AjustesDeSom som{programas.filePath(QStringLiteral("gnome-control-center")), {QStringLiteral("sound")}};
        vista.abrirAjustesDoMicrofone();
        vista.abrirAjustesDoComputador();
        QCOMPARE(abertos.size(), size_t(2));
        QCOMPARE(abertos.at(0), som);
        QCOMPARE(abertos.at(1), som);

        app.conta().entrar();
        QCoro::waitFor(app.conta().entrada()->valor());
        QVERIFY2(app.conta().conectada(), qPrintable(app.conta().textoDaFalha()));
        QCoro::waitFor(app.chaveCarregada());
        QCoro::waitFor(app.gravador().gravar());
        QCOMPARE(app.gravador().textoDoAlerta(), QStringLiteral("Falta a permissão do microfone."));
        QVERIFY(vista.temAjustesDoAlerta());
        vista.abrirAjustesDoAlerta();
        QCOMPARE(abertos.size(), size_t(3));
        QCOMPARE(abertos.at(2), som);
    }

    void delegadoDaPartida() {
        Delegado delegado;
        QSignalSpy avisos(&delegado, &Delegado::aviso);
        delegado.partiu(true);
        QTest::qWait(50);
        QCOMPARE(avisos.size(), 0);
        delegado.partiu(false);
        QCOMPARE(avisos.size(), 0);
        QTRY_COMPARE(avisos.size(), 1);
        QCOMPARE(avisos.at(0).at(0).toString(), QStringLiteral("abrir-janela"));
        QCOMPARE(delegado.reabrir(), false);
        QCOMPARE(avisos.size(), 2);
        QCOMPARE(avisos.at(1).at(0).toString(), QStringLiteral("abrir-janela"));
        QCOMPARE(Delegado::trazerParaFrente, QStringLiteral("trazer-para-frente"));
    }

    void entrarLigaTudoESairDesliga() {
        const int recebidasAntes = local.gravacoes().size();
        TaveloApp app(plataforma());
        QSignalSpy avisos(&app.delegado(), &Delegado::aviso);
        QVERIFY(!app.conta().conectada());
        QVERIFY(!app.vigia().ligado());
        QCOMPARE(app.versao(), QStringLiteral("1.4"));

        // Entrar pelo navegador (o Portal local autoriza sozinho).
        app.conta().entrar();
        QVERIFY(app.conta().entrada());
        QCoro::waitFor(app.conta().entrada()->valor());
        QVERIFY2(app.conta().conectada(), qPrintable(app.conta().textoDaFalha() + local.registro()));
        QCOMPARE(app.conta().nome(), QStringLiteral("Ana Teste"));
        QCOMPARE(navegacoes.size(), std::size_t{1});
        QCOMPARE(QCoro::waitFor(navegacoes[0]), 200);

        // O vigia liga, os projetos chegam e a janela é chamada para a frente.
        QVERIFY(app.vigia().ligado());
        QVERIFY(observador->aoMudar);
        QTRY_COMPARE_WITH_TIMEOUT(app.projetos().disponiveis().size(), 1, 10000);
        QCOMPARE(app.projetos().disponiveis().at(0).chave, QStringLiteral("p1"));
        QVERIFY(!avisos.isEmpty());
        QCOMPARE(avisos.last().at(0).toString(), Delegado::trazerParaFrente);

        // A chave é lida fora da thread principal; depois dela o gravador grava.
        QCoro::waitFor(app.chaveCarregada());
        QVERIFY(armazem->item(Chaveiro::contaDaChave, LugarDoChaveiro::arquivo()).has_value());
        app.projetos().escolher(app.projetos().disponiveis().at(0));
        QCoro::waitFor(app.gravador().gravar());
        QVERIFY2(app.gravador().gravando(), qPrintable(app.gravador().textoDoAlerta()));
        QTest::qWait(1500);
        app.gravador().parar();
        QCoro::waitFor(app.gravador().guardado());
        // Guardar chama a fila, que entrega a gravação ao Portal com o projeto padrão.
        QTRY_COMPARE_WITH_TIMEOUT(local.gravacoes().size(), recebidasAntes + 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(app.gravador().gravacoes().value(0).envio().caso,
                                  SituacaoDoEnvio::Caso::enviada, 10000);
        const auto achada = local.gravacao(app.gravador().gravacoes().value(0).id());
        QVERIFY(achada);
        const auto recebida = *achada;
        QCOMPARE(recebida.usuario, QStringLiteral("pessoa-42"));
        bool comProjeto = false;
        for (const auto& campo : recebida.campos)
            comProjeto = comProjeto || (campo.second == QStringLiteral("p1"));
        QVERIFY(comProjeto);

        // Sair desliga o vigia e esquece os projetos.
        QCoro::waitFor(app.conta().sair());
        QVERIFY(!app.conta().conectada());
        QVERIFY(!app.vigia().ligado());
        QVERIFY(!observador->aoMudar);
        QVERIFY(app.projetos().disponiveis().isEmpty());
        QVERIFY(app.gravador().gravacoes().isEmpty());
    }

    void janelasSeguemAConta() {
        TaveloApp app(plataforma());
        InterfaceDoTavelo interface(app);
        const bool ffmpegAntes = ffmpegNoProcesso();
        QQuickWindow* janela = interface.janela();
        QVERIFY(janela);
        QCOMPARE(janela->title(), QStringLiteral("Tavelo"));
        QCOMPARE(janela->objectName(), QStringLiteral("principal"));
        QTRY_VERIFY(achar(janela, QStringLiteral("entrada")));
        QVERIFY(!achar(janela, QStringLiteral("comMenu")));
        QQuickWindow* painel = interface.painel();
        QVERIFY(painel);
        QVERIFY(achar(painel, QStringLiteral("semConta")));

        app.conta().entrar();
        QCoro::waitFor(app.conta().entrada()->valor());
        QVERIFY(app.conta().conectada());
        QTRY_VERIFY(achar(janela, QStringLiteral("comMenu")));
        QVERIFY(achar(janela, QStringLiteral("secaoGravacoes")));
        QVERIFY(achar(painel, QStringLiteral("conectado")));

        // Cada seção abre sem erro; a escolha fica no app.
        for (int secao = 0; secao < 6; ++secao) {
            interface.vista().escolherSecao(secao);
            QCOMPARE(static_cast<int>(app.secao()), secao);
        }
        interface.vista().escolherSecao(0);

        // A confirmação de sair aparece e some.
        interface.vista().pedirSaida();
        QVERIFY(interface.vista().saindo());
        interface.vista().cancelarSaida();
        QVERIFY(!interface.vista().saindo());

        // "abrir-janela" duas vezes: a mesma janela.
        app.delegado().postar(Delegado::abrirJanela);
        app.delegado().postar(Delegado::trazerParaFrente);
        QCOMPARE(interface.janela(), janela);
        QVERIFY(janela->isVisible());

        QCoro::waitFor(app.conta().sair());
        QTRY_VERIFY(achar(janela, QStringLiteral("entrada")));
        // O app, a conta e as telas não abrem o FFmpeg.
        QCOMPARE(ffmpegNoProcesso(), ffmpegAntes);
    }

    // Fechadas, a janela e o painel saem da memória com as cenas inteiras (nada do QML fica
    // para avaliar enquanto o app grava ou espera na bandeja); reabertas, mostram o mesmo
    // estado, inclusive o que mudou enquanto estavam fechadas.
    void telasFechadasSaemDaMemoria() {
        TaveloApp app(plataforma());
        InterfaceDoTavelo interface(app);
        app.conta().entrar();
        QCoro::waitFor(app.conta().entrada()->valor());
        QVERIFY(app.conta().conectada());
        VistaDoTavelo& vista = interface.vista();
        vista.escolherSecao(2);

        const auto escolhida = [&vista](QQuickWindow* janela, int secao) {
            QList<QQuickItem*> fila{janela ? janela->contentItem() : nullptr};
            while (!fila.isEmpty()) {
                QQuickItem* item = fila.takeFirst();
                if (!item)
                    continue;
                if (item->property("escolhido").toBool())
                    return item->property("titulo").toString() == vista.textoDaSecao(secao);
                fila << item->childItems();
            }
            return false;
        };
        const auto telasNoAr = [] {
            int n = 0;
            for (QWindow* w : QGuiApplication::allWindows())
                n += qobject_cast<QQuickWindow*>(w) != nullptr;
            return n;
        };

        for (int volta = 0; volta < 2; ++volta) {
            interface.abrirJanela();
            QPointer<QQuickWindow> janela = interface.janela();
            QVERIFY(janela);
            QVERIFY(QTest::qWaitForWindowExposed(janela));
            QTRY_VERIFY(achar(janela, QStringLiteral("comMenu")));
            QTRY_VERIFY(escolhida(janela, volta == 0 ? 2 : 4));
            interface.alternarPainel();
            QPointer<QQuickWindow> painel = interface.painel();
            QVERIFY(painel && painel->isVisible());
            QVERIFY(achar(painel, QStringLiteral("conectado")));
            QCOMPARE(interface.motor().rootObjects().size(), 2);

            // Uma tela aberta: nada volta ao sistema.
            QVERIFY(!interface.devolucaoAdiada().isActive());

            // Fechar como o gerenciador de janelas fecha; o painel some como um menu.
            vista.pedirSaida();
            QVERIFY(janela->close());
            painel->hide();
            QTRY_VERIFY(!janela && !painel);
            QCOMPARE(interface.motor().rootObjects().size(), 0);
            QCOMPARE(telasNoAr(), 0);
            // Sem tela nenhuma, as páginas das telas voltam ao sistema depois de um tempo.
            QVERIFY(interface.devolucaoAdiada().isActive());
            QCOMPARE(interface.devolucaoAdiada().interval(), InterfaceDoTavelo::esperaParaDevolverPaginas);
            QVERIFY(!vista.saindo());  // as escolhas da janela recomeçam

            // Mudanças com tudo fechado ficam na vista, sem cena que as siga.
            vista.escolherSecao(4);
            QCOMPARE(static_cast<int>(app.secao()), 4);
            QCOMPARE(telasNoAr(), 0);

            // Passada a espera, o motor das telas sai junto; a volta seguinte abre a janela
            // num motor novo, com o que a vista guardou.
            QVERIFY(interface.temMotor());
            QVERIFY(QMetaObject::invokeMethod(const_cast<QTimer*>(&interface.devolucaoAdiada()), "timeout"));
            QVERIFY(!interface.temMotor());
        }

        // Os avisos também usam o Qt Quick: quando o painel deles sai, com nenhuma tela aberta,
        // as páginas voltam depois da mesma espera.
        QVERIFY(!interface.devolucaoAdiada().isActive());
        app.avisos().esperaParaLiberar = std::chrono::milliseconds(50);
        app.avisos().avisarGuardada(QStringLiteral("Meet"));
        QVERIFY(app.avisos().painel());
        app.avisos().retirar();
        QTRY_VERIFY(!app.avisos().painel());
        QVERIFY(interface.devolucaoAdiada().isActive());
        QCoro::waitFor(app.conta().sair());
    }

    // O que as telas usam sai da memória do processo sem mudar o que se lê depois; o que
    // roda sem tela (o laço, o som, a cifra, o FFmpeg, o próprio executável) fica.
    void paginasDevolvidasAoSistema() {
        struct Caso { const char* caminho; bool fica; };
        const QString exe = QStringLiteral("/home/p/.local/lib/tavelo/versoes/1.0/tavelo");
        const Caso casos[] = {
            {"/usr/lib/x86_64-linux-gnu/libQt6Quick.so.6.4.2", false},
            {"/usr/lib/x86_64-linux-gnu/libQt6Qml.so.6.4.2", false},
            {"/usr/lib/x86_64-linux-gnu/qt6/qml/QtQuick/Controls/libqtquickcontrols2plugin.so", false},
            {"/usr/lib/x86_64-linux-gnu/libLLVM-15.so.1", false},
            {"/usr/lib/x86_64-linux-gnu/libQt6Network.so.6.4.2", false},
            {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false},
            {"/usr/lib/x86_64-linux-gnu/libcore.so", false},   // parecido com um da lista, não é
            {"/opt/libc.so.6/libQt6Quick.so.6", false},       // só o nome do arquivo conta
            {"/usr/lib/x86_64-linux-gnu/libc.so.6", true},
            {"/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2", true},
            {"/usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30", true},
            {"/usr/lib/x86_64-linux-gnu/libQt6Core.so.6.4.2", true},
            {"/usr/lib/x86_64-linux-gnu/libQt6DBus.so.6.4.2", true},
            {"/usr/lib/x86_64-linux-gnu/pulseaudio/libpulsecommon-16.1.so", true},
            {"/usr/lib/x86_64-linux-gnu/libcrypto.so.3", true},
            {"/usr/lib/x86_64-linux-gnu/libavcodec.so.59.37.100", true},
            {"/home/p/.local/lib/tavelo/versoes/1.0/tavelo", true},
            {"[heap]", true},
        };
        for (const Caso& c : casos)
            QVERIFY2(DevolucaoDePaginas::ficaResidente(QString::fromUtf8(c.caminho), exe) == c.fica, c.caminho);

        // Um arquivo só nosso, mapeado e lido inteiro: sai da memória do processo e, lido de
        // novo, traz o mesmo conteúdo.
        // Na pasta do teste, não no /tmp: páginas de um tmpfs não têm disco para onde voltar.
        QTemporaryDir dir(QCoreApplication::applicationDirPath() + QStringLiteral("/paginas-XXXXXX"));
        QVERIFY(dir.isValid());
        struct statfs fs{};
        if (::statfs(QFile::encodeName(dir.path()).constData(), &fs) == 0 && fs.f_type == TMPFS_MAGIC)
            QSKIP("a pasta do teste está num tmpfs");
        QFile arquivo(dir.filePath(QStringLiteral("dados.bin")));
        QVERIFY(arquivo.open(QIODevice::ReadWrite));
        QByteArray conteudo(4 * 1024 * 1024, Qt::Uninitialized);
        for (int i = 0; i < conteudo.size(); ++i)
            conteudo[i] = static_cast<char>((i * 131) >> 7);
        QVERIFY(arquivo.write(conteudo) == conteudo.size());
        QVERIFY(arquivo.flush());
        QCOMPARE(::fsync(arquivo.handle()), 0);
        uchar* mapa = arquivo.map(0, conteudo.size(), QFileDevice::MapPrivateOption);
        QVERIFY(mapa);
        QCOMPARE(QByteArray::fromRawData(reinterpret_cast<const char*>(mapa), conteudo.size()), conteudo);
        const QByteArray nome = QFile::encodeName(QFileInfo(arquivo).canonicalFilePath());
        const auto residenteKb = [&nome] {
            QFile smaps(QStringLiteral("/proc/self/smaps"));
            if (!smaps.open(QIODevice::ReadOnly))
                return -1;
            bool dele = false;
            // Cabeçalho "início-fim permissões … caminho", depois os campos "Nome: valor kB".
            for (const QByteArray& linha : smaps.readAll().split('\n')) {
                const QList<QByteArray> partes = linha.simplified().split(' ');
                if (partes.first().isEmpty())
                    continue;
                if (!partes.first().endsWith(':'))
                    dele = linha.endsWith(nome);
                else if (dele && partes.first() == "Rss:")
                    return partes.value(1).toInt();
            }
            return -1;
        };
        QVERIFY(residenteKb() >= 4000);
        QVERIFY(DevolucaoDePaginas::devolver() > 0);
        QCOMPARE(residenteKb(), 0);
        QCOMPARE(QByteArray::fromRawData(reinterpret_cast<const char*>(mapa), conteudo.size()), conteudo);
        QVERIFY(arquivo.unmap(mapa));

        // As fontes embutidas, lidas direto do executável (sem cópia no heap): as páginas
        // delas saem também e, lidas de novo, trazem o mesmo conteúdo.
        Fontes::registrar();
        const QList<QByteArrayView> fontes = Fontes::dados();
        QVERIFY(!fontes.isEmpty());
        const auto presentes = [](const QList<QByteArrayView>& trechos) {
            QFile mapaDePaginas(QStringLiteral("/proc/self/pagemap"));
            if (!mapaDePaginas.open(QIODevice::ReadOnly))
                return -1;
            const auto pagina = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
            int n = 0;
            for (const QByteArrayView t : trechos) {
                const auto inicio = reinterpret_cast<std::uintptr_t>(t.data());
                // As páginas inteiras do trecho, uma entrada de 8 bytes cada (bit 63: na memória).
                for (std::uintptr_t p = (inicio + pagina - 1) / pagina; p < (inicio + t.size()) / pagina; ++p) {
                    quint64 entrada = 0;
                    if (!mapaDePaginas.seek(static_cast<qint64>(p * 8))
                        || mapaDePaginas.read(reinterpret_cast<char*>(&entrada), 8) != 8)
                        return -1;
                    n += (entrada >> 63) & 1;
                }
            }
            return n;
        };
        QList<QByteArray> copias;
        for (const QByteArrayView f : fontes)
            copias << f.toByteArray();
        QVERIFY(presentes(fontes) > 100);
        DevolucaoDePaginas::devolver(fontes);
        QCOMPARE(presentes(fontes), 0);
        for (qsizetype i = 0; i < fontes.size(); ++i)
            QVERIFY(fontes.at(i) == copias.at(i));

        // E o app segue: a janela abre de novo depois.
        TaveloApp app(plataforma());
        InterfaceDoTavelo interface(app);
        interface.abrirJanela();
        QPointer<QQuickWindow> janela = interface.janela();
        QVERIFY(janela);
        QVERIFY(QTest::qWaitForWindowExposed(janela));
        QVERIFY(janela->close());
        QTRY_VERIFY(!janela);
    }

    // Sem navegador que abra: enquanto a entrada espera, a janela mostra o endereço da
    // autorização, e "Copiar endereço" o põe na área de transferência; aberto de lá em
    // qualquer navegador, a entrada termina. Cancelada ou concluída, o endereço some.
    void enderecoDaEntradaParaCopiar() {
        PlataformaDoTavelo p = plataforma();
        QList<QUrl> pedidos;
        p.abrir = [&pedidos](const QUrl& url) { pedidos << url; };
        TaveloApp app(std::move(p));
        InterfaceDoTavelo interface(app);
        VistaDoTavelo& vista = interface.vista();
        QQuickWindow* janela = interface.janela();
        QTRY_VERIFY(achar(janela, QStringLiteral("entrada")));
        QCOMPARE(vista.enderecoDaEntrada(), QString());

        // A primeira, cancelada: nada fica para copiar.
        app.conta().entrar();
        QTRY_COMPARE(pedidos.size(), 1);
        QCOMPARE(vista.enderecoDaEntrada(), pedidos.at(0).toString(QUrl::FullyEncoded));
        vista.cancelarEntrada();
        QCoro::waitFor(app.conta().entrada()->valor());
        QCOMPARE(vista.enderecoDaEntrada(), QString());

        // A segunda: o endereço dela (outro estado), à vista e copiado pelo botão.
        app.conta().entrar();
        QTRY_COMPARE(pedidos.size(), 2);
        const QString endereco = pedidos.at(1).toString(QUrl::FullyEncoded);
        QVERIFY(endereco != pedidos.at(0).toString(QUrl::FullyEncoded));
        QCOMPARE(vista.enderecoDaEntrada(), endereco);
        QQuickItem* campo = nullptr;
        QTRY_VERIFY((campo = achar(janela, QStringLiteral("enderecoDaEntrada"))) && campo->isVisible());
        QCOMPARE(campo->property("text").toString(), endereco);
        QCOMPARE(campo->property("readOnly").toBool(), true);
        QQuickItem* botao = achar(janela, QStringLiteral("copiarEndereco"));
        QVERIFY(botao && botao->isVisible());
        QGuiApplication::clipboard()->clear();
        QVERIFY(QMetaObject::invokeMethod(botao, "acionar"));
        const QString copiado = QGuiApplication::clipboard()->text();
        QCOMPARE(copiado, endereco);

        navegacoes.push_back(local.navegar(QUrl(copiado)));
        QCoro::waitFor(app.conta().entrada()->valor());
        QVERIFY(app.conta().conectada());
        QCOMPARE(vista.enderecoDaEntrada(), QString());
        QTRY_VERIFY(achar(janela, QStringLiteral("comMenu")));
        QCoro::waitFor(app.conta().sair());
    }

    // Outro programa da sessão aperta "Parar e descartar" e "Fechar o app" no menu da
    // bandeja: recebe um erro e nada acontece. Vindo da barra, "Parar e descartar" pede a
    // confirmação na janela; só a gravação daquele momento é descartada, e só confirmada.
    void menuDaBandejaNaoPerdeAGravacao() {
        const QString endereco = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        QDBusConnection barra = QDBusConnection::connectToBus(endereco, QStringLiteral("barra"));
        QDBusConnection intruso = QDBusConnection::connectToBus(endereco, QStringLiteral("intruso"));
        QVERIFY(barra.isConnected() && intruso.isConnected());
        VigiaFalso vigia;  // no GNOME, a barra é o vigia
        QVERIFY(vigia.publicar(barra));
        const auto retirar = qScopeGuard([&] { vigia.retirar(barra); });

        TaveloApp app(plataforma());
        InterfaceDoTavelo interface(app);
        VistaDoTavelo& vista = interface.vista();
        interface.mostrar();
        QTRY_COMPARE(interface.item()->estaRegistrado(), std::optional<bool>(true));
        QCOMPARE(vigia.registrados, QStringList{QDBusConnection::sessionBus().baseService()});
        app.conta().entrar();
        QCoro::waitFor(app.conta().entrada()->valor());
        QVERIFY(app.conta().conectada());
        QCoro::waitFor(app.chaveCarregada());
        QCoro::waitFor(app.gravador().gravar());
        QVERIFY2(app.gravador().gravando(), qPrintable(app.gravador().textoDoAlerta()));
        const QUuid primeira = *app.gravador().idAtual();

        const auto idDe = [&interface](const QString& texto) {
            for (const auto& l : interface.menu()->linhas())
                if (l.texto == texto)
                    return l.id;
            return -1;
        };
        QTRY_VERIFY(idDe(QStringLiteral("Parar e descartar")) > 0);
        const int descartar = idDe(QStringLiteral("Parar e descartar"));
        const int fechar = idDe(QStringLiteral("Fechar o app"));
        const auto clicar = [](QDBusConnection& quem, int id) {
            QDBusMessage m = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
                                                            MenuDaBandeja::caminho,
                                                            QStringLiteral("com.canonical.dbusmenu"),
                                                            QStringLiteral("Event"));
            m << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << 0u;
            return quem.call(m, QDBus::BlockWithGui, 5000);
        };

        for (int id : {descartar, fechar}) {
            const QDBusMessage recusa = clicar(intruso, id);
            QCOMPARE(recusa.type(), QDBusMessage::ErrorMessage);
            QCOMPARE(recusa.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
        }
        QTest::qWait(300);
        QCOMPARE(app.gravador().idAtual(), std::optional(primeira));
        QVERIFY(!vista.descartando());

        // Da barra: a janela pergunta; cancelar deixa a gravação seguir.
        QCOMPARE(clicar(barra, descartar).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(vista.descartando());
        QTRY_VERIFY(interface.janela() && interface.janela()->isVisible());
        QQuickItem* confirmacao = nullptr;
        QTRY_VERIFY((confirmacao = achar(interface.janela(), QStringLiteral("confirmarDescarte")))
                    && confirmacao->isVisible());
        vista.cancelarDescarte();
        QVERIFY(!confirmacao->isVisible());
        QCOMPARE(app.gravador().idAtual(), std::optional(primeira));

        // A gravação pedida acaba (guardada) e outra começa: confirmar não descarta a nova.
        QCOMPARE(clicar(barra, descartar).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(vista.descartando());
        app.gravador().parar();
        QVERIFY(!vista.descartando());
        QCoro::waitFor(app.gravador().guardado());
        QCoro::waitFor(app.gravador().gravar());
        const QUuid segunda = *app.gravador().idAtual();
        vista.confirmarDescarte();
        QCOMPARE(app.gravador().idAtual(), std::optional(segunda));

        // Confirmado: a gravação em andamento sai, a guardada fica.
        QCOMPARE(clicar(barra, descartar).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(vista.descartando());
        vista.confirmarDescarte();
        QVERIFY(!app.gravador().gravando());
        QCoro::waitFor(app.gravador().guardado());
        QStringList ids;
        for (const Gravacao& g : app.gravador().gravacoes())
            ids << g.id().toString();
        QVERIFY2(ids.contains(primeira.toString()) && !ids.contains(segunda.toString()), qPrintable(ids.join(' ')));
        QCoro::waitFor(app.conta().sair());
    }

    // Ouvir uma gravação sem áudio mostra a falha; "Sair e apagar" apaga as gravações e o
    // projeto padrão guardado antes de a conta sair.
    void ouvirFalhaESairApagando() {
        TaveloApp app(plataforma());
        VistaDoTavelo vista(app);
        app.conta().entrar();
        QCoro::waitFor(app.conta().entrada()->valor());
        QVERIFY(app.conta().conectada());
        QCoro::waitFor(app.chaveCarregada());
        QTRY_COMPARE_WITH_TIMEOUT(app.projetos().disponiveis().size(), 1, 10000);
        app.projetos().escolher(app.projetos().disponiveis().at(0));
        QVERIFY(preferencias->valor(Projetos::chaveDoPadrao).has_value());
        app.enviador().envioBloqueado = [] { return true; };

        QCoro::waitFor(app.gravador().gravar());
        QVERIFY2(app.gravador().gravando(), qPrintable(app.gravador().textoDoAlerta()));
        QTRY_VERIFY(ffmpegNoProcesso());  // a gravação o abre
        QTest::qWait(1200);
        app.gravador().parar();
        QCoro::waitFor(app.gravador().guardado());
        QCOMPARE(app.gravador().gravacoes().size(), 1);
        const Gravacao gravacao = app.gravador().gravacoes().at(0);

        // Sem o arquivo de áudio: a falha única de ouvir, e nada toca.
        QVERIFY(QFile::remove(app.plataforma().guarda->audio(gravacao.id())));
        QCOMPARE(vista.falha(), QString());
        vista.ouvir(0);
        QTRY_COMPARE_WITH_TIMEOUT(vista.falha(), TelaPrincipal::falhaAoOuvir, 5000);

        // Pedir para apagar mostra a confirmação com o título da gravação.
        vista.pedirApagar(0);
        QVERIFY(vista.apagando().startsWith(gravacao.titulo(QTimeZone::systemTimeZone())));
        vista.cancelarApagar();
        QCOMPARE(vista.apagando(), QString());

        vista.pedirSaida();
        QVERIFY(vista.saindo());
        vista.sair(true);
        QVERIFY(!vista.saindo());
        QVERIFY(app.gravador().gravacoes().isEmpty());
        QVERIFY(!preferencias->valor(Projetos::chaveDoPadrao).has_value());
        QVERIFY(!app.plataforma().guarda->temCifradas());
        QTRY_VERIFY_WITH_TIMEOUT(!app.conta().conectada(), 10000);
    }

    void enderecoInvalidoMostraOsQuatroElementos() {
        EnderecoInvalidoApp janela(QStringLiteral("Esta montagem não traz o endereço do Portal."));
        janela.mostrar();
        const auto raizes = janela.motor().rootObjects();
        QCOMPARE(raizes.size(), 1);
        auto* w = qobject_cast<QQuickWindow*>(raizes.first());
        QVERIFY(w);
        QCOMPARE(w->title(), QStringLiteral("Tavelo"));
        QCOMPARE(w->objectName(), QStringLiteral("endereco-invalido"));
        QQuickItem* aviso = achar(w, QStringLiteral("aviso"));
        QVERIFY(aviso);
        QCOMPARE(aviso->property("texto").toString(), QStringLiteral("Esta montagem não traz o endereço do Portal."));
        QVERIFY(achar(w, QStringLiteral("fechar")));
        // Os quatro de margem a margem (32), com o texto no começo da linha.
        for (const QString& nome : {QStringLiteral("titulo"), QStringLiteral("aviso"), QStringLiteral("subtitulo"),
                                    QStringLiteral("fechar")}) {
            QQuickItem* item = achar(w, nome);
            QVERIFY2(item, qPrintable(nome));
            QTRY_COMPARE(item->width(), w->width() - 64.0);  // depois da volta de arranjo da janela
            QCOMPARE(item->mapToScene(QPointF(0, 0)).x(), 32.0);
        }
        for (const QString& nome : {QStringLiteral("titulo"), QStringLiteral("subtitulo")})
            QCOMPARE(achar(w, nome)->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignLeft));
    }
};

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Um barramento de sessão só deste teste: o menu da bandeja e o vigia de mentira não se
    // misturam com o do CI nem com o desktop de quem roda.
    BarramentoVazio barramento;
    if (barramento.endereco().isEmpty()) {
        std::fprintf(stderr, "dbus-daemon não subiu\n");
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", barramento.endereco().toUtf8());
    QApplication app(argc, argv);
    TesteTaveloApp teste;
    return QTest::qExec(&teste, argc, argv);
}

#include "teste_tavelo_app.moc"

// Capturas das telas do app com dados de exemplo: a entrada (desconectada, entrando e
// com a falha da última entrada), cada seção da janela, gravações em cada situação de
// envio (com o motivo de uma falha e uma de outro Portal), o aviso do gravador, o
// painel sem conta, conectado, enviando, com a pergunta da reunião e gravando, o alerta
// com o botão da configuração de som (janela e painel), o envio
// parado por versão, a atualização pronta (cartão, Sobre e painel) e a janela de
// endereço inválido, nas aparências clara e escura. Um PNG por cena e aparência.
//
//   capturas-do-app <pasta>
//
// Sobe o Portal local (como os testes) e precisa de uma tela (o Xvfb serve).
#include "ArmazemNaMemoria.h"
#include "ArvoreVisual.h"
#include "FontesFalsas.h"
#include "PortalLocalDeTeste.h"
#include "PreferenciasNaMemoria.h"
#include "ReuniaoFalsa.h"

#include "EnderecoInvalidoApp.h"
#include "EscutaLocal.h"
#include "InterfaceDoTavelo.h"
#include "TaveloApp.h"
#include "VistaDoTavelo.h"

#include "atualizacao/Atualizador.h"
#include "atualizacao/ComportamentoDaAtualizacao.h"
#include "atualizacao/ConfiguracaoDoAtualizador.h"
#include "atualizacao/LigacaoDoAtualizador.h"
#include "atualizacao/RegistroDeInicio.h"
#include "envio/Enviador.h"
#include "portal/Portal.h"
#include "portal/Projetos.h"
#include "telas/Aparencia.h"
#include "telas/Telas.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

namespace {

class RegistroParado : public RegistroDeInicio {
public:
    SituacaoDeInicio situacao() const override { return SituacaoDeInicio::desligada; }
    void ligar() override {}
    void desligar() override {}
};

// O motor de atualização parado: liga sem nada baixar; a cena põe a versão pronta à mão.
class AtualizadorParado : public Atualizador {
public:
    void ligar() override {}
    void desligar() override {}
    void verificar() override {}
};

void esperar(int ms) {
    QElapsedTimer relogio;
    relogio.start();
    while (relogio.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

template<typename Condicao>
bool esperarAte(Condicao condicao, int ms = 15000) {
    QElapsedTimer relogio;
    relogio.start();
    while (!condicao()) {
        if (relogio.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTextStream erro(stderr);
    if (app.arguments().size() != 2) {
        erro << "uso: capturas-do-app <pasta>\n";
        return 2;
    }
    QDir pasta(app.arguments().at(1));
    if (!pasta.mkpath(QStringLiteral("."))) {
        erro << "não foi possível criar a pasta " << pasta.path() << '\n';
        return 1;
    }
    Telas::iniciar();

    // Um GNOME com o painel Som (de mentira) no PATH: os botões "Abrir Configurações" aparecem.
    QTemporaryDir programas;
    {
        QFile painelDeSom(programas.filePath(QStringLiteral("gnome-control-center")));
        if (!painelDeSom.open(QIODevice::WriteOnly) || painelDeSom.write("#!/bin/sh\n") < 0) {
            erro << "não foi possível criar o painel de som de mentira\n";
            return 1;
        }
        painelDeSom.close();
        painelDeSom.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(programas.path()) + ':' + qgetenv("PATH"));
        qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    }

    PortalLocalDeTeste local;
    if (!local.iniciar({QStringLiteral("--autorizacao"), QStringLiteral("automatica"), QStringLiteral("--nome"),
                        QStringLiteral("Ana Souza"), QStringLiteral("--projetos"),
                        QStringLiteral(R"([{"chave":"p1","nome":"Comercial"},{"chave":"p2","nome":"Suporte"}])")})) {
        erro << local.erro() << '\n';
        return 1;
    }
    QTemporaryDir dados;
    bool seguirNavegador = false;
    std::vector<QCoro::Task<int>> navegacoes;
    auto microfoneMudo = std::make_shared<bool>(false);
    auto semPermissao = std::make_shared<bool>(false);
    auto appsNoMicrofone = std::make_shared<QStringList>();
    auto observador = std::make_shared<ObservadorFalso>();

    PlataformaDoTavelo p;
    p.portal = local.endereco();
    p.servico = std::make_shared<Portal>(local.endereco(), QList<QSslCertificate>{local.ca()});
    p.armazem = std::make_shared<ArmazemNaMemoria>();
    p.preferencias = std::make_shared<PreferenciasNaMemoria>();
    p.guarda = Guarda(dados.filePath(QStringLiteral("Gravacoes")));
    p.microfone = [microfoneMudo] {
        FonteFalsa::Config c;
        c.disponivel = !*microfoneMudo;
        c.entrega = !*microfoneMudo;
        return std::make_shared<FonteFalsa>(c);
    };
    p.computador = [] { return std::make_shared<FonteFalsa>(); };
    p.permitirMicrofone = [semPermissao]() -> QCoro::Task<bool> { co_return !*semPermissao; };
    p.escuta = [] { return std::make_shared<EscutaLocal>(); };
    p.abrir = [&](const QUrl& url) {
        if (seguirNavegador)
            navegacoes.push_back(local.navegar(url));
    };
    p.dispositivo = QStringLiteral("Máquina de capturas");
    p.appsUsandoMicrofone = [appsNoMicrofone] { return *appsNoMicrofone; };
    p.observador = [observador] { return observador; };
    p.registro = [] { return std::make_unique<RegistroParado>(); };
    p.argumentos = {QStringLiteral("tavelo")};
    p.informacoes = QJsonObject{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4.0")}};

    // A mesma plataforma, com outra pasta, serve ao app da atualização pronta.
    const PlataformaDoTavelo base = p;
    std::optional<TaveloApp> primeiro;
    primeiro.emplace(std::move(p));
    TaveloApp& tavelo = *primeiro;
    // As gravações ficam na situação escrita aqui: a fila não envia.
    tavelo.enviador().envioBloqueado = [] { return true; };
    std::optional<InterfaceDoTavelo> primeiraInterface;
    primeiraInterface.emplace(tavelo);
    InterfaceDoTavelo& interface = *primeiraInterface;
    int avisos = 0;
    const auto contarAvisos = [&](const QList<QQmlError>& lista) {
        for (const auto& e : lista)
            erro << e.toString() << '\n';
        avisos += lista.size();
    };
    QObject::connect(&interface.motor(), &QQmlEngine::warnings, contarAvisos);
    QQuickWindow* janela = interface.janela();
    QQuickWindow* painel = interface.painel();
    if (!janela || !painel) {
        erro << "as janelas não carregaram\n";
        return 1;
    }
    janela->show();
    painel->show();

    QList<std::pair<QString, std::function<void()>>> cenas;
    auto gravarCena = [&](const QString& nome, QQuickWindow* w) {
        for (const bool escura : {false, true}) {
            Aparencia::instancia().forcar(escura);
            esperar(250);
            const QImage imagem = w->grabWindow();
            const QString arquivo =
                pasta.filePath(nome + (escura ? QStringLiteral("-escura.png") : QStringLiteral("-clara.png")));
            if (imagem.isNull() || !imagem.save(arquivo))
                erro << "não foi possível gravar " << arquivo << '\n';
        }
    };

    // Sem conta, e com a falha da última entrada.
    gravarCena(QStringLiteral("entrada-desconectada"), janela);
    gravarCena(QStringLiteral("painel-sem-conta"), painel);
    tavelo.conta().entrar();
    esperar(300);
    gravarCena(QStringLiteral("entrada-entrando"), janela);
    tavelo.conta().cancelar();
    esperarAte([&] { return !tavelo.conta().entrando(); });

    // Uma entrada que o Portal recusa na troca do código: a falha fica na entrada e no painel.
    seguirNavegador = true;
    local.falhar(QStringLiteral("troca"), 500);
    tavelo.conta().entrar();
    if (!esperarAte([&] { return !tavelo.conta().entrando() && !tavelo.conta().textoDaFalha().isEmpty(); })) {
        erro << "a entrada recusada não mostrou falha\n";
        return 1;
    }
    gravarCena(QStringLiteral("entrada-com-falha"), janela);
    gravarCena(QStringLiteral("painel-sem-conta-com-falha"), painel);

    // Entrar pelo navegador.
    const auto entrar = [&](TaveloApp& app) {
        app.conta().entrar();
        if (!esperarAte([&] { return app.conta().conectada(); })) {
            erro << "a entrada não concluiu: " << app.conta().textoDaFalha() << '\n';
            return false;
        }
        QCoro::waitFor(app.chaveCarregada());
        return true;
    };
    if (!entrar(tavelo))
        return 1;
    esperarAte([&] { return tavelo.projetos().disponiveis().size() == 2; });

    // Uma gravação por situação de envio e uma de outro Portal.
    auto gravarUma = [&](std::optional<EnvioDaGravacao> envio, bool outroPortal) {
        const auto portal = tavelo.gravador().portal;
        if (outroPortal)
            tavelo.gravador().portal = QUrl(QStringLiteral("https://outro.exemplo/"));
        QCoro::waitFor(tavelo.gravador().gravar(outroPortal ? std::optional<QString>() : QStringLiteral("Zoom")));
        esperar(1200);
        tavelo.gravador().parar();
        QCoro::waitFor(tavelo.gravador().guardado());
        tavelo.gravador().portal = portal;
        const auto id = tavelo.gravador().gravacoes().value(0).id();
        if (envio)
            QCoro::waitFor(tavelo.gravador().registrarEnvio(*envio, id));
    };
    using C = EnvioDaGravacao::Codigo;
    gravarUma(EnvioDaGravacao{C::ausente, {}, QUuid::createUuid(), QDateTime::currentDateTimeUtc()}, false);
    gravarUma(EnvioDaGravacao{C::apagada, {}, QUuid::createUuid(), QDateTime::currentDateTimeUtc()}, false);
    gravarUma(EnvioDaGravacao{C::enviada, {}, QUuid::createUuid(), QDateTime::currentDateTimeUtc()}, false);
    gravarUma(EnvioDaGravacao{C::falhou, QStringLiteral("O Portal recusou o arquivo (413)."), {}, {}}, false);
    gravarUma(std::nullopt, false);  // esta fica "Enviando", abaixo
    gravarUma(std::nullopt, true);
    gravarUma(std::nullopt, false);
    // Cada gravação guardada roda a fila, que devolve a "aguardando" uma que ficou
    // "enviando" (envio interrompido): a marca vem depois que a última rodada acaba.
    esperar(500);
    QCoro::waitFor(tavelo.gravador().registrarEnvio(EnvioDaGravacao{C::enviando, {}, {}, {}},
                                                    tavelo.gravador().gravacoes().value(2).id()));
    tavelo.gravador().atualizar();

    const QStringList secoes{QStringLiteral("gravacoes"), QStringLiteral("geral"), QStringLiteral("gravacao"),
                             QStringLiteral("notificacoes"), QStringLiteral("sobre"), QStringLiteral("conta")};
    for (int i = 0; i < secoes.size(); ++i) {
        interface.vista().escolherSecao(i);
        gravarCena(QStringLiteral("secao-") + secoes.at(i), janela);
    }
    interface.vista().escolherSecao(0);
    // A lista rolada, para as outras situações de envio.
    esperar(200);
    if (QQuickItem* lista = acharEm(janela->contentItem(), QStringLiteral("listaDeGravacoes"))) {
        for (int passo = 1; passo <= 2; ++passo) {
            const double fim = std::max(0.0, lista->property("contentHeight").toDouble() - lista->height());
            lista->setProperty("contentY", passo == 1 ? std::min(330.0, fim) : fim);
            gravarCena(QStringLiteral("secao-gravacoes-rolada-%1").arg(passo), janela);
        }
        lista->setProperty("contentY", 0);
    }
    // Com uma gravação enviando, o painel diz "Enviando".
    gravarCena(QStringLiteral("painel-conectado"), painel);

    // Uma reunião no microfone, sem gravar sozinho: o painel pergunta.
    if (tavelo.vigia().automatico())
        tavelo.vigia().definirAutomatico(false);
    *appsNoMicrofone = {QStringLiteral("Zoom")};  // a sonda real já devolve o nome mostrado
    if (observador->aoMudar)
        observador->aoMudar();
    if (!esperarAte([&] { return !interface.vista().reuniao().isEmpty(); })) {
        erro << "a reunião não foi detectada\n";
        return 1;
    }
    gravarCena(QStringLiteral("painel-reuniao"), painel);
    interface.vista().agoraNao();
    appsNoMicrofone->clear();
    if (observador->aoMudar)
        observador->aoMudar();
    esperar(300);

    // Gravando, com o aviso do microfone que falta.
    *microfoneMudo = true;
    QCoro::waitFor(tavelo.gravador().gravar());
    esperar(2500);
    gravarCena(QStringLiteral("gravando-com-aviso"), janela);
    gravarCena(QStringLiteral("painel-gravando"), painel);
    tavelo.gravador().descartar();
    esperar(300);
    *microfoneMudo = false;

    // Sem a permissão do microfone: o alerta oferece abrir a configuração de som.
    *semPermissao = true;
    QCoro::waitFor(tavelo.gravador().gravar());
    gravarCena(QStringLiteral("aviso-com-configuracoes"), janela);
    gravarCena(QStringLiteral("painel-aviso-com-configuracoes"), painel);
    *semPermissao = false;

    // As confirmações.
    interface.vista().pedirApagar(0);
    gravarCena(QStringLiteral("confirmar-apagar"), janela);
    interface.vista().cancelarApagar();
    interface.vista().pedirSaida();
    gravarCena(QStringLiteral("confirmar-saida"), janela);
    interface.vista().cancelarSaida();

    // O Portal pede uma versão mais nova e esta montagem não se atualiza: o envio para.
    QCoro::waitFor(tavelo.conta().sair());
    local.configurar(QJsonObject{{QStringLiteral("tavelo"), QJsonObject{{QStringLiteral("versaoMinima"), QStringLiteral("9.0")}}}});
    if (!entrar(tavelo))
        return 1;
    if (!esperarAte([&] { return !interface.vista().envioParado().isEmpty(); })) {
        erro << "o envio parado não apareceu\n";
        return 1;
    }
    interface.vista().escolherSecao(0);
    gravarCena(QStringLiteral("envio-parado"), janela);
    gravarCena(QStringLiteral("painel-envio-parado"), painel);
    QCoro::waitFor(tavelo.conta().sair());
    local.configurar(QJsonObject{{QStringLiteral("tavelo"), QJsonValue()}});
    primeiraInterface.reset();
    primeiro.reset();

    // Uma montagem que se atualiza, com a versão 1.5.0 baixada e pronta.
    {
        PlataformaDoTavelo q = base;
        q.guarda = Guarda(dados.filePath(QStringLiteral("Gravacoes-atualizacao")));
        q.armazem = std::make_shared<ArmazemNaMemoria>();
        q.preferencias = std::make_shared<PreferenciasNaMemoria>();
        q.informacoes.insert(ConfiguracaoDoAtualizador::chaveDoAppcast,
                             local.endereco().resolved(QUrl(QStringLiteral("atualizacoes/feed.xml"))).toString());
        q.informacoes.insert(ConfiguracaoDoAtualizador::chaveDaChavePublica,
                             QString::fromLatin1(QByteArray(32, '\x2a').toBase64()));
        q.atualizador = [](const ConfiguracaoDoAtualizador&) { return std::make_shared<AtualizadorParado>(); };
        TaveloApp outro(std::move(q));
        outro.enviador().envioBloqueado = [] { return true; };
        InterfaceDoTavelo outraInterface(outro);
        QObject::connect(&outraInterface.motor(), &QQmlEngine::warnings, contarAvisos);
        QQuickWindow* outraJanela = outraInterface.janela();
        QQuickWindow* outroPainel = outraInterface.painel();
        if (!outraJanela || !outroPainel) {
            erro << "as janelas do app da atualização não carregaram\n";
            return 1;
        }
        outraJanela->show();
        outroPainel->show();
        if (!entrar(outro))
            return 1;
        if (!esperarAte([&] { return outro.ligacao().ligado(); })) {
            erro << "o atualizador não ligou\n";
            return 1;
        }
        outro.versaoNova().naoEncontrou();
        outraInterface.vista().escolherSecao(4);
        gravarCena(QStringLiteral("sobre-atualizacoes"), outraJanela);
        outro.versaoNova().pronta(QStringLiteral("1.5.0"), false, [] {});
        gravarCena(QStringLiteral("sobre-atualizacao-pronta"), outraJanela);
        outraInterface.vista().escolherSecao(0);
        gravarCena(QStringLiteral("atualizacao-pronta"), outraJanela);
        gravarCena(QStringLiteral("painel-atualizacao-pronta"), outroPainel);
        QCoro::waitFor(outro.conta().sair());
    }

    // A janela de endereço inválido.
    {
        EnderecoInvalidoApp invalido(QStringLiteral("O endereço do Portal desta montagem não é https: http://portal.exemplo"));
        invalido.mostrar();
        if (auto* w = qobject_cast<QQuickWindow*>(invalido.motor().rootObjects().value(0)))
            gravarCena(QStringLiteral("endereco-invalido"), w);
    }

    if (avisos > 0) {
        erro << avisos << " avisos do QML nas capturas\n";
        return 1;
    }
    QTextStream(stdout) << "capturas em " << pasta.absolutePath() << '\n';
    return 0;
}

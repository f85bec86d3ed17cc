// Capturas das telas do app com dados de exemplo: a entrada (desconectada e entrando),
// cada seção da janela, gravações em cada situação de envio (com o motivo de uma falha
// e uma de outro Portal), o aviso do gravador, o painel nos dois arranjos e a janela de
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
    p.permitirMicrofone = []() -> QCoro::Task<bool> { co_return true; };
    p.escuta = [] { return std::make_shared<EscutaLocal>(); };
    p.abrir = [&](const QUrl& url) {
        if (seguirNavegador)
            navegacoes.push_back(local.navegar(url));
    };
    p.dispositivo = QStringLiteral("Máquina de capturas");
    p.appsUsandoMicrofone = [] { return QStringList(); };
    p.observador = [] { return std::make_shared<ObservadorFalso>(); };
    p.registro = [] { return std::make_unique<RegistroParado>(); };
    p.argumentos = {QStringLiteral("tavelo")};
    p.informacoes = QJsonObject{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4.0")}};

    TaveloApp tavelo(std::move(p));
    // As gravações ficam na situação escrita aqui: a fila não envia.
    tavelo.enviador().envioBloqueado = [] { return true; };
    InterfaceDoTavelo interface(tavelo);
    int avisos = 0;
    QObject::connect(&interface.motor(), &QQmlEngine::warnings, [&](const QList<QQmlError>& lista) {
        for (const auto& e : lista)
            erro << e.toString() << '\n';
        avisos += lista.size();
    });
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

    // Entrar pelo navegador.
    seguirNavegador = true;
    tavelo.conta().entrar();
    if (!esperarAte([&] { return tavelo.conta().conectada(); })) {
        erro << "a entrada não concluiu: " << tavelo.conta().textoDaFalha() << '\n';
        return 1;
    }
    QCoro::waitFor(tavelo.chaveCarregada());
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
            tavelo.gravador().registrarEnvio(*envio, id);
    };
    using C = EnvioDaGravacao::Codigo;
    gravarUma(EnvioDaGravacao{C::ausente, {}, QUuid::createUuid(), QDateTime::currentDateTimeUtc()}, false);
    gravarUma(EnvioDaGravacao{C::apagada, {}, QUuid::createUuid(), QDateTime::currentDateTimeUtc()}, false);
    gravarUma(EnvioDaGravacao{C::enviada, {}, QUuid::createUuid(), QDateTime::currentDateTimeUtc()}, false);
    gravarUma(EnvioDaGravacao{C::falhou, QStringLiteral("O Portal recusou o arquivo (413)."), {}, {}}, false);
    gravarUma(EnvioDaGravacao{C::enviando, {}, {}, {}}, false);
    gravarUma(std::nullopt, true);
    gravarUma(std::nullopt, false);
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
    gravarCena(QStringLiteral("painel-conectado"), painel);

    // Gravando, com o aviso do microfone que falta.
    *microfoneMudo = true;
    QCoro::waitFor(tavelo.gravador().gravar());
    esperar(2500);
    gravarCena(QStringLiteral("gravando-com-aviso"), janela);
    gravarCena(QStringLiteral("painel-gravando"), painel);
    tavelo.gravador().descartar();
    esperar(300);

    // As confirmações.
    interface.vista().pedirApagar(0);
    gravarCena(QStringLiteral("confirmar-apagar"), janela);
    interface.vista().cancelarApagar();
    interface.vista().pedirSaida();
    gravarCena(QStringLiteral("confirmar-saida"), janela);
    interface.vista().cancelarSaida();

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

// O app diante do desktop: a classe das janelas no X11, o item da barra
// (StatusNotifierItem) e o menu dele (dbusmenu) falados num barramento D-Bus
// privado, com um vigia falso no papel da barra, e o ícone simbólico instalado.
#include "AvisosNoSistema.h"
#include "ConteudoDoPainel.h"
#include "DesktopDasJanelas.h"
#include "IconeDaBandeja.h"
#include "IdentidadeDoApp.h"
#include "ItemDaBandeja.h"
#include "MenuDaBandeja.h"

#include "telas/Cor.h"

#include "BarramentoVazio.h"
#include "VigiaFalso.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <optional>

Q_DECLARE_METATYPE(ConteudoDoPainel::Estado)

namespace {

// O servidor de notificações do desktop: guarda cada Notify e cada CloseNotification.
class ServidorFalso : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Pedido {
        uint substitui;
        QString titulo;
        QString texto;
        QStringList acoes;
        QVariantMap dicas;
        int prazo;
    };
    QList<Pedido> pedidos;
    QList<uint> fechados;
    uint proximo = 7;

public slots:
    uint Notify(const QString&, uint substitui, const QString&, const QString& titulo, const QString& texto,
                const QStringList& acoes, const QVariantMap& dicas, int prazo) {
        pedidos.append({substitui, titulo, texto, acoes, dicas, prazo});
        return substitui ? substitui : proximo++;
    }
    void CloseNotification(uint id) { fechados << id; }

signals:
    void ActionInvoked(uint id, const QString& chave);
    void NotificationClosed(uint id, uint motivo);
};

// Cores no espaço sRGB: a razão de contraste da WCAG.
double luminancia(QColor c) {
    auto canal = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * canal(c.redF()) + 0.7152 * canal(c.greenF()) + 0.0722 * canal(c.blueF());
}
double contraste(QColor a, QColor b) {
    const double la = luminancia(a), lb = luminancia(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

ConteudoDoPainel::Estado conectada() {
    ConteudoDoPainel::Estado e;
    e.conexao = 2;
    e.cabecalho = QStringLiteral("Pronto para gravar");
    e.nome = QStringLiteral("Ana Teste");
    e.linhaDeEntrada = QStringLiteral("Entrar no Quorvo");
    return e;
}

QStringList textos(const QList<ConteudoDoPainel::Linha>& linhas) {
    QStringList t;
    for (const auto& l : linhas)
        t << (l.separador ? QStringLiteral("—") : l.texto);
    return t;
}

} // namespace

class TesteBandejaDoDesktop : public QObject {
    Q_OBJECT

    // Sem serviços ativáveis: "sem servidor de notificações" não pode subir o do Plasma instalado.
    std::optional<BarramentoVazio> barramento;
    int conexoes = 0;

    QDBusConnection conectar() {
        return QDBusConnection::connectToBus(barramento->endereco(), QStringLiteral("c%1").arg(++conexoes));
    }

    QVariantMap propriedades(QDBusConnection& host, const QString& servico, const QString& caminho,
                             const QString& interface) {
        QDBusMessage pedido = QDBusMessage::createMethodCall(servico, caminho, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                             QStringLiteral("GetAll"));
        pedido << interface;
        const QDBusReply<QVariantMap> resposta = host.call(pedido, QDBus::BlockWithGui, 5000);
        return resposta.isValid() ? resposta.value() : QVariantMap();
    }

private slots:
    void initTestCase() {
        barramento.emplace();
        QVERIFY2(!barramento->endereco().isEmpty(), "dbus-daemon não subiu");
    }

    void cleanupTestCase() { barramento.reset(); }

    // No X11 a classe das janelas (instância e classe) é o id da entrada .desktop, que é
    // também o nome da entrada que o app passa ao Wayland.
    void classeDaJanelaEhOIdDaEntrada() {
        QCOMPARE(IdentidadeDoApp::id, QStringLiteral("com.quorvo.Tavelo"));
        QCOMPARE(QGuiApplication::desktopFileName(), IdentidadeDoApp::id);
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("sem X11 (sem DISPLAY)");
        QWindow janela;
        janela.resize(50, 50);
        janela.show();
        QVERIFY(QTest::qWaitForWindowExposed(&janela));
        QCOMPARE(IdentidadeDoApp::classeX11(janela), (QStringList{IdentidadeDoApp::id, IdentidadeDoApp::id}));
    }

    // O item se registra no vigia com o nome único da conexão e a barra lê dele o ícone do
    // tema, o rótulo, a dica e o caminho do menu; muda o rótulo com o sinal Ayatana; o clique
    // chega com o ponto; o vigia que volta recebe o item de novo.
    void itemSeRegistraEAHostLeAsPropriedades() {
        QDBusConnection barra = conectar();
        QVERIFY(barra.isConnected());
        VigiaFalso vigia;
        QVERIFY(vigia.publicar(barra));

        QDBusConnection app = conectar();
        MenuDaBandeja menu(app);
        QVERIFY(menu.exportar());
        ItemDaBandeja item(app, QDBusObjectPath(MenuDaBandeja::caminho));
        item.mudarSoMenu(true);
        QList<PixmapDoItem> imagens{ItemDaBandeja::pixmap(IconeDaBandeja::imagem(false, 22, Qt::white))};
        item.mudarIcone(IconeDaBandeja::nome(false), imagens);
        item.mudarDica(QStringLiteral("Tavelo"), QStringLiteral("Pronto para gravar"));
        QSignalSpy registros(&item, &ItemDaBandeja::registrado);
        item.registrar();
        QVERIFY(registros.wait(5000));
        QCOMPARE(registros.at(0).at(0).toBool(), true);
        QCOMPARE(vigia.registrados, QStringList{app.baseService()});
        QCOMPARE(vigia.remetentes, QStringList{app.baseService()});

        const QString servico = app.baseService();
        const QString sni = QStringLiteral("org.kde.StatusNotifierItem");
        QVariantMap p = propriedades(barra, servico, ItemDaBandeja::caminho, sni);
        QCOMPARE(p.value(QStringLiteral("Id")).toString(), QStringLiteral("com.quorvo.Tavelo"));
        QCOMPARE(p.value(QStringLiteral("Title")).toString(), QStringLiteral("Tavelo"));
        QCOMPARE(p.value(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
        QCOMPARE(p.value(QStringLiteral("Category")).toString(), QStringLiteral("ApplicationStatus"));
        QCOMPARE(p.value(QStringLiteral("IconName")).toString(), QStringLiteral("com.quorvo.Tavelo-symbolic"));
        QCOMPARE(p.value(QStringLiteral("ItemIsMenu")).toBool(), true);
        QCOMPARE(p.value(QStringLiteral("Menu")).value<QDBusObjectPath>().path(), MenuDaBandeja::caminho);
        QCOMPARE(p.value(QStringLiteral("XAyatanaLabel")).toString(), QString());
        const auto pixmaps = qdbus_cast<QList<PixmapDoItem>>(p.value(QStringLiteral("IconPixmap")).value<QDBusArgument>());
        QCOMPARE(pixmaps.size(), 1);
        QCOMPARE(pixmaps[0].largura, 22);
        QCOMPARE(pixmaps[0].argb.size(), 22 * 22 * 4);
        const auto dica = qdbus_cast<DicaDoItem>(p.value(QStringLiteral("ToolTip")).value<QDBusArgument>());
        QCOMPARE(dica.texto, QStringLiteral("Pronto para gravar"));

        // O rótulo: o tempo da gravação e "Reunião", avisados com o sinal Ayatana.
        QSignalSpy novos(this, SIGNAL(rotuloNovo(QString, QString)));
        QVERIFY(barra.connect(servico, ItemDaBandeja::caminho, sni, QStringLiteral("XAyatanaNewLabel"), this,
                              SIGNAL(rotuloNovo(QString, QString))));
        QSignalSpy icones(this, SIGNAL(iconeNovo()));
        QVERIFY(barra.connect(servico, ItemDaBandeja::caminho, sni, QStringLiteral("NewIcon"), this,
                              SIGNAL(iconeNovo())));
        for (const QString& rotulo : {QStringLiteral("00:04"), QStringLiteral("Reunião")}) {
            item.mudarRotulo(rotulo);
            QTRY_VERIFY(!novos.isEmpty());
            QCOMPARE(novos.takeLast().at(0).toString(), rotulo);
            QCOMPARE(propriedades(barra, servico, ItemDaBandeja::caminho, sni).value(QStringLiteral("XAyatanaLabel")).toString(),
                     rotulo);
        }
        item.mudarIcone(IconeDaBandeja::nome(true), imagens);
        QTRY_COMPARE(icones.size(), 1);
        QCOMPARE(propriedades(barra, servico, ItemDaBandeja::caminho, sni).value(QStringLiteral("IconName")).toString(),
                 QStringLiteral("com.quorvo.Tavelo-gravando-symbolic"));

        // O clique com o ponto.
        QSignalSpy ativacoes(&item, &ItemDaBandeja::ativado);
        QDBusMessage clique = QDBusMessage::createMethodCall(servico, ItemDaBandeja::caminho, sni, QStringLiteral("Activate"));
        clique << 1210 << 14;
        QCOMPARE(barra.call(clique, QDBus::BlockWithGui, 5000).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(ativacoes.size(), 1);
        QCOMPARE(ativacoes.at(0).at(0).toPoint(), QPoint(1210, 14));

        // Com o menu no clique (o Plasma no Wayland), o Activate volta com erro, sem ativar
        // nada: é o erro que faz o Plasma abrir o menu. O clique do meio segue ativando.
        item.mudarMenuNoClique(true);
        const QDBusMessage recusa = barra.call(clique, QDBus::BlockWithGui, 5000);
        QCOMPARE(recusa.type(), QDBusMessage::ErrorMessage);
        QCOMPARE(recusa.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
        QSignalSpy secundarias(&item, &ItemDaBandeja::ativadoSecundario);
        QDBusMessage meio = QDBusMessage::createMethodCall(servico, ItemDaBandeja::caminho, sni,
                                                           QStringLiteral("SecondaryActivate"));
        meio << 1210 << 14;
        QCOMPARE(barra.call(meio, QDBus::BlockWithGui, 5000).type(), QDBusMessage::ReplyMessage);
        QCOMPARE(secundarias.size(), 1);
        QCOMPARE(ativacoes.size(), 1);
        item.mudarMenuNoClique(false);

        // A barra reinicia: o vigia sai e volta, e o item se registra de novo.
        QVERIFY(barra.unregisterService(ItemDaBandeja::vigia));
        QTRY_COMPARE(registros.size(), 2);
        QCOMPARE(registros.at(1).at(0).toBool(), false);
        QVERIFY(barra.registerService(ItemDaBandeja::vigia));
        QTRY_COMPARE(vigia.registrados.size(), 2);
        QTRY_COMPARE(registros.size(), 3);
        QCOMPARE(registros.at(2).at(0).toBool(), true);
        QVERIFY(barra.unregisterService(ItemDaBandeja::vigia));
        barra.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }

    // Sem vigia (GNOME sem a extensão, Xvfb), o registro responde falso logo: quem usa cai
    // na bandeja do Qt ou na janela.
    void semVigiaORegistroFalha() {
        QDBusConnection app = conectar();
        ItemDaBandeja item(app, QDBusObjectPath(MenuDaBandeja::caminho));
        QSignalSpy registros(&item, &ItemDaBandeja::registrado);
        item.registrar();
        QVERIFY(registros.wait(5000));
        QCOMPARE(registros.at(0).at(0).toBool(), false);
        QCOMPARE(item.estaRegistrado(), std::optional<bool>(false));
    }

    // As linhas do menu seguem as do painel: ordem, condições e textos.
    void linhasDoPainel_data() {
        QTest::addColumn<ConteudoDoPainel::Estado>("estado");
        QTest::addColumn<QStringList>("esperadas");
        const QString fim = QStringLiteral("Fechar o app");
        const QString divisor = QStringLiteral("—");

        ConteudoDoPainel::Estado semConta;
        semConta.cabecalho = QStringLiteral("Entre para gravar");
        semConta.linhaDeEntrada = QStringLiteral("Entrar no Quorvo");
        semConta.avisoDoPainel = QStringLiteral("O Portal recusou a entrada.");
        semConta.alerta = QStringLiteral("não aparece sem conta");
        QTest::newRow("sem conta")
            << semConta << QStringList{"Entre para gravar", "O Portal recusou a entrada.", divisor, "Entrar no Quorvo", fim};

        auto parada = conectada();
        parada.valorDasGravacoes = QStringLiteral("2 aguardando envio");
        QTest::newRow("conectada, parada")
            << parada << QStringList{"Pronto para gravar", "Iniciar gravação", divisor, "Ana Teste · Conectado ao Quorvo",
                                     "Gravações · 2 aguardando envio", "Preferências", fim};

        auto reuniao = conectada();
        reuniao.reuniao = QStringLiteral("Zoom");
        reuniao.reuniaoDetectada = QStringLiteral("Reunião detectada no Zoom");
        reuniao.pronta = true;
        reuniao.prontaTitulo = QStringLiteral("Versão 1.5 pronta");
        reuniao.envioParado = QStringLiteral("Atualize para voltar a enviar.");
        QTest::newRow("reunião à espera, atualização pronta")
            << reuniao << QStringList{"Pronto para gravar", "Versão 1.5 pronta", "Reiniciar para atualizar",
                                      "Atualize para voltar a enviar.", "Reunião detectada no Zoom", "Gravar reunião",
                                      "Agora não", "Iniciar gravação", divisor, "Ana Teste · Conectado ao Quorvo",
                                      "Gravações", "Preferências", fim};

        auto gravando = conectada();
        gravando.cabecalho = QStringLiteral("Gravando · 00:04");
        gravando.gravando = true;
        gravando.pronta = true;
        gravando.esperandoGravacao = true;
        gravando.prontaTitulo = QStringLiteral("Versão 1.5 pronta");
        gravando.prontaTexto = QStringLiteral("Instala quando a gravação terminar.");
        gravando.alerta = QStringLiteral("O microfone parou.");
        gravando.ajustesDoAlerta = true;
        QTest::newRow("gravando com alerta")
            << gravando << QStringList{"Gravando · 00:04", "Versão 1.5 pronta", "Instala quando a gravação terminar.",
                                       "Parar", "Parar e descartar", "O microfone parou.", "Abrir Configurações",
                                       divisor, "Ana Teste · Conectado ao Quorvo", "Gravações", "Preferências", fim};
    }
    void linhasDoPainel() {
        QFETCH(ConteudoDoPainel::Estado, estado);
        QFETCH(QStringList, esperadas);
        QCOMPARE(textos(ConteudoDoPainel::linhas(estado)), esperadas);
    }

    // O host lê o menu pelo protocolo; o clique numa linha chega como a ação dela; o relógio
    // muda só os textos (propriedades), a pergunta da reunião muda o arranjo (revisão nova).
    void menuPeloProtocolo() {
        QDBusConnection app = conectar();
        QDBusConnection barra = conectar();
        MenuDaBandeja menu(app);
        QVERIFY(menu.exportar());
        auto estado = conectada();
        estado.gravando = true;
        estado.cabecalho = QStringLiteral("Gravando · 00:04");
        menu.mudarLinhas(ConteudoDoPainel::linhas(estado));

        const QString interface = QStringLiteral("com.canonical.dbusmenu");
        QDBusMessage pedido = QDBusMessage::createMethodCall(app.baseService(), MenuDaBandeja::caminho, interface,
                                                             QStringLiteral("GetLayout"));
        pedido << 0 << -1 << QStringList();
        QDBusMessage resposta = barra.call(pedido, QDBus::BlockWithGui, 5000);
        QCOMPARE(resposta.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(resposta.signature(), QStringLiteral("u(ia{sv}av)"));
        const uint revisao = resposta.arguments().at(0).toUInt();
        const auto raiz = qdbus_cast<ItemDoMenu>(resposta.arguments().at(1).value<QDBusArgument>());
        QStringList rotulos;
        int idDescartar = 0;
        for (const ItemDoMenu& filho : raiz.filhos) {
            const QString rotulo = filho.propriedades.value(QStringLiteral("label")).toString();
            rotulos << (filho.propriedades.value(QStringLiteral("type")).toString() == QLatin1String("separator")
                            ? QStringLiteral("—")
                            : rotulo);
            if (rotulo == QLatin1String("Parar e descartar"))
                idDescartar = filho.id;
        }
        QCOMPARE(rotulos, textos(ConteudoDoPainel::linhas(estado)));
        // A situação é texto, não botão.
        QCOMPARE(raiz.filhos.at(0).propriedades.value(QStringLiteral("enabled")), QVariant(false));

        QSignalSpy acoes(&menu, &MenuDaBandeja::acionada);
        QDBusMessage clique = QDBusMessage::createMethodCall(app.baseService(), MenuDaBandeja::caminho, interface,
                                                             QStringLiteral("Event"));
        clique << idDescartar << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << 0u;
        QCOMPARE(barra.call(clique, QDBus::BlockWithGui, 5000).type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(acoes.size(), 1);
        QCOMPARE(acoes.at(0).at(0).value<ConteudoDoPainel::Acao>(), ConteudoDoPainel::Acao::descartar);

        QSignalSpy textosNovos(this, SIGNAL(propriedadesNovas()));
        QVERIFY(barra.connect(app.baseService(), MenuDaBandeja::caminho, interface,
                              QStringLiteral("ItemsPropertiesUpdated"), this, SIGNAL(propriedadesNovas())));
        QSignalSpy arranjos(this, SIGNAL(arranjoNovo(uint, int)));
        QVERIFY(barra.connect(app.baseService(), MenuDaBandeja::caminho, interface, QStringLiteral("LayoutUpdated"),
                              this, SIGNAL(arranjoNovo(uint, int))));
        estado.cabecalho = QStringLiteral("Gravando · 00:05");
        menu.mudarLinhas(ConteudoDoPainel::linhas(estado));
        QTRY_COMPARE(textosNovos.size(), 1);
        QCOMPARE(arranjos.size(), 0);
        QCOMPARE(menu.revisao(), revisao);
        // A estrutura e o cabeçalho mudam juntos (a entrada na conta): revisão nova e, para os
        // hosts que guardam os itens pelo id, as propriedades novas do cabeçalho.
        estado.reuniao = QStringLiteral("Zoom");
        estado.reuniaoDetectada = QStringLiteral("Reunião detectada no Zoom");
        estado.cabecalho = QStringLiteral("Gravando · 00:06");
        menu.mudarLinhas(ConteudoDoPainel::linhas(estado));
        QTRY_COMPARE(arranjos.size(), 1);
        QCOMPARE(arranjos.at(0).at(0).toUInt(), revisao + 1);
        QTRY_COMPARE(textosNovos.size(), 2);
    }

    // Só quem desenha a bandeja aciona o menu: os donos dos hosts que o vigia lista ou, nos
    // vigias sem essa lista (GNOME, KDE), o próprio vigia e os nomes de host da convenção,
    // resolvidos aos donos. Outro programa da sessão recebe um erro e nada acontece; sem
    // host nenhum no barramento, qualquer um passa (aí o descarte confirma na janela).
    void soOsHostsAcionamOMenu_data() {
        QTest::addColumn<QString>("barra");
        QTest::addColumn<bool>("intrusoPassa");
        QTest::newRow("GNOME: a barra é o vigia") << "gnome" << false;
        QTest::newRow("KDE: o host pelo nome, que chega depois") << "kde" << false;
        QTest::newRow("vigia que lista os hosts") << "lista" << false;
        QTest::newRow("sem barra nenhuma") << "nenhuma" << true;
    }
    void soOsHostsAcionamOMenu() {
        QFETCH(QString, barra);
        QFETCH(bool, intrusoPassa);
        QDBusConnection app = conectar();
        MenuDaBandeja menu(app);
        QVERIFY(menu.exportar());
        auto estado = conectada();
        estado.gravando = true;
        estado.cabecalho = QStringLiteral("Gravando · 00:04");
        menu.mudarLinhas(ConteudoDoPainel::linhas(estado));
        const auto idDe = [&menu](const QString& texto) {
            for (const auto& l : menu.linhas())
                if (l.texto == texto)
                    return l.id;
            return -1;
        };
        const int descartar = idDe(QStringLiteral("Parar e descartar"));
        const int fechar = idDe(QStringLiteral("Fechar o app"));
        QVERIFY(descartar > 0 && fechar > 0);

        QDBusConnection doVigia = conectar();
        QDBusConnection host = conectar();
        QDBusConnection intruso = conectar();
        VigiaFalso vigia;
        QString nomeDoHost;
        if (barra == QLatin1String("gnome")) {
            QVERIFY(vigia.publicar(host));
        } else if (barra == QLatin1String("kde")) {
            QVERIFY(vigia.publicar(doVigia));
            nomeDoHost = QStringLiteral("org.kde.StatusNotifierHost-4242");
        } else if (barra == QLatin1String("lista")) {
            nomeDoHost = QStringLiteral("org.exemplo.Barra");
            vigia.hosts = QStringList{nomeDoHost};
            QVERIFY(vigia.publicar(doVigia));
            QVERIFY(host.registerService(nomeDoHost));
            // Com a lista do vigia, um nome de host da convenção não vale.
            QVERIFY(intruso.registerService(QStringLiteral("org.kde.StatusNotifierHost-1")));
        }
        const auto limpar = qScopeGuard([&] {
            vigia.retirar(barra == QLatin1String("gnome") ? host : doVigia);
            if (!nomeDoHost.isEmpty())
                host.unregisterService(nomeDoHost);
            intruso.unregisterService(QStringLiteral("org.kde.StatusNotifierHost-1"));
        });

        const QString interface = QStringLiteral("com.canonical.dbusmenu");
        const auto clicar = [&](QDBusConnection& quem, int id) {
            QDBusMessage m = QDBusMessage::createMethodCall(app.baseService(), MenuDaBandeja::caminho, interface,
                                                            QStringLiteral("Event"));
            m << id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << 0u;
            return quem.call(m, QDBus::BlockWithGui, 5000);
        };
        const auto clicarEmGrupo = [&](QDBusConnection& quem, const QList<int>& ids) {
            QList<EventoDoMenu> eventos;
            for (int id : ids)
                eventos.append({id, QStringLiteral("clicked"), QDBusVariant(QString()), 0});
            QDBusMessage m = QDBusMessage::createMethodCall(app.baseService(), MenuDaBandeja::caminho, interface,
                                                            QStringLiteral("EventGroup"));
            m << QVariant::fromValue(eventos);
            return quem.call(m, QDBus::BlockWithGui, 5000);
        };
        QSignalSpy acoes(&menu, &MenuDaBandeja::acionada);
        using ConteudoDoPainel::Acao;

        // Outro programa da sessão: "Parar e descartar" e "Fechar o app".
        const QDBusMessage sozinho = clicar(intruso, descartar);
        const QDBusMessage emGrupo = clicarEmGrupo(intruso, {fechar});
        if (intrusoPassa) {
            QCOMPARE(sozinho.type(), QDBusMessage::ReplyMessage);
            QCOMPARE(emGrupo.type(), QDBusMessage::ReplyMessage);
            QTRY_COMPARE(acoes.size(), 2);
            return;
        }
        for (const QDBusMessage& r : {sozinho, emGrupo}) {
            QCOMPARE(r.type(), QDBusMessage::ErrorMessage);
            QCOMPARE(r.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
        }
        QTest::qWait(100);
        QCOMPARE(acoes.size(), 0);

        // A barra: o host que chega depois do primeiro retrato também é achado.
        if (barra == QLatin1String("kde"))
            QVERIFY(host.registerService(nomeDoHost));
        QCOMPARE(clicar(host, descartar).type(), QDBusMessage::ReplyMessage);
        const QDBusMessage grupo = clicarEmGrupo(host, {fechar, 999});
        QCOMPARE(grupo.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(qdbus_cast<QList<int>>(grupo.arguments().value(0)), QList<int>{999});
        QTRY_COMPARE(acoes.size(), 2);
        QCOMPARE(acoes.at(0).at(0).value<Acao>(), Acao::descartar);
        QCOMPARE(acoes.at(1).at(0).value<Acao>(), Acao::fecharApp);
        QVERIFY(menu.hosts().donos().contains(host.baseService()));
        QVERIFY(!menu.hosts().donos().contains(intruso.baseService()));
    }

    // Os ícones instalados são os que o código desenha; o ponto da gravação tem a cor do
    // token, e o ícone das bandejas sem tema lê nas barras preta e branca.
    void iconesInstaladosEContraste() {
        for (bool gravando : {false, true}) {
            QFile arquivo(QStringLiteral(TAVELO_ICONES_DA_BANDEJA "/") + IconeDaBandeja::nome(gravando) +
                          QStringLiteral(".svg"));
            QVERIFY2(arquivo.open(QIODevice::ReadOnly), qPrintable(arquivo.fileName()));
            const QByteArray svg = arquivo.readAll();
            QCOMPARE(svg, IconeDaBandeja::svg(gravando));
            QCOMPARE(svg.contains("<ellipse"), gravando);
            QCOMPARE(svg.contains(Cor::erroVivo.resolver(true).name().toUtf8()), gravando);
        }
        for (QColor barra : {QColor(Qt::black), QColor(Qt::white)}) {
            QImage fundo(44, 44, QImage::Format_ARGB32_Premultiplied);
            fundo.fill(barra);
            const QImage icone =
                IconeDaBandeja::imagem(false, 44, Cor::marca.resolver(true), Cor::marca.resolver(false));
            // O pixel mais distante da barra sobre o desenho composto.
            QPainter(&fundo).drawImage(0, 0, icone);
            double melhor = 1;
            for (int y = 0; y < 44; ++y)
                for (int x = 0; x < 44; ++x)
                    melhor = std::max(melhor, contraste(fundo.pixelColor(x, y), barra));
            QVERIFY2(melhor >= 3.0, qPrintable(QStringLiteral("%1 contra %2").arg(melhor).arg(barra.name())));
        }
    }

    // Os avisos pelo servidor do desktop: o primeiro pega um id, as mudanças vão no mesmo
    // id, os botões viram ações e voltam pelo índice; fechado pela pessoa, a atualização
    // seguinte não o traz de volta, e o próximo aviso é outro.
    void avisosPeloServidorDoDesktop() {
        QDBusConnection barra = conectar();
        ServidorFalso servidor;
        QVERIFY(barra.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &servidor,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(barra.registerService(AvisosNoSistema::servico));
        QDBusConnection app = conectar();
        AvisosNoSistema avisos(app);
        QSignalSpy acoes(&avisos, &AvisosNoSistema::acionada);

        AvisosNoSistema::Aviso gravando{QStringLiteral("Gravação iniciada · Zoom"), QStringLiteral("Gravando · 00:00"),
                                        {QStringLiteral("Parar e descartar")}, true};
        avisos.mostrar(gravando, true);
        QTRY_COMPARE(avisos.id(), std::optional<uint>(7));
        QCOMPARE(servidor.pedidos.size(), 1);
        QCOMPARE(servidor.pedidos[0].substitui, 0u);
        QCOMPARE(servidor.pedidos[0].acoes, (QStringList{"0", "Parar e descartar"}));
        QCOMPARE(servidor.pedidos[0].dicas.value(QStringLiteral("desktop-entry")).toString(), IdentidadeDoApp::id);
        QCOMPARE(servidor.pedidos[0].dicas.value(QStringLiteral("urgency")).toInt(), 2);
        QVERIFY(!servidor.pedidos[0].dicas.contains(QStringLiteral("resident")));
        QCOMPARE(servidor.pedidos[0].prazo, 0);

        // O tempo corre no mesmo aviso.
        gravando.texto = QStringLiteral("Gravando · 00:01");
        avisos.mostrar(gravando, false);
        QTRY_COMPARE(servidor.pedidos.size(), 2);
        QCOMPARE(servidor.pedidos[1].substitui, 7u);
        QCOMPARE(servidor.pedidos[1].texto, QStringLiteral("Gravando · 00:01"));
        avisos.mostrar(gravando, false);  // nada mudou: nada vai
        QTest::qWait(100);
        QCOMPARE(servidor.pedidos.size(), 2);

        // O botão volta pelo índice; o de outro aviso não.
        emit servidor.ActionInvoked(8, QStringLiteral("0"));
        emit servidor.ActionInvoked(7, QStringLiteral("0"));
        QTRY_COMPARE(acoes.size(), 1);
        QCOMPARE(acoes.at(0).at(0).toInt(), 0);

        // Fechado pela pessoa: a atualização não o traz de volta.
        emit servidor.NotificationClosed(7, 2);
        QTRY_VERIFY(!avisos.naTela());
        gravando.texto = QStringLiteral("Gravando · 00:02");
        avisos.mostrar(gravando, false);
        QTest::qWait(100);
        QCOMPARE(servidor.pedidos.size(), 2);

        // O próximo aviso é outro, que some no tempo (urgência normal) e é fechado por quem chamou.
        avisos.mostrar({QStringLiteral("Gravação enviada"), QStringLiteral("A reunião chegou ao Quorvo."), {}, false}, true);
        QTRY_COMPARE(servidor.pedidos.size(), 3);
        QCOMPARE(servidor.pedidos[2].substitui, 0u);
        QCOMPARE(servidor.pedidos[2].dicas.value(QStringLiteral("urgency")).toInt(), 1);
        QTRY_VERIFY(avisos.id().has_value());
        const uint id = *avisos.id();
        avisos.fechar();
        QTRY_COMPARE(servidor.fechados, QList<uint>{id});
        QVERIFY(barra.unregisterService(AvisosNoSistema::servico));
    }

    // Sem servidor, quem usa volta à janela.
    void semServidorDeNotificacoes() {
        QDBusConnection app = conectar();
        AvisosNoSistema avisos(app);
        QSignalSpy falhas(&avisos, &AvisosNoSistema::semServidor);
        avisos.mostrar({QStringLiteral("Reunião detectada"), QStringLiteral("No Zoom."), {}, true}, true);
        QVERIFY(falhas.wait(5000));
        QVERIFY(!avisos.naTela());
    }

    // A barra de título própria só no Wayland fora do KDE (que desenha as decorações).
    void barraDeTituloPropria_data() {
        QTest::addColumn<QString>("plataforma");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<bool>("propria");
        QTest::newRow("GNOME Wayland") << "wayland" << "GNOME" << true;
        QTest::newRow("Ubuntu Wayland") << "wayland" << "ubuntu:GNOME" << true;
        QTest::newRow("KDE Wayland") << "wayland" << "KDE" << false;
        QTest::newRow("GNOME X11") << "xcb" << "GNOME" << false;
        QTest::newRow("wayland-egl sem desktop") << "wayland-egl" << "" << true;
    }
    void barraDeTituloPropria() {
        QFETCH(QString, plataforma);
        QFETCH(QString, desktop);
        QFETCH(bool, propria);
        QCOMPARE(DesktopDasJanelas::precisaDeBarraPropria(plataforma, desktop), propria);
    }

    // O clique principal abre o menu pelo erro do Activate só no Wayland do KDE: o GNOME abre o
    // menu sozinho (ItemIsMenu) e chama Activate no segundo clique; no X11, o painel vai ao ponto.
    void menuNoClique_data() {
        QTest::addColumn<QString>("plataforma");
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<bool>("menu");
        QTest::newRow("KDE Wayland") << "wayland" << "KDE" << true;
        QTest::newRow("KDE Wayland, em minúsculas") << "wayland-egl" << "kde" << true;
        QTest::newRow("KDE X11") << "xcb" << "KDE" << false;
        QTest::newRow("GNOME Wayland") << "wayland" << "GNOME" << false;
        QTest::newRow("Ubuntu Wayland") << "wayland" << "ubuntu:GNOME" << false;
        QTest::newRow("sem desktop") << "wayland" << "" << false;
    }
    void menuNoClique() {
        QFETCH(QString, plataforma);
        QFETCH(QString, desktop);
        QFETCH(bool, menu);
        QCOMPARE(ItemDaBandeja::precisaDeMenuNoClique(plataforma, desktop), menu);
    }

signals:
    void rotuloNovo(const QString& rotulo, const QString& guia);
    void iconeNovo();
    void propriedadesNovas();
    void arranjoNovo(uint revisao, int pai);
};


int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QGuiApplication app(argc, argv);
    IdentidadeDoApp::aplicar(app);
    TesteBandejaDoDesktop teste;
    return QTest::qExec(&teste, argc, argv);
}

#include "teste_bandeja_do_desktop.moc"

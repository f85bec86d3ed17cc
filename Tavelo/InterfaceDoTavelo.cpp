#include "InterfaceDoTavelo.h"

#include "AvisosDoMac.h"
#include "ConteudoDoPainel.h"
#include "Delegado.h"
#include "DesktopDasJanelas.h"
#include "DevolucaoDePaginas.h"
#include "IconeDaBandeja.h"
#include "IdentidadeDoApp.h"
#include "ItemDaBandeja.h"
#include "MenuDaBandeja.h"
#include "TaveloApp.h"
#include "VistaDoTavelo.h"

#include "telas/Cor.h"
#include "telas/Fontes.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQmlContext>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThreadPool>

#include <algorithm>

#include <malloc.h>

Q_IMPORT_QML_PLUGIN(Tavelo_TelasPlugin)

InterfaceDoTavelo::InterfaceDoTavelo(TaveloApp& app, QObject* pai)
    : QObject(pai), app_(app), vista_(std::make_unique<VistaDoTavelo>(app)), desktop_(new DesktopDasJanelas(this)) {
    connect(&app_.delegado(), &Delegado::aviso, this, [this](const QString& nome) {
        if (nome == Delegado::abrirJanela)
            abrirJanela();
        else if (nome == Delegado::trazerParaFrente)
            trazerParaFrente();
    });
    connect(vista_.get(), &VistaDoTavelo::janelaPedida, this, [this] {
        if (painel_)
            painel_->hide();
        abrirJanela();
    });
    // Várias mudanças na mesma volta do laço (a hora e a situação a cada segundo gravando)
    // atualizam a bandeja uma vez só, na volta seguinte.
    bandejaAdiada_.setSingleShot(true);
    bandejaAdiada_.setInterval(0);
    connect(&bandejaAdiada_, &QTimer::timeout, this, &InterfaceDoTavelo::atualizarBandeja);
    for (auto sinal : {&VistaDoTavelo::mudou, &VistaDoTavelo::projetoMudou, &VistaDoTavelo::listaMudou})
        connect(vista_.get(), sinal, &bandejaAdiada_, qOverload<>(&QTimer::start));
    // Quem fecha a janela muitas vezes a reabre logo: as páginas só voltam ao sistema depois
    // de um tempo sem tela nenhuma.
    devolucaoAdiada_.setSingleShot(true);
    devolucaoAdiada_.setInterval(esperaParaDevolverPaginas);
    connect(&devolucaoAdiada_, &QTimer::timeout, this, &InterfaceDoTavelo::devolverPaginas);
    // Os avisos (o de gravação, o de envio) também usam o Qt Quick: quando o painel deles sai,
    // e nenhuma tela está aberta, as páginas voltam depois da mesma espera.
    connect(&app_.avisos(), &AvisosDoMac::liberados, this, [this] {
        if (!janela_ && !painel_)
            devolucaoAdiada_.start();
    });
    // Acordar do sono: o logind avisa PrepareForSleep(false) no barramento do sistema.
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(antesDeDormir(bool)));
}

InterfaceDoTavelo::~InterfaceDoTavelo() {
    if (bandeja_)
        bandeja_->hide();
    // As abertas saem aqui, sem voltar a nós; as que ainda iam embora, com o motor.
    for (QQuickWindow* tela : {janela_.data(), painel_.data()}) {
        if (tela) {
            tela->disconnect(this);
            delete tela;
        }
    }
    motor_.reset();
}

void InterfaceDoTavelo::mostrar() {
    QDBusConnection sessao = QDBusConnection::sessionBus();
    // No Wayland o app não põe janelas no canto: os avisos vão ao servidor de notificações.
    if (sessao.isConnected() && IdentidadeDoApp::wayland())
        app_.avisos().usarServidorDoSistema(sessao);
    if (sessao.isConnected()) {
        // O menu existe sempre junto do item: o GNOME só mostra itens com menu, e o
        // abre no clique; o KDE no X11 chama Activate com o ponto, e o painel vai lá.
        menu_ = std::make_unique<MenuDaBandeja>(sessao);
        menu_->exportar();
        connect(menu_.get(), &MenuDaBandeja::acionada, this, [this](ConteudoDoPainel::Acao acao) {
            ConteudoDoPainel::executar(*vista_, acao);
        });
        item_ = std::make_unique<ItemDaBandeja>(sessao, QDBusObjectPath(MenuDaBandeja::caminho));
        // No Wayland o painel não vai até o ícone: o clique abre o menu, que a barra desenha lá.
        item_->mudarSoMenu(IdentidadeDoApp::wayland());
        item_->mudarMenuNoClique(ItemDaBandeja::precisaDeMenuNoClique(QGuiApplication::platformName(),
                                                                      qEnvironmentVariable("XDG_CURRENT_DESKTOP")));
        connect(item_.get(), &ItemDaBandeja::registrado, this, &InterfaceDoTavelo::usarItem);
        connect(item_.get(), &ItemDaBandeja::ativado, this, [this](QPoint ponto) {
            if (IdentidadeDoApp::wayland())
                abrirJanela();
            else
                alternarPainel(ponto.isNull() ? std::nullopt : std::optional<QPoint>(ponto));
        });
        connect(item_.get(), &ItemDaBandeja::ativadoSecundario, this, &InterfaceDoTavelo::abrirJanela);
        atualizarBandeja();
        item_->registrar();
    } else {
        usarItem(false);
    }
    retomar();
}

void InterfaceDoTavelo::usarItem(bool aceito) {
    const bool primeira = !itemRespondeu_;
    itemRespondeu_ = true;
    if (aceito) {
        // A barra mostra o item: a bandeja do Qt, se havia, sairia em dobro.
        if (bandeja_)
            bandeja_->hide();
        return;
    }
    if (bandeja_) {
        bandeja_->show();
        return;
    }
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        usarBandejaDoQt();
    } else if (primeira) {
        // Sem bandeja, a janela principal é o caminho.
        abrirJanela();
    }
}

void InterfaceDoTavelo::usarBandejaDoQt() {
    bandeja_ = std::make_unique<QSystemTrayIcon>();
    connect(bandeja_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick || r == QSystemTrayIcon::Context)
            alternarPainel();
    });
    iconeFeito_ = false;
    atualizarBandeja();
    bandeja_->show();
}

void InterfaceDoTavelo::retomar() {
    QPointer<TaveloApp> app(&app_);
    Tarefa<>::iniciar([app](Cancelamento) -> QCoro::Task<> {
        if (app)
            co_await app->retomarTudo();
    });
}

void InterfaceDoTavelo::antesDeDormir(bool dormindo) {
    if (!dormindo)
        retomar();
}

QQmlApplicationEngine& InterfaceDoTavelo::motor() {
    if (!motor_) {
        motor_ = std::make_unique<QQmlApplicationEngine>();
        motor_->addImportPath(QStringLiteral("qrc:/"));
        motor_->rootContext()->setContextProperty(QStringLiteral("tavelo"), vista_.get());
        motor_->rootContext()->setContextProperty(QStringLiteral("desktop"), desktop_);
    }
    return *motor_;
}

QQuickWindow* InterfaceDoTavelo::criar(const QString& arquivo) {
    devolucaoAdiada_.stop();
    QQmlApplicationEngine& m = motor();
    const int antes = m.rootObjects().size();
    m.load(QUrl(QStringLiteral("qrc:/Tavelo/Telas/") + arquivo));
    const auto raizes = m.rootObjects();
    if (raizes.size() <= antes)
        return nullptr;
    return qobject_cast<QQuickWindow*>(raizes.last());
}

QQuickWindow* InterfaceDoTavelo::janela() {
    if (!janela_) {
        janela_ = criar(QStringLiteral("JanelaPrincipal.qml"));
        if (janela_) {
            // Fechada, a janela sai da memória com a cena inteira: nada dela é avaliado
            // enquanto não aparece. O que precisa ficar mora na vista; as escolhas da janela
            // (canal, confirmações) recomeçam.
            QQuickWindow* criada = janela_;
            connect(criada, &QWindow::visibleChanged, this, [this, criada](bool visivel) {
                if (visivel)
                    return;
                vista_->recomecar();
                liberar(criada);
            });
        }
    }
    return janela_;
}

QQuickWindow* InterfaceDoTavelo::painel() {
    if (!painel_) {
        painel_ = criar(QStringLiteral("PainelDaBarra.qml"));
        if (painel_) {
            // Como um menu: some quando perde o foco.
            connect(painel_, &QWindow::activeChanged, this, [this] {
                if (painel_ && !painel_->isActive() && painel_->isVisible())
                    painel_->hide();
            });
            QQuickWindow* criado = painel_;
            connect(criado, &QWindow::visibleChanged, this, [this, criado](bool visivel) {
                if (!visivel)
                    liberar(criado);
            });
        }
    }
    return painel_;
}

void InterfaceDoTavelo::liberar(QQuickWindow* janela) {
    // O ponteiro sai já: um pedido de abrir na mesma volta cria outra janela em vez de
    // mostrar a que vai embora.
    if (janela_ == janela)
        janela_ = nullptr;
    if (painel_ == janela)
        painel_ = nullptr;
    janela->disconnect(this);
    connect(janela, &QObject::destroyed, this, [this] {
        // Sem nenhuma tela: os componentes compilados guardados no motor também saem.
        if (motor_ && !janela_ && !painel_) {
            motor_->collectGarbage();
            motor_->trimComponentCache();
            devolucaoAdiada_.start();
        }
    });
    janela->deleteLater();
}

void InterfaceDoTavelo::devolverPaginas() {
    devolucaoAdiada_.stop();  // chamada por fora da espera, a espera acaba aqui também
    // A janela e o painel param a espera quando são criados (criar); um aviso na tela (o
    // painel dos avisos) ainda usa as bibliotecas: tenta de novo depois.
    const auto janelas = QGuiApplication::topLevelWindows();
    if (std::any_of(janelas.begin(), janelas.end(), [](const QWindow* w) { return w->isVisible(); })) {
        devolucaoAdiada_.start();
        return;
    }
    // O motor sai inteiro (o heap do JavaScript, os tipos e os componentes compilados); a
    // próxima tela cria outro.
    if (motor_ && motor_->rootObjects().isEmpty())
        motor_.reset();
    QThreadPool::globalInstance()->start([fontes = Fontes::dados()] {
        malloc_trim(0);
        DevolucaoDePaginas::devolver(fontes);
    });
}

void InterfaceDoTavelo::abrirJanela() {
    QQuickWindow* j = janela();
    if (!j)
        return;
    j->show();
    j->raise();
    j->requestActivate();
}

void InterfaceDoTavelo::trazerParaFrente() {
    // A mesma janela, se já aberta, vem para a frente; nunca uma segunda.
    abrirJanela();
    if (janela_)
        janela_->alert(0);
}

void InterfaceDoTavelo::alternarPainel(std::optional<QPoint> ponto) {
    QQuickWindow* p = painel();
    if (!p)
        return;
    if (p->isVisible()) {
        p->hide();
        return;
    }
    posicionarPainel(ponto);
    p->show();
    p->raise();
    p->requestActivate();
}

void InterfaceDoTavelo::posicionarPainel(std::optional<QPoint> ponto) {
    if (!painel_)
        return;
    // No ponto do clique (o host do item o informa), perto do ícone do Qt (no X11, onde a
    // bandeja diz onde está) ou, sem nenhum dos dois, perto do cursor.
    QRect icone = ponto ? QRect(*ponto, QSize(1, 1)) : (bandeja_ ? bandeja_->geometry() : QRect());
    const QPoint ancora = icone.isValid() ? icone.center() : QCursor::pos();
    QScreen* tela = QGuiApplication::screenAt(ancora);
    if (!tela)
        tela = QGuiApplication::primaryScreen();
    if (!tela)
        return;
    const QRect area = tela->availableGeometry();
    const int margem = 8;
    const QSize tamanho(painel_->width(), painel_->height());
    int x = ancora.x() - tamanho.width() / 2;
    int y = icone.isValid() && icone.center().y() > area.center().y() ? icone.top() - tamanho.height() - margem
                                                                      : (icone.isValid() ? icone.bottom() + margem
                                                                                         : ancora.y() + margem);
    x = std::clamp(x, area.left() + margem, std::max(area.left() + margem, area.right() - tamanho.width() - margem));
    y = std::clamp(y, area.top() + margem, std::max(area.top() + margem, area.bottom() - tamanho.height() - margem));
    painel_->setPosition(x, y);
}

void InterfaceDoTavelo::atualizarBandeja() {
    bandejaAdiada_.stop();
    const bool gravando = app_.gravador().gravando();
    const QString rotulo = vista_->rotulo();
    const QString situacao = app_.gravador().situacao();
    // A situação gravando já traz o tempo ("Gravando · 00:04"): o rótulo só vai quando acrescenta.
    const QString dica = rotulo.isEmpty() || situacao.contains(rotulo) ? situacao : rotulo + QStringLiteral(" · ") + situacao;
    if (item_) {
        // O nome do ícone do tema (a barra o pinta na cor do texto dela) e, para os hosts
        // sem o tema, a imagem clara com contorno; o rótulo ao lado; o menu com o painel.
        if (!iconeFeito_ || gravando != gravandoNoIcone_) {
            QList<PixmapDoItem> imagens;
            for (int lado : {22, 44})
                imagens << ItemDaBandeja::pixmap(
                    IconeDaBandeja::imagem(gravando, lado, Cor::marca.resolver(true), Cor::marca.resolver(false)));
            item_->mudarIcone(IconeDaBandeja::nome(gravando), imagens);
        }
        item_->mudarRotulo(rotulo);
        item_->mudarDica(QStringLiteral("Tavelo"), dica);
    }
    if (menu_)
        menu_->mudarLinhas(ConteudoDoPainel::linhas(ConteudoDoPainel::Estado::da(*vista_)));
    if (bandeja_) {
        // A bandeja do Qt não escreve ao lado do ícone: o tempo vai para a dica.
        if (!iconeFeito_ || gravando != gravandoNoIcone_) {
            QImage imagem =
                IconeDaBandeja::imagem(gravando, 44, Cor::marca.resolver(true), Cor::marca.resolver(false));
            imagem.setDevicePixelRatio(2);
            bandeja_->setIcon(QIcon(QPixmap::fromImage(imagem)));
        }
        bandeja_->setToolTip(dica);
    }
    gravandoNoIcone_ = gravando;
    iconeFeito_ = true;
}

#include "InterfaceDoTavelo.h"

#include "Delegado.h"
#include "TaveloApp.h"
#include "VistaDoTavelo.h"

#include "telas/Orbita.h"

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

Q_IMPORT_QML_PLUGIN(Tavelo_TelasPlugin)

InterfaceDoTavelo::InterfaceDoTavelo(TaveloApp& app, QObject* pai)
    : QObject(pai), app_(app), vista_(std::make_unique<VistaDoTavelo>(app)),
      motor_(std::make_unique<QQmlApplicationEngine>()) {
    motor_->addImportPath(QStringLiteral("qrc:/"));
    motor_->rootContext()->setContextProperty(QStringLiteral("tavelo"), vista_.get());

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
    connect(vista_.get(), &VistaDoTavelo::mudou, this, &InterfaceDoTavelo::atualizarBandeja);
    // Sair por qualquer caminho guarda a gravação em andamento antes de o processo acabar.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { app_.gravador().pararAntesDeSair(); });
    // Acordar do sono: o logind avisa PrepareForSleep(false) no barramento do sistema.
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
                                         QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                         QStringLiteral("PrepareForSleep"), this, SLOT(antesDeDormir(bool)));
}

InterfaceDoTavelo::~InterfaceDoTavelo() {
    if (bandeja_)
        bandeja_->hide();
    delete janela_.data();
    delete painel_.data();
}

void InterfaceDoTavelo::mostrar() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        bandeja_ = std::make_unique<QSystemTrayIcon>();
        connect(bandeja_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick || r == QSystemTrayIcon::Context)
                alternarPainel();
        });
        atualizarBandeja();
        bandeja_->show();
    } else {
        // Sem bandeja, a janela principal é o caminho.
        abrirJanela();
    }
    retomar();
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

QQuickWindow* InterfaceDoTavelo::criar(const QString& arquivo) {
    const int antes = motor_->rootObjects().size();
    motor_->load(QUrl(QStringLiteral("qrc:/Tavelo/Telas/") + arquivo));
    const auto raizes = motor_->rootObjects();
    if (raizes.size() <= antes)
        return nullptr;
    return qobject_cast<QQuickWindow*>(raizes.last());
}

QQuickWindow* InterfaceDoTavelo::janela() {
    if (!janela_) {
        janela_ = criar(QStringLiteral("JanelaPrincipal.qml"));
        if (janela_) {
            // As escolhas da janela recomeçam quando ela fecha.
            connect(janela_, &QWindow::visibleChanged, vista_.get(), [this](bool visivel) {
                if (!visivel)
                    vista_->recomecar();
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
        }
    }
    return painel_;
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

void InterfaceDoTavelo::alternarPainel() {
    QQuickWindow* p = painel();
    if (!p)
        return;
    if (p->isVisible()) {
        p->hide();
        return;
    }
    posicionarPainel();
    p->show();
    p->raise();
    p->requestActivate();
}

void InterfaceDoTavelo::posicionarPainel() {
    if (!painel_)
        return;
    // Perto do ícone (no X11, onde a bandeja diz onde está); senão, perto do cursor.
    QRect icone = bandeja_ ? bandeja_->geometry() : QRect();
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
    if (!bandeja_)
        return;
    // O que a bandeja não tem lugar para escrever (o tempo) vai para a dica; gravando,
    // o ícone ganha um ponto vermelho.
    const bool gravando = app_.gravador().gravando();
    if (!iconeFeito_ || gravando != gravandoNoIcone_) {
        QImage imagem = Orbita::imagem(Orbita::Estilo::preenchida, 18, 2, false);
        if (imagem.isNull()) {
            imagem = QImage(36, 36, QImage::Format_ARGB32_Premultiplied);
            imagem.fill(Qt::transparent);
        } else if (gravando) {
            QPainter pintor(&imagem);
            pintor.setRenderHint(QPainter::Antialiasing);
            pintor.setPen(QPen(Qt::white, 2));
            pintor.setBrush(QColor(0xE5, 0x48, 0x4D));
            pintor.drawEllipse(QRectF(imagem.width() - 16, imagem.height() - 16, 14, 14));
        }
        imagem.setDevicePixelRatio(2);
        bandeja_->setIcon(QIcon(QPixmap::fromImage(imagem)));
        gravandoNoIcone_ = gravando;
        iconeFeito_ = true;
    }
    const QString rotulo = vista_->rotulo();
    const QString situacao = app_.gravador().situacao();
    bandeja_->setToolTip(rotulo.isEmpty() ? situacao : rotulo + QStringLiteral(" · ") + situacao);
}

/*
 * Shows one meeting notice at a time, either as a QML card in a frameless, always-on-top window at
 * the top right of the primary screen, or through AvisosNoSistema after usarServidorDoSistema.
 * Each public aviso method checks its type against Notificacoes and then calls exibir. exibir
 * builds the card from a QML file with initial properties, replaces the previous card and its
 * actions, and can start a sumir_ task that hides it after a delay. A button press arrives as
 * acionada(index), which hides the card and runs the stored Acao on the weakly held vigia. After
 * esconder, liberacao_ frees the window and engine unless another card shows up first.
 */
#include "AvisosDoMac.h"

#include "AvisosNoSistema.h"

#include "gravacao/Gravador.h"
#include "guarda/Gravacao.h"
#include "reuniao/Notificacoes.h"
#include "reuniao/Vigia.h"
#include "telas/CartaoDeAviso.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTimeZone>

#include <cmath>

namespace {

// Builds one button entry as a map with the titulo and tipo keys. atualizarNoSistema reads the
// titulo key back to label the system notice's actions.
QVariantMap acao(const QString& titulo, const QString& tipo) {
    return {{QStringLiteral("titulo"), titulo}, {QStringLiteral("tipo"), tipo}};
}

} // namespace

AvisosDoMac::AvisosDoMac(Notificacoes& notificacoes, Gravador& gravador, QObject* pai)
    : QObject(pai), notificacoes_(notificacoes), gravador_(gravador) {
    // Pelo laço, nunca dentro do sinal de um cartão: o motor não sai debaixo de quem o chamou.
    liberacao_.setSingleShot(true);
    // liberar runs once after each esconder. exibir stops this timer, so a card shown within
    // esperaParaLiberar keeps the window and engine alive.
    connect(&liberacao_, &QTimer::timeout, this, &AvisosDoMac::liberar);
}

AvisosDoMac::~AvisosDoMac() {
    // The pending hide task is cancelled before the card goes.
    if (sumir_)
        sumir_->cancelar();
    // cartao_ is a QPointer, so data() is null if the card was already deleted, and then the
    // delete does nothing.
    delete cartao_.data();
}

QQuickWindow* AvisosDoMac::painel() const {
    return painel_.get();
}

bool AvisosDoMac::naTela() const {
    // exibir does not show the window while sistema_ exists, so in that case the open state comes
    // from the system notice.
    if (sistema_)
        return sistema_->naTela();
    return painel_ && painel_->isVisible();
}

void AvisosDoMac::usarServidorDoSistema(const QDBusConnection& barramento) {
    // Replaces any earlier AvisosNoSistema. Its button presses go into the same acionada slot the
    // QML cards use, so both paths index the same acoes_.
    sistema_ = std::make_unique<AvisosNoSistema>(barramento);
    connect(sistema_.get(), &AvisosNoSistema::acionada, this, &AvisosDoMac::acionada);
    connect(sistema_.get(), &AvisosNoSistema::semServidor, this, [this] {
        // Sem servidor, o cartão atual vai para a janela no canto, e os próximos também.
        sistema_.reset();
        // The reset leaves sistema_ null, which makes later exibir calls show the window. When
        // cartao_ is null, nothing is shown right now.
        if (cartao_) {
            posicionar();
            painel_->show();
            painel_->raise();
        }
    });
}

void AvisosDoMac::atualizarNoSistema() {
    // Returns on the window path or when there is no card.
    if (!sistema_ || !cartao_)
        return;
    AvisosNoSistema::Aviso aviso;
    // A property the card lacks reads as an invalid QVariant, giving an empty string or list.
    aviso.titulo = cartao_->property("titulo").toString();
    aviso.texto = cartao_->property("texto").toString();
    for (const QVariant& acao : cartao_->property("acoes").toList())
        aviso.acoes << acao.toMap().value(QStringLiteral("titulo")).toString();
    // Sem tempo para sumir (a pergunta) ou com ação à espera (o de gravação): fica.
    aviso.fica = !sumir_ || !aviso.acoes.isEmpty();
    // std::exchange passes true only on the first call after exibir set novoNoSistema_. Later
    // property changes update the open notice in place instead of replacing it.
    sistema_->mostrar(aviso, std::exchange(novoNoSistema_, false));
}

void AvisosDoMac::perguntar(const QString& app) {
    if (!notificacoes_.ligado(Notificacoes::Tipo::reuniaoDetectada, false))
        return;
    // The buttons map by index to the actions: 0 runs Vigia::gravarReuniao and 1 runs dispensar.
    // With no duration, the question stays until it is answered, removed or replaced.
    exibir(QStringLiteral("CartaoDeAviso.qml"),
           {{QStringLiteral("titulo"), QStringLiteral("Reunião detectada")},
            {QStringLiteral("texto"), QStringLiteral("No ") + app + QStringLiteral(". Gravar esta reunião?")},
            {QStringLiteral("acoes"), QVariantList{acao(QStringLiteral("Gravar"), QStringLiteral("primario")),
                                                   acao(QStringLiteral("Agora não"), QStringLiteral("secundario"))}}},
           {[](Vigia& v) -> QCoro::Task<> {
                auto gravar = v.gravarReuniao();
                co_await gravar;
            },
            [](Vigia& v) -> QCoro::Task<> {
                v.dispensar();
                co_return;
            }},
           std::nullopt);
}

void AvisosDoMac::avisarGravando(const QString& app) {
    // Sem o vigia, vale como gravação automática ligada: o aviso não se desliga.
    const bool automatico = vigia ? vigia->automatico() : true;
    // automatico is passed as the second argument of ligado, so the check for this notice depends
    // on the watcher's automatic setting.
    if (!notificacoes_.ligado(Notificacoes::Tipo::gravacaoIniciada, automatico))
        return;
    // The recording card gets the Gravador itself as a property. Its only action, index 0,
    // discards the meeting, and it hides after ficaGravando.
    exibir(QStringLiteral("AvisoDeGravacao.qml"),
           {{QStringLiteral("gravador"), QVariant::fromValue<QObject*>(&gravador_)},
            {QStringLiteral("app"), app},
            {QStringLiteral("descartar"), acao(QStringLiteral("Parar e descartar"), QStringLiteral("secundario"))}},
           {[](Vigia& v) -> QCoro::Task<> {
               v.descartarReuniao();
               co_return;
           }},
           ficaGravando);
}

void AvisosDoMac::avisarGuardada(const QString& app) {
    if (!notificacoes_.ligado(Notificacoes::Tipo::gravacaoEncerrada, false))
        return;
    // No buttons: acoes_ ends up empty, so any acionada index is ignored. The card hides after
    // ficaCurto.
    exibir(QStringLiteral("CartaoDeAviso.qml"),
           {{QStringLiteral("titulo"), QStringLiteral("Reunião encerrada")},
            {QStringLiteral("texto"),
             QStringLiteral("A reunião no ") + app + QStringLiteral(" terminou. Enviando a gravação ao Quorvo.")}},
           {}, ficaCurto);
}

void AvisosDoMac::avisarEnvio(const Gravacao& gravacao, const std::optional<QString>& motivo) {
    // An absent motivo means success. Success and failure are checked against different
    // Notificacoes types, so one can be off while the other still shows.
    if (!motivo) {
        if (!notificacoes_.ligado(Notificacoes::Tipo::envioConcluido, false))
            return;
        exibir(QStringLiteral("CartaoDeAviso.qml"),
               {{QStringLiteral("titulo"), QStringLiteral("Gravação enviada")},
                {QStringLiteral("texto"),
                 gravacao.titulo(QTimeZone::systemTimeZone()) + QStringLiteral(" chegou ao Quorvo.")}},
               {}, ficaCurto);
        return;
    }
    if (!notificacoes_.ligado(Notificacoes::Tipo::envioComFalha, false))
        return;
    // The failure text is the motivo exactly as given.
    exibir(QStringLiteral("CartaoDeAviso.qml"),
           {{QStringLiteral("titulo"), QStringLiteral("Envio com falha")}, {QStringLiteral("texto"), *motivo}}, {},
           ficaCurto);
}

void AvisosDoMac::retirar() {
    // Cancels the timed hide, then hides at once.
    if (sumir_)
        sumir_->cancelar();
    esconder();
}

void AvisosDoMac::criarPainel() {
    // Created once and reused for every card until liberar frees it.
    if (painel_)
        return;
    motor_ = std::make_unique<QQmlEngine>();
    motor_->addImportPath(QStringLiteral("qrc:/"));
    painel_ = std::make_unique<QQuickWindow>();
    // Sem moldura, acima das outras janelas, sem tomar o foco de quem está usando o computador.
    painel_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    // Transparent, so only the card's own drawing is visible.
    painel_->setColor(Qt::transparent);
    painel_->setTitle(QStringLiteral("Tavelo"));
}

void AvisosDoMac::exibir(const QString& arquivo, const QVariantMap& propriedades, QList<Acao> acoes,
                         std::optional<std::chrono::milliseconds> fica) {
    // Stopping liberacao_ first keeps a pending release from freeing the window and engine under
    // the new card.
    liberacao_.stop();
    criarPainel();
    // The card is loaded synchronously from the qrc:/Tavelo/Telas/ path, with propriedades applied
    // as initial properties.
    QQmlComponent componente(motor_.get(), QUrl(QStringLiteral("qrc:/Tavelo/Telas/") + arquivo));
    QObject* objeto = componente.createWithInitialProperties(propriedades, motor_->rootContext());
    auto* novo = qobject_cast<QQuickItem*>(objeto);
    // A file that fails to load, or whose root is not a QQuickItem, leaves the previous card and
    // its actions in place.
    if (!novo) {
        delete objeto;
        return;
    }

    // O cartão novo toma o lugar do anterior no mesmo painel.
    if (cartao_) {
        // The old card is detached from the scene now but deleted later. This way a card whose own
        // signal led here is not destroyed mid-emission.
        cartao_->setParentItem(nullptr);
        cartao_->deleteLater();
    }
    cartao_ = novo;
    acoes_ = std::move(acoes);
    // With the window as QObject parent, freeing painel_ also frees a card still attached to it.
    novo->setParent(painel_.get());
    novo->setParentItem(painel_->contentItem());
    // The string form of connect is used because novo is only known here as a QQuickItem. The
    // index reaches the slot that looks it up in acoes_.
    connect(novo, SIGNAL(acionada(int)), this, SLOT(acionada(int)));
    // Any change in the card's size resizes the window and moves it, so its right edge keeps the
    // margin.
    connect(novo, &QQuickItem::heightChanged, this, &AvisosDoMac::posicionar);
    connect(novo, &QQuickItem::widthChanged, this, &AvisosDoMac::posicionar);
    // On the system path the window stays hidden, and only the notice is sent below.
    if (!sistema_) {
        posicionar();
        painel_->show();
        painel_->raise();
    }

    // O tempo do aviso anterior nunca esconde este.
    if (sumir_)
        sumir_->cancelar();
    sumir_.reset();
    if (fica) {
        // The task holds a QPointer, so the hide is skipped if this object is destroyed during the
        // wait.
        QPointer<AvisosDoMac> eu(this);
        const auto duracao = *fica;
        sumir_ = Tarefa<>::iniciar([eu, duracao](Cancelamento cancelamento) -> QCoro::Task<> {
            auto sono = cancelamento.dormir(duracao);
            // The hide happens only when dormir reports true and this object still exists.
            const bool dormiu = co_await sono;
            if (dormiu && eu)
                eu->esconder();
        });
    }
    if (sistema_) {
        // O título, o texto e os botões do cartão, de novo a cada mudança (o tempo da gravação).
        const QMetaObject* meta = novo->metaObject();
        // The slot is looked up by its signature so it can be connected to notify signals that are
        // found at run time.
        const QMetaMethod atualizar = metaObject()->method(metaObject()->indexOfSlot("atualizarNoSistema()"));
        for (const char* nome : {"titulo", "texto", "acoes"}) {
            // For a missing name, indexOfProperty returns -1. That gives an invalid QMetaProperty
            // with no notify signal, so the name is skipped.
            const QMetaProperty propriedade = meta->property(meta->indexOfProperty(nome));
            if (propriedade.hasNotifySignal())
                connect(novo, propriedade.notifySignal(), this, atualizar);
        }
        // Marks the next send as a new notice, so it replaces the previous one instead of updating
        // it.
        novoNoSistema_ = true;
        atualizarNoSistema();
    }
}

void AvisosDoMac::posicionar() {
    if (!painel_ || !cartao_)
        return;
    // The window is never narrower than CartaoDeAviso::largura, and fractional sizes round up: a
    // card 351.2 wide gives 352 when that exceeds the minimum.
    const int largura = static_cast<int>(std::ceil(std::max(cartao_->width(), CartaoDeAviso::largura)));
    const int altura = static_cast<int>(std::ceil(cartao_->height()));
    // Height is kept at least 1, so a card with zero height still gives a valid window size.
    painel_->resize(largura, std::max(altura, 1));
    QScreen* tela = QGuiApplication::primaryScreen();
    // With no primary screen, the first listed screen is used.
    if (!tela && !QGuiApplication::screens().isEmpty())
        tela = QGuiApplication::screens().constFirst();
    if (!tela)
        return; // sem tela: aparece sem posição
    const QRect area = tela->availableGeometry();
    // Example: an available area starting at x=0, 1920 wide, with a 360-wide card and margem 12,
    // gives x = 0 + 1920 - 360 - 12 = 1548 and y = area top + 12.
    painel_->setPosition(area.x() + area.width() - largura - margem, area.y() + margem);
}

void AvisosDoMac::esconder() {
    // Both the system notice and the window are hidden.
    if (sistema_)
        sistema_->fechar();
    if (painel_)
        painel_->hide();
    // Fora da tela, o cartão sai: o de gravação seguiria o relógio do gravador a cada segundo.
    if (cartao_) {
        cartao_->setParentItem(nullptr);
        cartao_->deleteLater();
        cartao_ = nullptr;
    }
    // Clearing the actions makes late acionada signals from the old card or notice do nothing.
    acoes_.clear();
    // The release timer starts only when a window exists, and the next exibir stops it.
    if (painel_)
        liberacao_.start(esperaParaLiberar);
}

void AvisosDoMac::liberar() {
    // The release is cancelled if a card was shown since the timer started, or if the window is
    // already freed.
    if (cartao_ || !painel_)
        return;
    // The window is deleted first, so any card still parented to it goes while the engine that
    // created it still exists.
    painel_.reset();
    motor_.reset();
    emit liberados();
}

void AvisosDoMac::acionada(int indice) {
    // Indexes outside acoes_ are ignored, including those from a card with no actions or a notice
    // already hidden.
    if (indice < 0 || indice >= acoes_.size())
        return;
    responder(acoes_.at(indice));
}

void AvisosDoMac::responder(Acao acao) {
    // Hiding first clears acoes_, so a second press of the same button is ignored.
    if (sumir_)
        sumir_->cancelar();
    esconder();
    // vigia is copied into a QPointer so it can be checked again inside the task.
    QPointer<Vigia> alvo = vigia;
    if (!alvo)
        return; // sem o vigia, o botão só esconde o aviso
    // The action runs as its own task. The QPointer is checked again there, since the watcher may
    // be gone by then.
    Tarefa<>::iniciar([alvo, acao = std::move(acao)](Cancelamento) -> QCoro::Task<> {
        if (!alvo)
            co_return;
        auto feita = acao(*alvo);
        co_await feita;
    });
}

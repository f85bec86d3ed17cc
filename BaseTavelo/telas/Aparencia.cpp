/*
 * Decides whether the screens use the dark look. A forced value wins, then the desktop's
 * color-scheme from the settings portal, then the application palette. The constructor reads the
 * environment override, filters application events to catch palette changes, and sends an
 * asynchronous portal Read. The reply subscribes to SettingChanged and stores the desktop
 * preference. Every source ends in recalcular, which emits escuraMudou only when the result flips.
 */
#include "telas/Aparencia.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace {

const QString servicoDoPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString caminhoDoPortal = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interfaceDeConfiguracoes = QStringLiteral("org.freedesktop.portal.Settings");
const QString grupoDaAparencia = QStringLiteral("org.freedesktop.appearance");
const QString chaveDoEsquema = QStringLiteral("color-scheme");
// The timeout passed to asyncCall, so an absent portal ends in an error reply instead of a watcher
// that never finishes.
constexpr int prazoDoPortalMs = 3000;

// O Read do portal devolve o valor dentro de uma ou duas camadas de variante.
std::optional<quint32> esquemaDe(QVariant valor) {
    // Peels off up to three nested QDBusVariant layers; for example, variant(variant(1)) ends as
    // the plain number 1.
    for (int camada = 0; camada < 3 && valor.canConvert<QDBusVariant>(); ++camada)
        valor = valor.value<QDBusVariant>().variant();
    bool ok = false;
    // A value that is not an unsigned integer gives nullopt. The initial read then leaves
    // doDesktop_ as it was, while a change signal clears it.
    const quint32 esquema = valor.toUInt(&ok);
    return ok ? std::optional<quint32>(esquema) : std::nullopt;
}

} // namespace

Aparencia& Aparencia::instancia() {
    static Aparencia* unica = new Aparencia(); // vive até o fim do processo
    return *unica;
}

Aparencia* Aparencia::create(QQmlEngine*, QJSEngine*) {
    auto* unica = &instancia();
    // CppOwnership keeps the JavaScript engine from deleting the shared instance during garbage
    // collection.
    QJSEngine::setObjectOwnership(unica, QJSEngine::CppOwnership);
    return unica;
}

Aparencia::Aparencia() {
    // Any other value, including an unset variable, leaves forcada_ empty, so the desktop or the
    // palette decides.
    const QByteArray pedida = qgetenv("TAVELO_APARENCIA").trimmed().toLower();
    if (pedida == "escura")
        forcada_ = true;
    else if (pedida == "clara")
        forcada_ = false;

    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);

    // Without a session bus, doDesktop_ stays empty and the palette decides unless the look is
    // forced.
    if (QDBusConnection::sessionBus().isConnected())
        lerDoPortal();
    // Computes a first value right away from what is known now; the portal reply can change it
    // later.
    recalcular();
}

std::optional<bool> Aparencia::doEsquema(quint32 esquema) {
    if (esquema == 1)
        return true;
    if (esquema == 2)
        return false;
    return std::nullopt;
}

void Aparencia::forcar(std::optional<bool> escura) {
    forcada_ = escura;
    recalcular();
}

void Aparencia::lerDoPortal() {
    auto pedido = QDBusMessage::createMethodCall(servicoDoPortal, caminhoDoPortal, interfaceDeConfiguracoes,
                                                 QStringLiteral("Read"));
    pedido << grupoDaAparencia << chaveDoEsquema;
    // The watcher is parented to this object, and the finished handler releases it with
    // deleteLater.
    auto* espera = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(pedido, prazoDoPortalMs), this);
    connect(espera, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* chamada) {
        chamada->deleteLater();
        const QDBusPendingReply<QVariant> resposta = *chamada;
        if (resposta.isError())
            return; // sem portal: fica a paleta
        // As trocas chegam pelo sinal do mesmo portal que respondeu (pelo nome
        // único dele: o QtDBus 6.4 não liga este sinal pelo nome conhecido).
        const QString dono = resposta.reply().service();
        // With no sender name there is no subscription, and only this single reading counts.
        if (!dono.isEmpty()) {
            QDBusConnection::sessionBus().connect(dono, caminhoDoPortal, interfaceDeConfiguracoes,
                                                  QStringLiteral("SettingChanged"), this,
                                                  SLOT(configuracaoMudou(QString,QString,QDBusVariant)));
        }
        if (const auto esquema = esquemaDe(resposta.value())) {
            doDesktop_ = doEsquema(*esquema);
            recalcular();
        }
    });
}

void Aparencia::configuracaoMudou(const QString& grupo, const QString& chave, const QDBusVariant& valor) {
    if (grupo != grupoDaAparencia || chave != chaveDoEsquema)
        return;
    const auto esquema = esquemaDe(valor.variant());
    // An unreadable value drops the desktop preference, so the palette takes over again unless the
    // look is forced.
    doDesktop_ = esquema ? doEsquema(*esquema) : std::nullopt;
    recalcular();
}

bool Aparencia::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == QCoreApplication::instance() && evento->type() == QEvent::ApplicationPaletteChange)
        recalcular();
    // Returns the base result so that the event still reaches its target.
    return QObject::eventFilter(objeto, evento);
}

bool Aparencia::paletaEscura() const {
    // Without a GUI application there is no palette to read, and the look counts as light.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QColor janela = QGuiApplication::palette().color(QPalette::Window);
    const QColor texto = QGuiApplication::palette().color(QPalette::WindowText);
    // Dark when the window background is darker than its text, for example a dark grey window with
    // near-white text.
    return janela.lightness() < texto.lightness();
}

void Aparencia::recalcular() {
    const bool nova = forcada_ ? *forcada_ : doDesktop_ ? *doDesktop_ : paletaEscura();
    // An unchanged result emits nothing, so repeated palette events do not retrigger bindings.
    if (nova == escura_)
        return;
    escura_ = nova;
    emit escuraMudou();
}

/*
 * Publishes a tray icon over the session D-Bus by the StatusNotifierItem protocol. ItemDaBandeja
 * holds the icon name, pixmaps, label and tooltip, and emits a change signal only when a value
 * really changes. AdaptadorDoItem, created in the constructor, exposes these values as D-Bus
 * properties and turns the change signals into bus signals through enviar. registrar must be
 * called after construction: it exports the object, watches the watcher service and asks it,
 * asynchronously, to register the item, reporting the outcome through registrado. Host calls reach
 * the item through the adaptor's slots.
 */
#include "ItemDaBandeja.h"

#include "IdentidadeDoApp.h"
#include "SinalNoBarramento.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QImage>
#include <QtEndian>

namespace {

// Prazo de cada chamada ao vigia.
constexpr int prazoDoRegistro = 5000;

} // namespace

// The field order gives the protocol's (iiay) structure; the reader below must read in this same
// order.
QDBusArgument& operator<<(QDBusArgument& argumento, const PixmapDoItem& pixmap) {
    argumento.beginStructure();
    argumento << pixmap.largura << pixmap.altura << pixmap.argb;
    argumento.endStructure();
    return argumento;
}

const QDBusArgument& operator>>(const QDBusArgument& argumento, PixmapDoItem& pixmap) {
    argumento.beginStructure();
    argumento >> pixmap.largura >> pixmap.altura >> pixmap.argb;
    argumento.endStructure();
    return argumento;
}

// Marshalled in the order icon name, pixmaps, title, text, matching the reader below.
QDBusArgument& operator<<(QDBusArgument& argumento, const DicaDoItem& dica) {
    argumento.beginStructure();
    argumento << dica.icone << dica.imagens << dica.titulo << dica.texto;
    argumento.endStructure();
    return argumento;
}

const QDBusArgument& operator>>(const QDBusArgument& argumento, DicaDoItem& dica) {
    argumento.beginStructure();
    argumento >> dica.icone >> dica.imagens >> dica.titulo >> dica.texto;
    argumento.endStructure();
    return argumento;
}

ItemDaBandeja::ItemDaBandeja(QDBusConnection barramento, QDBusObjectPath menu, QObject* pai)
    : QObject(pai), barramento_(std::move(barramento)), menu_(std::move(menu)) {
    // The types are registered before the adaptor exists, so QtDBus can marshal the properties
    // that use them.
    qDBusRegisterMetaType<PixmapDoItem>();
    qDBusRegisterMetaType<QList<PixmapDoItem>>();
    qDBusRegisterMetaType<DicaDoItem>();
    // The adaptor is a child of the item and is exported by ExportAdaptors in registrar.
    new AdaptadorDoItem(this);
}

ItemDaBandeja::~ItemDaBandeja() {
    // Only an object that registerObject accepted is unregistered.
    if (exportado_)
        barramento_.unregisterObject(caminho);
}

QString ItemDaBandeja::id() const {
    return IdentidadeDoApp::id;
}

DicaDoItem ItemDaBandeja::dica() const {
    // The tooltip repeats the icon name but sends no pixmaps.
    return {icone_, {}, tituloDaDica_, textoDaDica_};
}

// Each 32-bit ARGB pixel is written big-endian, so the bytes come out as A, R, G, B on any host; a
// 22×22 image gives 22·22·4 = 1936 bytes.
PixmapDoItem ItemDaBandeja::pixmap(const QImage& imagem) {
    const QImage argb = imagem.convertToFormat(QImage::Format_ARGB32);
    PixmapDoItem p{argb.width(), argb.height(), {}};
    p.argb.resize(static_cast<qsizetype>(argb.width()) * argb.height() * 4);
    auto* destino = reinterpret_cast<uchar*>(p.argb.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* linha = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x, destino += 4)
            qToBigEndian<quint32>(linha[x], destino);
    }
    return p;
}

void ItemDaBandeja::enviar(const QString& sinal, const QVariantList& argumentos) {
    // Signals sent before the object is exported are dropped.
    if (exportado_)
        enviarSinal(barramento_, caminho, QStringLiteral("org.kde.StatusNotifierItem"), sinal, argumentos);
}

void ItemDaBandeja::registrar() {
    // Export and the watcher are set up once; later calls only repeat the registration request.
    if (!exportado_) {
        exportado_ = barramento_.registerObject(caminho, this, QDBusConnection::ExportAdaptors);
        // A failed export reports false at once, so the caller can fall back to another tray.
        if (!exportado_) {
            registrado_ = false;
            emit registrado(false);
            return;
        }
        // O vigia que volta (a barra reiniciou, a extensão foi ligada) recebe o item de novo.
        observador_ = new QDBusServiceWatcher(vigia, barramento_,
                                              QDBusServiceWatcher::WatchForRegistration |
                                                  QDBusServiceWatcher::WatchForUnregistration,
                                              this);
        connect(observador_, &QDBusServiceWatcher::serviceRegistered, this, [this] { pedirRegistro(); });
        connect(observador_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
            registrado_ = false;
            emit registrado(false);
        });
    }
    pedirRegistro();
}

void ItemDaBandeja::pedirRegistro() {
    QDBusMessage pedido = QDBusMessage::createMethodCall(vigia, QStringLiteral("/StatusNotifierWatcher"), vigia,
                                                         QStringLiteral("RegisterStatusNotifierItem"));
    // The item is named by the connection's unique name; its path is always /StatusNotifierItem.
    pedido << barramento_.baseService();
    auto* espera = new QDBusPendingCallWatcher(barramento_.asyncCall(pedido, prazoDoRegistro), this);
    connect(espera, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* chamada) {
        // Any error, including no reply within 5000 ms, counts as a refusal; each request emits
        // registrado again.
        chamada->deleteLater();
        const bool aceito = !chamada->isError();
        registrado_ = aceito;
        emit registrado(aceito);
    });
}

// Only the name is compared, so new pixmaps under an unchanged name are ignored.
void ItemDaBandeja::mudarIcone(const QString& nome, const QList<PixmapDoItem>& imagens) {
    // As imagens acompanham o nome (o mesmo desenho); um nome igual não muda nada.
    if (nome == icone_)
        return;
    icone_ = nome;
    imagens_ = imagens;
    emit iconeMudou();
}

void ItemDaBandeja::mudarRotulo(const QString& rotulo) {
    if (rotulo == rotulo_)
        return;
    rotulo_ = rotulo;
    // The guide argument goes out empty here; the adaptor sends its own guide on the bus.
    emit rotuloMudou(rotulo_, QString());
}

void ItemDaBandeja::mudarDica(const QString& titulo, const QString& texto) {
    if (titulo == tituloDaDica_ && texto == textoDaDica_)
        return;
    tituloDaDica_ = titulo;
    textoDaDica_ = texto;
    emit dicaMudou();
}

bool ItemDaBandeja::precisaDeMenuNoClique(const QString& plataforma, const QString& desktop) {
    // For example, "wayland" with "ubuntu:kde" gives true, and "xcb" with "KDE" gives false.
    return plataforma.startsWith(QLatin1String("wayland")) &&
           desktop.split(QLatin1Char(':'), Qt::SkipEmptyParts).contains(QLatin1String("KDE"), Qt::CaseInsensitive);
}

bool ItemDaBandeja::ativar(int x, int y) {
    if (menuNoClique_)
        return false;
    emit ativado(QPoint(x, y));
    return true;
}

void ItemDaBandeja::recusar(const QDBusMessage& pedido) {
    // Delaying the reply stops QtDBus from sending its automatic empty reply, so this error is the
    // only answer.
    pedido.setDelayedReply(true);
    barramento_.send(pedido.createErrorReply(QDBusError::NotSupported, QStringLiteral("O Tavelo abre o menu no clique.")));
}

void ItemDaBandeja::ativarSecundario(int, int) {
    emit ativadoSecundario();
}

// A context-menu request emits the same signal as a primary click.
void ItemDaBandeja::pedirMenu(int x, int y) {
    // Sem menu próprio para desenhar, o pedido de menu abre o painel no mesmo ponto.
    emit ativado(QPoint(x, y));
}

AdaptadorDoItem::AdaptadorDoItem(ItemDaBandeja* item) : QDBusAbstractAdaptor(item), item_(item) {
    connect(item, &ItemDaBandeja::iconeMudou, this, [this] { item_->enviar(QStringLiteral("NewIcon")); });
    connect(item, &ItemDaBandeja::dicaMudou, this, [this] { item_->enviar(QStringLiteral("NewToolTip")); });
    connect(item, &ItemDaBandeja::rotuloMudou, this, [this](const QString& rotulo, const QString&) {
        item_->enviar(QStringLiteral("XAyatanaNewLabel"), {rotulo, guia()});
    });
}

void AdaptadorDoItem::Activate(int x, int y, const QDBusMessage& pedido) {
    // A refused click answers the host with an error instead of an empty reply.
    if (!item_->ativar(x, y))
        item_->recusar(pedido);
}

// With an empty label the guide is empty too.
QString AdaptadorDoItem::guia() const {
    // A largura que o rótulo reserva: o tempo mais longo antes de uma hora.
    return item_->rotulo().isEmpty() ? QString() : QStringLiteral("00:00");
}

#include "IdentidadeDoApp.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <cstdlib>

namespace {

xcb_connection_t* conexaoX11() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Troca o WM_CLASS que o Qt escreveu (nome do executável, nome do app) pelo
// identificador, antes de a janela aparecer: o gerenciador de janelas lê a classe no mapeamento.
class ClasseDasJanelas : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* objeto, QEvent* evento) override {
        if (evento->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(evento)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceCreated) {
            if (auto* janela = qobject_cast<QWindow*>(objeto))
                marcar(*janela);
        }
        return false;
    }

    static void marcar(QWindow& janela) {
        xcb_connection_t* conexao = conexaoX11();
        if (!conexao || !janela.handle())
            return;
        // Instância e classe, cada uma terminada em nulo.
        const QByteArray id = IdentidadeDoApp::id.toUtf8();
        const QByteArray valor = id + '\0' + id + '\0';
        xcb_change_property(conexao, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(janela.winId()),
                            XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, static_cast<uint32_t>(valor.size()),
                            valor.constData());
        xcb_flush(conexao);
    }
};

} // namespace

namespace IdentidadeDoApp {

void aplicar(QGuiApplication& app) {
    // O app id no Wayland (xdg-shell) e a dica da entrada para o ambiente.
    QGuiApplication::setDesktopFileName(id);
    if (conexaoX11())
        app.installEventFilter(new ClasseDasJanelas(&app));
}

QStringList classeX11(QWindow& janela) {
    xcb_connection_t* conexao = conexaoX11();
    if (!conexao)
        return {};
    const auto pedido = xcb_get_property(conexao, 0, static_cast<xcb_window_t>(janela.winId()), XCB_ATOM_WM_CLASS,
                                         XCB_ATOM_STRING, 0, 256);
    xcb_get_property_reply_t* resposta = xcb_get_property_reply(conexao, pedido, nullptr);
    if (!resposta)
        return {};
    const QByteArray valor(static_cast<const char*>(xcb_get_property_value(resposta)),
                           xcb_get_property_value_length(resposta));
    std::free(resposta);
    QStringList partes;
    for (const QByteArray& parte : valor.split('\0'))
        if (!parte.isEmpty())
            partes << QString::fromUtf8(parte);
    return partes;
}

bool wayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace IdentidadeDoApp

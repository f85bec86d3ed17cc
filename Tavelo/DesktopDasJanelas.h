#pragma once

#include <QObject>

class QWindow;

// O que as janelas QML leem do desktop (`desktop` no contexto): se o app desenha a
// própria barra de título (Wayland sem decorações do compositor: o GNOME; o KDE e o
// X11 desenham a deles) e o mover pelo compositor, o único que pode mover uma janela
// no Wayland.
class DesktopDasJanelas : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool barraPropria READ barraPropria CONSTANT)
public:
    explicit DesktopDasJanelas(QObject* pai = nullptr);

    bool barraPropria() const { return barraPropria_; }
    Q_INVOKABLE bool mover(QWindow* janela);

    // A regra, pelo nome da plataforma do Qt e pelo XDG_CURRENT_DESKTOP.
    static bool precisaDeBarraPropria(const QString& plataforma, const QString& desktop);

private:
    bool barraPropria_ = false;
};

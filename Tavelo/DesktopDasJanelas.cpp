#include "DesktopDasJanelas.h"

#include <QGuiApplication>
#include <QWindow>

DesktopDasJanelas::DesktopDasJanelas(QObject* pai)
    : QObject(pai),
      barraPropria_(precisaDeBarraPropria(QGuiApplication::platformName(),
                                          qEnvironmentVariable("XDG_CURRENT_DESKTOP"))) {}

bool DesktopDasJanelas::precisaDeBarraPropria(const QString& plataforma, const QString& desktop) {
    if (!plataforma.startsWith(QLatin1String("wayland")))
        return false;
    // O KWin desenha as decorações pedidas pelo cliente (xdg-decoration); o Mutter não
    // desenha nenhuma, e os outros compositores variam: o Qt cairia na moldura cinza dele.
    const auto nomes = desktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return !nomes.contains(QLatin1String("KDE"), Qt::CaseInsensitive);
}

bool DesktopDasJanelas::mover(QWindow* janela) {
    return janela && janela->startSystemMove();
}

#pragma once

#include <QString>

class QGuiApplication;
class QWindow;

// O app diante do ambiente de desktop: o identificador é o nome da entrada .desktop
// (sem ".desktop"), que o compositor Wayland recebe como app id e o X11 como classe
// da janela (WM_CLASS). Assim a barra, o dock e o Alt+Tab mostram o nome e o ícone
// do Tavelo e ligam a janela à entrada.
namespace IdentidadeDoApp {

inline const QString id = QStringLiteral(TAVELO_ID_DO_APP);

// Põe o identificador no app: o nome da entrada e, no X11, a classe de cada janela
// criada daqui em diante. Chamar logo depois de criar o QApplication.
void aplicar(QGuiApplication& app);

// A classe X11 da janela ("instância", "classe"), lida do servidor; vazia fora do X11.
QStringList classeX11(QWindow& janela);

// Estamos num compositor Wayland (onde o cliente não posiciona as próprias janelas)?
bool wayland();

} // namespace IdentidadeDoApp

#pragma once

#include <QProcessEnvironment>

// Ponto de entrada do processo.
namespace Partida {
int main(int argc, char** argv);

// As janelas são desenhadas pelo renderizador em software do Qt Quick, a menos que o
// ambiente escolha outro (QT_QUICK_BACKEND ou QSG_RHI_BACKEND). Vale para as janelas
// criadas depois; chame antes da primeira.
bool desenhoEmSoftware(const QProcessEnvironment& ambiente);
void prepararODesenho(const QProcessEnvironment& ambiente = QProcessEnvironment::systemEnvironment());
}

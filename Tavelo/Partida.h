#pragma once

// Ponto de entrada do processo.
namespace Partida {
int main(int argc, char** argv);
}

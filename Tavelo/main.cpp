/*
 * Entry point: startup is delegated to Partida::main, whose result becomes the exit code.
 */
#include "Partida.h"

int main(int argc, char** argv) {
    return Partida::main(argc, argv);
}

/*
 * Wraps Estilo values as read-only QML objects and provides the scale singleton that owns them.
 * The singleton registers the fonts when it is built and parents every style it creates to itself,
 * including those returned by estilo(), so they live as long as the singleton.
 */
#include "telas/TipografiaDaTela.h"

#include "telas/Fontes.h"

#include <algorithm>
#include <cmath>

EstiloDaTela::EstiloDaTela(const Familia& familia, const Estilo& estilo, QObject* pai)
    : QObject(pai), familia_(familia.nome), estilo_(estilo) {}

int EstiloDaTela::pixels() const {
    // Same rounding and lower bound of 1 as Familia::fonte, so the QML pixel size matches the
    // QFont size.
    return std::max(1, static_cast<int>(std::lround(estilo_.tamanho)));
}

TipografiaDaTela::TipografiaDaTela(QObject* pai) : QObject(pai) {
    Fontes::registrar();
    corpo_ = new EstiloDaTela(Tipografia::sans, Tipografia::corpo(), this);
    destaque_ = new EstiloDaTela(Tipografia::sans, Tipografia::destaque(), this);
    titulo_ = new EstiloDaTela(Tipografia::sans, Tipografia::titulo, this);
}

EstiloDaTela* TipografiaDaTela::estilo(double tamanho, int peso) {
    // Fica com o singleton: poucas chamadas, uma por componente criado.
    return new EstiloDaTela(Tipografia::sans, Estilo{tamanho, peso, 0}, this);
}

/*
 * Serves the QML color singleton: every token is resolved against the shared Aparencia dark flag,
 * and each change of that flag re-emits mudou so bindings re-read.
 */
#include "telas/CoresDaTela.h"

#include "telas/Aparencia.h"

CoresDaTela::CoresDaTela(QObject* pai) : QObject(pai) {
    connect(&Aparencia::instancia(), &Aparencia::escuraMudou, this, &CoresDaTela::mudou);
}

bool CoresDaTela::escura() const {
    return Aparencia::instancia().escura();
}

QColor CoresDaTela::porNome(const QString& nome) const {
    const auto& todas = Cor::todas();
    const auto i = todas.constFind(nome);
    return i == todas.constEnd() ? QColor(Qt::black) : i->resolver(escura());
}

/*
 * Turns launch and reopen events into named requests emitted through the aviso signal.
 */
#include "Delegado.h"

#include <QPointer>
#include <QTimer>

void Delegado::partiu(bool deLogin) {
    if (deLogin)
        return;
    // Drops the deferred request if this object is destroyed before the loop runs it.
    QPointer<Delegado> eu(this);
    QTimer::singleShot(0, this, [eu] {
        if (eu)
            eu->postar(abrirJanela);
    });
}

bool Delegado::reabrir() {
    postar(abrirJanela);
    return false;
}

void Delegado::postar(const QString& nome) {
    emit aviso(nome);
}

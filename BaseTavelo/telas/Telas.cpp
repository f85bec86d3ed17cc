/*
 * Exposes screen-component constants and the footer's initials helper to QML through a singleton,
 * forwarding each call unchanged; iniciar registers the fonts and starts following the desktop
 * appearance.
 */
#include "telas/Telas.h"

#include "telas/Aparencia.h"
#include "telas/Assinatura.h"
#include "telas/CartaoDeAviso.h"
#include "telas/ContaNoRodape.h"
#include "telas/Fontes.h"

double Telas::larguraDoCartaoDeAviso() const {
    return CartaoDeAviso::largura;
}

QString Telas::nomeDaAssinatura() const {
    return Assinatura::nome;
}

QString Telas::iniciais(const QString& titulo) const {
    return ContaNoRodape::iniciais(titulo);
}

void Telas::iniciar() {
    Fontes::registrar();
    Aparencia::instancia();
}

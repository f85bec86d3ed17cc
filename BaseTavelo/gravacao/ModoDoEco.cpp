/*
 * Maps ModoDoEco to its stored text, UI label and description. It reads the mode from
 * Preferencias, accepting either text or an older boolean stored under the same key, and can
 * rewrite that boolean as text.
 */
#include "gravacao/ModoDoEco.h"

#include "inicio/Preferencias.h"

namespace modoDoEco {

QString chave() { return QStringLiteral("removerEco"); }

QString texto(ModoDoEco modo) {
    switch (modo) {
    case ModoDoEco::sempre:
        return QStringLiteral("sempre");
    case ModoDoEco::nunca:
        return QStringLiteral("nunca");
    case ModoDoEco::automatico:
        // automatico and any value outside the enum fall through to the return after the switch.
        break;
    }
    return QStringLiteral("automatico");
}

QString rotulo(ModoDoEco modo) {
    switch (modo) {
    case ModoDoEco::sempre:
        return QStringLiteral("Sempre");
    case ModoDoEco::nunca:
        return QStringLiteral("Nunca");
    case ModoDoEco::automatico:
        break;
    }
    return QStringLiteral("Automático");
}

QString descricao(ModoDoEco modo) {
    switch (modo) {
    case ModoDoEco::sempre:
        return QStringLiteral("Tira do canal do microfone as vozes da reunião que o microfone ouve, com fone de ouvido "
                              "ou sem. A sua voz passa inteira, mesmo quando você fala junto.");
    case ModoDoEco::nunca:
        return QStringLiteral("O canal do microfone fica como o microfone ouviu, com as vozes da reunião que vierem "
                              "dos alto-falantes.");
    case ModoDoEco::automatico:
        break;
    }
    return QStringLiteral("Com a reunião nos alto-falantes, tira do canal do microfone as vozes que o microfone ouve "
                          "deles. Com fone de ouvido, não precisa e fica desligada.");
}

ModoDoEco ler(const Preferencias& preferencias) {
    // A stored text takes precedence. Text that matches no mode gives padrao without checking for
    // a boolean.
    if (const auto t = preferencias.texto(chave())) {
        for (const ModoDoEco m : {ModoDoEco::automatico, ModoDoEco::sempre, ModoDoEco::nunca})
            if (*t == texto(m))
                return m;
        return padrao;
    }
    // A boolean counts only when no text is present: true becomes sempre and false becomes nunca.
    if (const auto b = preferencias.booleano(chave()))
        return *b ? ModoDoEco::sempre : ModoDoEco::nunca;
    return padrao;
}

void guardar(Preferencias& preferencias, ModoDoEco modo) { preferencias.definirTexto(chave(), texto(modo)); }

void migrar(Preferencias& preferencias) {
    // The condition tests that booleano yields a value, not that it is true, so a stored false is
    // also rewritten, as nunca.
    if (preferencias.booleano(chave()))
        guardar(preferencias, ler(preferencias));
}

} // namespace modoDoEco

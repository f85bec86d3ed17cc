/*
 * Resolves color tokens against the current appearance and maps each table name to its token.
 */
#include "telas/Cor.h"

#include "telas/Aparencia.h"

QColor Cor::atual() const {
    return resolver(Aparencia::instancia().escura());
}

const QMap<QString, Cor>& Cor::todas() {
    // Built once, on the first call, by expanding the color table into one insert per token.
    static const QMap<QString, Cor> tabela = [] {
        QMap<QString, Cor> t;
#define TAVELO_COR_INSERIR(constante, nome, claro, escuro) t.insert(QStringLiteral(nome), Cor::constante);
        TAVELO_CORES(TAVELO_COR_INSERIR)
#undef TAVELO_COR_INSERIR
        return t;
    }();
    return tabela;
}

/*
 * A missing or unparseable minimum leaves uploads open; only a parsed minimum above the installed
 * version blocks them.
 */
#include "atualizacao/SituacaoDaVersao.h"

SituacaoDaVersao SituacaoDaVersao::decidir(const std::optional<QString>& versaoMinima, const VersaoDoApp& instalada) {
    if (!versaoMinima)
        return emDia();
    const auto minima = VersaoDoApp::deTexto(*versaoMinima);
    if (minima && instalada < *minima)
        return abaixoDaMinima(*minima);
    return emDia();
}

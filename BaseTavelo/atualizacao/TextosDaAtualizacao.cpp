#include "atualizacao/TextosDaAtualizacao.h"

namespace TextosDaAtualizacao {

std::optional<QString> envioParado(const SituacaoDaVersao& situacao, bool atualizadorLigado) {
    if (!situacao.minima() || atualizadorLigado)
        return std::nullopt;
    return QStringLiteral("O Portal pede a versão ") + situacao.minima()->texto()
        + QStringLiteral(" ou mais nova do Tavelo. As gravações ficam guardadas neste Mac e só são enviadas depois "
                         "que você instalar a versão nova.");
}

} // namespace TextosDaAtualizacao

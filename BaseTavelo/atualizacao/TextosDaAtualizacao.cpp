/*
 * Holds the Portuguese texts of the update screen: fixed labels, the status line chosen from the
 * update state, the ready-version pair, and the notice shown while uploads are stopped by the
 * minimum version.
 */
#include "atualizacao/TextosDaAtualizacao.h"

namespace TextosDaAtualizacao {

QString atualizacoes() {
    return QStringLiteral("Atualizações");
}

QString verificar() {
    return QStringLiteral("Verificar atualizações");
}

QString reiniciar() {
    return QStringLiteral("Reiniciar para atualizar");
}

QString situacao(const ComportamentoDaAtualizacao::Estado& estado, bool esperandoGravacao) {
    using Caso = ComportamentoDaAtualizacao::Estado::Caso;
    // Every Caso returns inside the switch; the empty string after it is reached only for a value
    // outside the enum.
    switch (estado.caso) {
    case Caso::parado:
        return QStringLiteral("O Tavelo procura versões novas sozinho e baixa em segundo plano.");
    case Caso::procurando:
        return QStringLiteral("Procurando versão nova…");
    case Caso::emDia:
        return QStringLiteral("Esta é a versão mais nova.");
    case Caso::falhou:
        if (estado.feedNaoConfiavel)
            return QStringLiteral("Não foi possível confiar na lista de versões do Portal: ela veio sem assinatura "
                                  "válida, vencida ou mais velha que a última recebida. O Tavelo tenta de novo mais tarde.");
        return QStringLiteral("Não foi possível procurar versão nova agora. O Tavelo tenta de novo mais tarde.");
    case Caso::naoInstalou:
        return QStringLiteral("Não foi possível instalar a versão nova. Verifique atualizações para tentar de novo.");
    case Caso::baixando:
        return QStringLiteral("Baixando a versão ") + estado.versao + QStringLiteral(" em segundo plano…");
    case Caso::pronta:
        // Reuses pronta so the ready status and the ready panel are built from the same phrases.
        return pronta(estado.versao, esperandoGravacao).texto;
    }
    return {};
}

Pronta pronta(const QString& versao, bool esperandoGravacao) {
    // The second phrase depends on esperandoGravacao: with a recording going, it promises the
    // install after the recording ends; otherwise, a restart in a few seconds.
    return {QStringLiteral("Versão ") + versao + QStringLiteral(" pronta"),
            esperandoGravacao
                ? QStringLiteral("A atualização instala quando a gravação terminar. O Tavelo fecha e abre de novo sozinho.")
                : QStringLiteral("Baixada em segundo plano. O Tavelo fecha e abre de novo em alguns segundos.")};
}

std::optional<QString> envioParado(const SituacaoDaVersao& situacao) {
    // Only abaixoDaMinima carries a minimum, so emDia gives no notice, and the message quotes the
    // minimum in its text form.
    if (!situacao.minima())
        return std::nullopt;
    return QStringLiteral("O Portal pede a versão ") + situacao.minima()->texto()
        + QStringLiteral(" ou mais nova do Tavelo. As gravações ficam guardadas neste computador e só são enviadas depois "
                         "que você instalar a versão nova.");
}

} // namespace TextosDaAtualizacao

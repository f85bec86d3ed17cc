/*
 * Text rules for the tray panel and the bar label, computed from the connection state, a
 * pending-send count and recording flags. Only cabecalho reads a Gravador, and only once
 * connected.
 */
#include "telas/RegrasDoPainel.h"

#include "gravacao/Gravador.h"

TelaPrincipal::Situacao RegrasDoPainel::cabecalho(TelaPrincipal::Conexao conexao, const Gravador& gravador) {
    if (conexao != TelaPrincipal::Conexao::conectada)
        return {QStringLiteral("Entre para gravar"), TelaPrincipal::Tom::parado};
    return TelaPrincipal::situacao(gravador);
}

QString RegrasDoPainel::linhaDeEntrada(TelaPrincipal::Conexao conexao) {
    return conexao == TelaPrincipal::Conexao::entrando ? QStringLiteral("Cancelar a entrada")
                                                       : QStringLiteral("Entrar no Quorvo");
}

std::optional<QString> RegrasDoPainel::avisoDaConta(TelaPrincipal::Conexao conexao, const std::optional<QString>& falha) {
    // Returns nothing while connected or signing in, and nothing for an absent or empty failure
    // text.
    if (conexao != TelaPrincipal::Conexao::desconectada || !falha || falha->isEmpty()) return std::nullopt;
    return falha;
}

std::optional<QString> RegrasDoPainel::valorDasGravacoes(int aguardandoEnvio) {
    if (aguardandoEnvio < 1) return std::nullopt;
    return QString::number(aguardandoEnvio) + QStringLiteral(" aguardando envio");
}

std::optional<QString> RegrasDoPainel::rotulo(bool gravando, double segundosGravando, bool reuniaoPendente) {
    // Recording takes precedence, so a pending meeting shows "Reunião" only when nothing is being
    // recorded.
    if (gravando) return Gravador::tempo(segundosGravando);
    if (reuniaoPendente) return QStringLiteral("Reunião");
    return std::nullopt;
}

QString RegrasDoPainel::reuniaoDetectada(const QString& app) {
    return QStringLiteral("Reunião detectada no ") + app;
}

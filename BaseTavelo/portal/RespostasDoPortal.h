#pragma once

#include "atualizacao/VersaoPublicada.h"
#include "portal/ProjetoDoApp.h"
#include "portal/ServicoDeEnvio.h"
#include "portal/SessaoDoPortal.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// A leitura das respostas do Portal, separada da rede: tudo aqui é entrada de
// fora e nada aqui confia nela.
namespace RespostasDoPortal {

// Maior corpo de resposta lido; um corpo maior é tratado como ilegível.
constexpr qint64 maiorCorpo = 1024 * 1024;

// O que chegou de um pedido.
struct Resposta {
    // false: erro de transporte (sem rede, prazo, TLS, conexão cortada) ou resposta que não é HTTP.
    bool http = false;
    int status = 0;
    QByteArray corpo;
    // false quando o corpo passou de maiorCorpo e não foi lido.
    bool corpoInteiro = true;
    // Endereço final, depois dos redirecionamentos.
    QUrl final;
};

// Os corpos. Membros desconhecidos são ignorados.
std::optional<SessaoDoPortal> sessao(const QByteArray& corpo);
std::optional<ConfiguracaoDoTavelo> configuracao(const QJsonValue& valor);
// "message" de texto ou lista de textos (unida com um espaço); vazio conta como sem mensagem.
std::optional<QString> mensagem(const QByteArray& corpo);
// "codigo" de texto.
std::optional<QString> codigo(const QByteArray& corpo);
// Lista de projetos, na ordem recebida; qualquer elemento fora da forma invalida a lista.
std::optional<QList<ProjetoDoApp>> projetos(const QByteArray& corpo);

// O `sub` do meio de um JWT de três partes (a assinatura não é conferida).
std::optional<QString> usuarioDoAcesso(const QString& acesso);

// O resultado de cada operação a partir da resposta. Os que lançam lançam FalhaDeConta.
SessaoDoPortal resultadoDoToken(const Resposta& resposta);
RespostaDoEnvio resultadoDoEnvio(const Resposta& resposta);
PresencaNoPortal resultadoDaConsulta(const Resposta& resposta);
QList<ProjetoDoApp> resultadoDosProjetos(const Resposta& resposta);
std::optional<VersaoPublicada> resultadoDaVersao(const Resposta& resposta, const QUrl& portal, const QString& sistema);

} // namespace RespostasDoPortal

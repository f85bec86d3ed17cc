#pragma once

#include "atualizacao/VersaoDoApp.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

// Uma versão anunciada no feed de atualizações.
struct ItemDaAtualizacao {
    QString versao;                // como o feed escreve (mostrada à pessoa)
    std::optional<QUrl> arquivo;   // o arquivo .tar da versão
    qint64 tamanho = -1;           // bytes anunciados; -1 quando o feed não diz
    QByteArray assinatura;         // Ed25519 do arquivo inteiro (64 bytes)
    bool critica = false;
    QList<QUrl> diferencas;        // arquivos de diferença anunciados (não usados, mas conferidos)
};

// O que o feed diz: os itens e quando foi emitido e até quando vale (ausentes se o canal não diz).
struct FeedLido {
    QList<ItemDaAtualizacao> itens;
    std::optional<QDateTime> emitido;
    std::optional<QDateTime> validade;
};

// O feed de atualizações: RSS 2.0 simples com o espaço de nomes do Tavelo, assinado com a
// mesma chave Ed25519 dos arquivos. A assinatura é o comentário final do documento e cobre
// todos os bytes antes dele, exatamente como vieram (nada é normalizado):
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <rss version="2.0" xmlns:tavelo="urn:tavelo:atualizacao"><channel>
//     <tavelo:emitido>2025-06-01T12:00:00Z</tavelo:emitido>
//     <tavelo:validade>2025-07-01T12:00:00Z</tavelo:validade>
//     <item>
//       <tavelo:versao>0.2.0</tavelo:versao>
//       <tavelo:critica/>                                   (opcional)
//       <enclosure url="https://…/tavelo-0.2.0.tar" length="123" type="application/x-tar"
//                  tavelo:assinatura="<Base64 de 64 bytes>"/>
//       <tavelo:diferenca url="https://…"/>                  (opcional, repetível)
//     </item>
//   </channel></rss>
//   <!-- tavelo:assinatura <Base64 de 64 bytes> -->
//
// Como o papel "timestamp" do The Update Framework: o app só aceita um feed assinado, dentro
// da validade e não mais velho (emitido antes) que o último que aceitou, então quem controla
// o feed ou o caminho até ele não segura ninguém numa versão velha sem que o app perceba.
namespace FeedDeAtualizacao {

inline const QString espacoDeNomes = QStringLiteral("urn:tavelo:atualizacao");
inline const QByteArray marcaDaAssinatura = QByteArrayLiteral("<!-- tavelo:assinatura ");

// Os itens e a validade do feed; ausente quando o XML não é um feed ou diz a emissão ou a
// validade duas vezes ou de forma ilegível. Itens sem versão são pulados.
std::optional<FeedLido> interpretar(const QByteArray& xml);

// O item de versão mais alta acima da instalada (versões ilegíveis não contam).
std::optional<ItemDaAtualizacao> maisNova(const QList<ItemDaAtualizacao>& itens, const VersaoDoApp& instalada);

// Um instante ISO 8601 com o fuso escrito (Z ou ±hh:mm), em UTC; ausente fora disso.
std::optional<QDateTime> instante(const QString& texto);

// O envelope de um documento: os bytes assinados e a assinatura (64 bytes).
struct Envelope {
    QByteArray assinado;
    QByteArray assinatura;
};
// Separa o comentário final da assinatura; o motivo, quando o documento não tem um que sirva.
std::variant<Envelope, QString> abrir(const QByteArray& documento);
// O documento publicado: o XML e, depois dele, o comentário com a assinatura dos bytes do XML.
QByteArray envelopar(const QByteArray& xml, const QByteArray& assinatura);

// O feed em que o app confia: assinado com `chave` (32 bytes), com emissão e validade, ainda
// válido em `agora` e emitido não antes do último aceito. Senão, o motivo da recusa.
std::variant<FeedLido, QString> conferir(const QByteArray& documento, const QByteArray& chave, const QDateTime& agora,
                                         const std::optional<QDateTime>& ultimoAceito);

} // namespace FeedDeAtualizacao

#pragma once

#include "atualizacao/VersaoDoApp.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// Uma versão anunciada no feed de atualizações.
struct ItemDaAtualizacao {
    QString versao;                // como o feed escreve (mostrada à pessoa)
    std::optional<QUrl> arquivo;   // o arquivo .tar da versão
    qint64 tamanho = -1;           // bytes anunciados; -1 quando o feed não diz
    QByteArray assinatura;         // Ed25519 do arquivo inteiro (64 bytes)
    bool critica = false;
    QList<QUrl> diferencas;        // arquivos de diferença anunciados (não usados, mas conferidos)
};

// O feed de atualizações: RSS 2.0 simples com o espaço de nomes do Tavelo.
//
//   <rss version="2.0" xmlns:tavelo="urn:tavelo:atualizacao"><channel>
//     <item>
//       <tavelo:versao>0.2.0</tavelo:versao>
//       <tavelo:critica/>                                   (opcional)
//       <enclosure url="https://…/tavelo-0.2.0.tar" length="123" type="application/x-tar"
//                  tavelo:assinatura="<Base64 de 64 bytes>"/>
//       <tavelo:diferenca url="https://…"/>                  (opcional, repetível)
//     </item>
//   </channel></rss>
namespace FeedDeAtualizacao {

inline const QString espacoDeNomes = QStringLiteral("urn:tavelo:atualizacao");

// Os itens do feed; ausente quando o XML não é um feed. Itens sem versão são pulados.
std::optional<QList<ItemDaAtualizacao>> interpretar(const QByteArray& xml);

// O item de versão mais alta acima da instalada (versões ilegíveis não contam).
std::optional<ItemDaAtualizacao> maisNova(const QList<ItemDaAtualizacao>& itens, const VersaoDoApp& instalada);

} // namespace FeedDeAtualizacao

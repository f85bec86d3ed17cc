#include "FeedDeAtualizacao.h"

#include <QXmlStreamReader>

namespace FeedDeAtualizacao {

std::optional<QList<ItemDaAtualizacao>> interpretar(const QByteArray& xml) {
    QXmlStreamReader leitor(xml);
    QList<ItemDaAtualizacao> itens;
    std::optional<ItemDaAtualizacao> item;
    bool rss = false;
    while (!leitor.atEnd()) {
        const auto token = leitor.readNext();
        if (token == QXmlStreamReader::DTD)
            return std::nullopt;  // nada de entidades declaradas no feed
        if (token == QXmlStreamReader::StartElement) {
            const bool nosso = leitor.namespaceUri() == espacoDeNomes;
            const auto nome = leitor.name();
            if (!rss) {
                if (nome != QLatin1String("rss") || !leitor.namespaceUri().isEmpty())
                    return std::nullopt;
                rss = true;
            } else if (!nosso && nome == QLatin1String("item")) {
                item = ItemDaAtualizacao{};
            } else if (item && nosso && nome == QLatin1String("versao")) {
                item->versao = leitor.readElementText().trimmed();
            } else if (item && nosso && nome == QLatin1String("critica")) {
                item->critica = true;
            } else if (item && !nosso && nome == QLatin1String("enclosure")) {
                const auto atributos = leitor.attributes();
                const QString url = atributos.value(QLatin1String("url")).toString();
                if (!url.isEmpty())
                    item->arquivo = QUrl(url, QUrl::StrictMode);
                bool ok = false;
                const qint64 tamanho = atributos.value(QLatin1String("length")).toLongLong(&ok);
                item->tamanho = ok && tamanho >= 0 ? tamanho : -1;
                item->assinatura = QByteArray::fromBase64(
                    atributos.value(espacoDeNomes, QLatin1String("assinatura")).toLatin1());
            } else if (item && nosso && nome == QLatin1String("diferenca")) {
                item->diferencas.append(QUrl(leitor.attributes().value(QLatin1String("url")).toString(),
                                             QUrl::StrictMode));
            }
        } else if (token == QXmlStreamReader::EndElement && item && leitor.namespaceUri().isEmpty()
                   && leitor.name() == QLatin1String("item")) {
            if (!item->versao.isEmpty())
                itens.append(*item);
            item.reset();
        }
    }
    if (leitor.hasError() || !rss)
        return std::nullopt;
    return itens;
}

std::optional<ItemDaAtualizacao> maisNova(const QList<ItemDaAtualizacao>& itens, const VersaoDoApp& instalada) {
    std::optional<ItemDaAtualizacao> escolhido;
    std::optional<VersaoDoApp> maior;
    for (const auto& item : itens) {
        const auto versao = VersaoDoApp::deTexto(item.versao);
        if (!versao || !(instalada < *versao))
            continue;
        if (!maior || *maior < *versao) {
            maior = versao;
            escolhido = item;
        }
    }
    return escolhido;
}

} // namespace FeedDeAtualizacao

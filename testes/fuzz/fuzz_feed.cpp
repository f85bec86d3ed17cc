// Alvo libFuzzer: a leitura do feed de atualizações (FeedDeAtualizacao) e a
// escolha da versão mais nova, sobre bytes quaisquer (o XML, sem o envelope da assinatura). Nenhuma entrada pode
// derrubar, travar ou ler fora do lugar; o que sai tem de fazer sentido.

#include "FeedDeAtualizacao.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const QByteArray xml(reinterpret_cast<const char*>(dados), static_cast<qsizetype>(tamanho));
    const auto feed = FeedDeAtualizacao::interpretar(xml);
    if (!feed)
        return 0;
    // A emissão e a validade, quando lidas, são instantes em UTC.
    for (const auto& instante : {feed->emitido, feed->validade})
        if (instante && (!instante->isValid() || instante->timeSpec() != Qt::UTC))
            std::abort();
    const auto* itens = &feed->itens;
    for (const ItemDaAtualizacao& item : *itens) {
        // Itens sem versão são pulados; o tamanho é -1 ou o anunciado.
        if (item.versao.isEmpty() || item.tamanho < -1)
            std::abort();
    }
    static const VersaoDoApp instalada = *VersaoDoApp::deTexto(QStringLiteral("1.2.3"));
    const auto escolhido = FeedDeAtualizacao::maisNova(*itens, instalada);
    if (escolhido) {
        // A escolhida é mais nova que a instalada e nenhuma outra passa dela.
        const auto versao = VersaoDoApp::deTexto(escolhido->versao);
        if (!versao || !(instalada < *versao))
            std::abort();
        for (const ItemDaAtualizacao& item : *itens)
            if (const auto outra = VersaoDoApp::deTexto(item.versao); outra && *versao < *outra)
                std::abort();
    }
    return 0;
}

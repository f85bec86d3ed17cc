// Alvo libFuzzer: o que a escuta local faz com os bytes de uma conexão. A
// entrada chega em pedaços (o primeiro byte dá o tamanho deles), como numa
// conexão de verdade; cada decisão precisa ser uma resposta inteira, um
// fechamento calado ou "ler mais" enquanto couber.

#include "portal/PedidoDeRetorno.h"

#include <cstddef>
#include <cstdint>

namespace {
const QString estado = QStringLiteral("EstadoDoFuzz_22chars00");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    if (tamanho < 1)
        return 0;
    const std::size_t pedaco = 1 + dados[0] * 64;
    QByteArray recebidos;
    std::size_t i = 1;
    for (;;) {
        const std::size_t n = std::min(pedaco, tamanho - i);
        recebidos.append(reinterpret_cast<const char*>(dados + i), static_cast<qsizetype>(n));
        i += n;
        const bool acabou = i >= tamanho;
        const auto d = PedidoDeRetorno::analisar(recebidos, estado, acabou);
        using Tipo = PedidoDeRetorno::Decisao::Tipo;
        if (d.tipo == Tipo::responder) {
            if (!d.resposta.startsWith("HTTP/1.1 ") || !d.resposta.contains("\r\n\r\n"))
                __builtin_trap();
            // Só um retorno com o estado certo é entregue, e só com 200.
            if (d.retorno && !d.resposta.startsWith("HTTP/1.1 200 OK\r\n"))
                __builtin_trap();
            break;
        }
        if (d.tipo == Tipo::fecharCalado)
            break;
        // Ler mais só enquanto não passou do limite e o outro lado não acabou.
        if (acabou || recebidos.size() > PedidoDeRetorno::limite)
            __builtin_trap();
    }
    return 0;
}

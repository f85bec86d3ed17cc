// Alvo libFuzzer: Cofre::abrirBlocos sobre bytes quaisquer, conferido contra a
// leitura aos pedaços (Cofre::abrirDe), que tem de dar o mesmo resultado.
// O primeiro byte escolhe se o resto vem depois de um cabeçalho válido (para o
// fuzzer chegar aos blocos) ou é o arquivo inteiro; os bits de cima escolhem o
// tamanho dos pedaços lidos.
#include "guarda/Cofre.h"
#include "Falha.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

const Cofre& cofre() {
    static const Cofre c(QByteArray(32, '\x5a'));
    return c;
}

QByteArray contexto(quint64 n) {
    return "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0:" + QByteArray::number(n);
}

std::optional<QByteArray> aosPedacos(const QByteArray& arquivo, qsizetype passo) {
    qsizetype lidos = 0;
    const auto ler = [&](char* destino, qsizetype maximo) -> qsizetype {
        const qsizetype n = std::min({passo, maximo, arquivo.size() - lidos});
        std::memcpy(destino, arquivo.constData() + lidos, size_t(n));
        lidos += n;
        return n;
    };
    try {
        return cofre().abrirDe(ler, arquivo.size(), contexto);
    } catch (const Falha&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho == 0)
        return 0;
    const bool comCabecalho = dados[0] & 1;
    const qsizetype passo = 1 + (dados[0] >> 1) * 37;
    QByteArray arquivo = comCabecalho ? cofre().cabecalho() : QByteArray();
    arquivo.append(reinterpret_cast<const char*>(dados + 1), qsizetype(tamanho - 1));
    std::optional<QByteArray> aberto;
    try {
        aberto = cofre().abrirBlocos(arquivo, contexto);
    } catch (const Falha&) {
        // arquivo recusado: é o resultado esperado para quase tudo
    }
    // Os dois caminhos recusam os mesmos arquivos e abrem os outros igual.
    if (aosPedacos(arquivo, passo) != aberto)
        std::abort();
    if (aberto) {
        // O texto aberto nunca é maior que o arquivo, e o que abriu, selado de novo, abre igual.
        if (aberto->size() > arquivo.size() || cofre().abrir(cofre().selar(*aberto, "x"), "x") != *aberto)
            std::abort();
    }
    return 0;
}

// Alvo libFuzzer: Cofre::abrirBlocos sobre bytes quaisquer.
// O primeiro byte escolhe se o resto vem depois de um cabeçalho válido (para o
// fuzzer chegar aos blocos) ou é o arquivo inteiro.
#include "guarda/Cofre.h"
#include "Falha.h"

#include <cstdlib>

namespace {

const Cofre& cofre() {
    static const Cofre c(QByteArray(32, '\x5a'));
    return c;
}

QByteArray contexto(quint64 n) {
    return "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0:" + QByteArray::number(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho == 0)
        return 0;
    const bool comCabecalho = dados[0] & 1;
    QByteArray arquivo = comCabecalho ? cofre().cabecalho() : QByteArray();
    arquivo.append(reinterpret_cast<const char*>(dados + 1), qsizetype(tamanho - 1));
    try {
        const QByteArray aberto = cofre().abrirBlocos(arquivo, contexto);
        // O texto aberto nunca é maior que o arquivo, e abrir no próprio buffer dá o mesmo.
        if (aberto.size() > arquivo.size() || cofre().abrirBlocos(QByteArray(arquivo), contexto) != aberto)
            std::abort();
        // O que abriu, selado de novo, abre igual.
        if (cofre().abrir(cofre().selar(aberto, "x"), "x") != aberto)
            std::abort();
    } catch (const Falha&) {
        // arquivo recusado: é o resultado esperado para quase tudo; no próprio buffer, também
        try {
            cofre().abrirBlocos(QByteArray(arquivo), contexto);
            std::abort();
        } catch (const Falha&) {
        }
    }
    return 0;
}

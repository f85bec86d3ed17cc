// Alvo libFuzzer: Cofre::abrirBlocos sobre bytes quaisquer, conferido contra a
// leitura aos pedaços (Cofre::abrirDe), que tem de dar o mesmo resultado.
// O primeiro byte escolhe: bit 0, se o resto vem depois de um cabeçalho válido
// (para o fuzzer chegar aos blocos) ou é o arquivo inteiro; bit 1, se o resto é
// uma receita de blocos; os bits de cima, o tamanho dos pedaços lidos.
//
// Bytes mudados ao acaso quase nunca passam da autenticação do primeiro bloco.
// Na receita, o resto vira blocos selados de verdade com os contextos certos
// (cada bloco: 1 byte de tamanho e o texto), e os dois últimos bytes dizem
// quantos bytes cortar do fim: assim o fuzzer explora quantos blocos, de que
// tamanhos, onde o arquivo corta e onde os pedaços lidos caem, e o texto aberto
// tem de ser exatamente o dos blocos inteiros que sobraram.
#include "guarda/Cofre.h"
#include "Falha.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <QList>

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

// Os blocos selados da receita e o texto que abrir tem de devolver.
QByteArray receita(const uint8_t* dados, size_t tamanho, QByteArray& esperado) {
    QByteArray arquivo = cofre().cabecalho();
    size_t corte = 0;
    if (tamanho >= 2) {
        corte = size_t(dados[tamanho - 2]) << 8 | dados[tamanho - 1];
        tamanho -= 2;
    }
    QList<std::pair<qsizetype, QByteArray>> blocos;  // fim de cada bloco no arquivo e o texto
    size_t p = 0;
    for (quint64 n = 0; p < tamanho; ++n) {
        const size_t l = std::min<size_t>(dados[p], tamanho - p - 1);
        const QByteArray texto(reinterpret_cast<const char*>(dados + p + 1), qsizetype(l));
        cofre().selarBlocoEm(arquivo, texto, contexto(n));
        blocos.append({arquivo.size(), texto});
        p += 1 + l;
    }
    arquivo.chop(qsizetype(std::min<size_t>(corte, size_t(arquivo.size()) - Cofre::tamanhoDoCabecalho)));
    for (const auto& [fim, texto] : blocos)
        if (fim <= arquivo.size())
            esperado += texto;
    return arquivo;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    if (tamanho == 0)
        return 0;
    const bool comCabecalho = dados[0] & 1;
    const bool comReceita = dados[0] & 2;
    const qsizetype passo = 1 + (dados[0] >> 2) * 73;
    QByteArray esperado;
    QByteArray arquivo;
    if (comReceita) {
        arquivo = receita(dados + 1, tamanho - 1, esperado);
    } else {
        arquivo = comCabecalho ? cofre().cabecalho() : QByteArray();
        arquivo.append(reinterpret_cast<const char*>(dados + 1), qsizetype(tamanho - 1));
    }
    std::optional<QByteArray> aberto;
    try {
        aberto = cofre().abrirBlocos(arquivo, contexto);
    } catch (const Falha&) {
        // arquivo recusado: é o resultado esperado para quase tudo
    }
    // Os dois caminhos recusam os mesmos arquivos e abrem os outros igual.
    if (aosPedacos(arquivo, passo) != aberto)
        std::abort();
    // Uma receita sempre abre, com o texto dos blocos inteiros.
    if (comReceita && aberto != std::optional(esperado))
        std::abort();
    if (aberto) {
        // O texto aberto nunca é maior que o arquivo, e o que abriu, selado de novo, abre igual.
        if (aberto->size() > arquivo.size() || cofre().abrir(cofre().selar(*aberto, "x"), "x") != *aberto)
            std::abort();
    }
    return 0;
}

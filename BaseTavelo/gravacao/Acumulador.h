#pragma once

#include "gravacao/BlocoDeAudio.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

// Junta os pedaços de float intercalado que o servidor de som entrega (às vezes bem pequenos)
// em blocos planos de um tamanho fixo, para o misturador não pagar por pedaço.
// Não é thread-safe: uma fonte o usa só na thread do laço dela (ou com a trava).
class Acumulador {
public:
    // Taxa e canais de saída, e quadros por bloco. Uma troca entrega antes o que havia.
    template <class Entrega>
    void configurar(double taxa, int canais, std::size_t quadrosPorBloco, Entrega&& entregar) {
        if (taxa == bloco_.taxa && canais == bloco_.canais && quadrosPorBloco == quadrosPorBloco_) return;
        esvaziar(entregar);
        bloco_ = BlocoDeAudio{taxa, canais, {}};
        quadrosPorBloco_ = quadrosPorBloco > 0 ? quadrosPorBloco : 1;
        cheios_ = 0;
    }

    // Acrescenta `bytes` de float intercalado com `canaisDeEntrada` canais; dos canais de
    // entrada ficam os primeiros `canais` configurados. Entrega cada bloco que enche.
    template <class Entrega>
    void acrescentar(const void* dados, std::size_t bytes, int canaisDeEntrada, Entrega&& entregar) {
        const int canais = bloco_.canais;
        if (!dados || canais <= 0 || canais > 32 || canaisDeEntrada < canais) return;
        const std::size_t passo = static_cast<std::size_t>(canaisDeEntrada);  // floats por quadro de entrada
        const std::size_t quadros = bytes / (passo * sizeof(float));
        const auto* origem = static_cast<const unsigned char*>(dados);
        // Por trechos até o fim do bloco: um canal de cada vez, sem cópia por quadro.
        for (std::size_t i = 0; i < quadros;) {
            if (cheios_ == 0) bloco_.amostras.resize(quadrosPorBloco_ * static_cast<std::size_t>(canais));
            const std::size_t n = std::min(quadros - i, quadrosPorBloco_ - cheios_);
            for (int c = 0; c < canais; ++c) {
                float* destino = bloco_.amostras.data() + static_cast<std::size_t>(c) * quadrosPorBloco_ + cheios_;
                const unsigned char* de = origem + (i * passo + static_cast<std::size_t>(c)) * sizeof(float);
                if (passo == 1) {
                    std::memcpy(destino, de, n * sizeof(float));
                } else {
                    for (std::size_t k = 0; k < n; ++k) std::memcpy(destino + k, de + k * passo * sizeof(float), sizeof(float));
                }
            }
            i += n;
            cheios_ += n;
            if (cheios_ == quadrosPorBloco_) {
                cheios_ = 0;
                entregar(BlocoDeAudio{bloco_.taxa, canais, std::exchange(bloco_.amostras, {})});
            }
        }
    }

    // Entrega o bloco incompleto que houver.
    template <class Entrega>
    void esvaziar(Entrega&& entregar) {
        if (cheios_ == 0) return;
        const int canais = bloco_.canais;
        std::vector<float> amostras(cheios_ * static_cast<std::size_t>(canais));
        for (int c = 0; c < canais; ++c)
            std::memcpy(amostras.data() + static_cast<std::size_t>(c) * cheios_,
                        bloco_.amostras.data() + static_cast<std::size_t>(c) * quadrosPorBloco_, cheios_ * sizeof(float));
        cheios_ = 0;
        entregar(BlocoDeAudio{bloco_.taxa, canais, std::move(amostras)});
    }

    double taxa() const { return bloco_.taxa; }
    int canais() const { return bloco_.canais; }
    std::size_t quadrosGuardados() const { return cheios_; }

private:
    BlocoDeAudio bloco_;  // taxa, canais e o bloco em montagem
    std::size_t quadrosPorBloco_ = 1;
    std::size_t cheios_ = 0;
};

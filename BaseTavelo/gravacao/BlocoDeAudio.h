#pragma once

#include <cstddef>
#include <vector>

// Um bloco de áudio PCM em float de 32 bits, não intercalado: o canal c ocupa
// amostras[c * quadros() .. (c + 1) * quadros()). Taxa e canais quaisquer.
struct BlocoDeAudio {
    double taxa = 0;
    int canais = 0;
    std::vector<float> amostras;

    std::size_t quadros() const {
        return canais > 0 ? amostras.size() / static_cast<std::size_t>(canais) : 0;
    }
    const float* canal(int c) const { return amostras.data() + static_cast<std::size_t>(c) * quadros(); }
    float* canal(int c) { return amostras.data() + static_cast<std::size_t>(c) * quadros(); }
};

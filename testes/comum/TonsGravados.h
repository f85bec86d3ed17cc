#pragma once

// Ajuda de teste: um .m4a como o das gravações (o Escritor real: AAC 16 kHz em MPEG-4
// fragmentado), com um tom no canal 1 (microfone) e outro no canal 2 (computador).

#include "gravacao/Escritor.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

inline QByteArray m4aComTons(std::int64_t quadros, double hzMicrofone, double hzComputador, float amplitude = 0.4f) {
    QByteArray bytes;
    Escritor escritor(2, [&bytes](const QByteArray& segmento) {
        bytes += segmento;
        return true;
    });
    const double hz[2] = {hzMicrofone, hzComputador};
    for (std::int64_t inicio = 0; inicio < quadros; inicio += Escritor::taxa) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(Escritor::taxa, quadros - inicio));
        std::vector<std::vector<float>> canais(2, std::vector<float>(n));
        for (int c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < n; ++i)
                canais[c][i] = amplitude * static_cast<float>(std::sin(
                    2 * std::numbers::pi * hz[c] * static_cast<double>(inicio + static_cast<std::int64_t>(i)) / Escritor::taxa));
        escritor.acrescentar(canais);
    }
    escritor.finalizar();
    return bytes;
}

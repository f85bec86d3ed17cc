#pragma once

#include <QString>

#include <array>

// Que lado da conversa ouvir. O texto é o mostrado à pessoa.
enum class Canal {
    ambos,       // os dois canais como gravados: microfone à esquerda, computador à direita
    microfone,   // o canal 1 em todos os canais de saída
    computador,  // o canal 2 em todos os canais de saída
};

inline constexpr std::array<Canal, 3> todosOsCanais{Canal::ambos, Canal::microfone, Canal::computador};

inline QString textoDoCanal(Canal canal) {
    switch (canal) {
    case Canal::ambos: return QStringLiteral("Os dois");
    case Canal::microfone: return QStringLiteral("Microfone");
    case Canal::computador: return QStringLiteral("Computador");
    }
    return {};
}

#pragma once

#include <QList>

// Passos de espaçamento, em pontos.
struct Espaco {
    static constexpr double e4 = 4;
    static constexpr double e8 = 8;
    static constexpr double e12 = 12;
    static constexpr double e16 = 16;
    static constexpr double e24 = 24;
    static constexpr double e32 = 32;
    static constexpr double e48 = 48;
    static constexpr double e64 = 64;

    static QList<double> todos() { return {e4, e8, e12, e16, e24, e32, e48, e64}; }
};

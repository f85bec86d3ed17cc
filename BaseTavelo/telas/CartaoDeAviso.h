#pragma once

// O cartão dos avisos flutuantes (a vista é CartaoDeAviso.qml).
struct CartaoDeAviso {
    // Largura fixa, em pontos; a altura acompanha o texto.
    static constexpr double largura = 340;
};

#pragma once

#include <cstddef>
#include <vector>

// Transformada de Fourier de um sinal real de n amostras (n potência de 2, n ≥ 4), pela
// complexa de n/2 pontos. O espectro tem n/2 + 1 posições (da frequência 0 à de Nyquist),
// em partes real e imaginária separadas. A ida não normaliza; a volta divide por n.
class TransformadaReal {
public:
    explicit TransformadaReal(std::size_t n);

    std::size_t tamanho() const { return n_; }
    std::size_t posicoes() const { return n_ / 2 + 1; }

    // x: n amostras; re, im: n/2 + 1 posições.
    void ida(const float* x, float* re, float* im);
    // re, im: n/2 + 1 posições (as partes imaginárias de 0 e de Nyquist são ignoradas); x: n amostras.
    void volta(const float* re, const float* im, float* x);

private:
    void complexa(float* re, float* im, bool inversa) const;

    std::size_t n_;
    std::size_t m_; // n/2, o tamanho da complexa
    std::vector<std::size_t> inversao_;
    std::vector<float> cosM_, senM_; // giros da complexa de m pontos
    std::vector<float> cosN_, senN_; // giros da separação (n pontos)
    std::vector<float> zr_, zi_;
};

/*
 * Computes the spectrum of n real samples by packing even and odd samples into m = n/2 complex
 * points, running one in-place radix-2 FFT, and then splitting or rejoining the two halves with
 * n-point twiddles. The tables are built once, and ida and volta both write zr_ and zi_, so calls
 * on one object cannot overlap.
 */
#include "gravacao/TransformadaReal.h"

#include <cmath>
#include <stdexcept>
#include <utility>

TransformadaReal::TransformadaReal(std::size_t n)
    : n_(n), m_(n / 2), inversao_(n / 2), cosM_(n / 4), senM_(n / 4), cosN_(n / 2 + 1), senN_(n / 2 + 1),
      zr_(n / 2), zi_(n / 2) {
    // n & (n − 1) is zero only for powers of two: n = 12 gives 12 & 11 = 8 and throws. Requiring n
    // ≥ 4 keeps m ≥ 2.
    if (n < 4 || (n & (n - 1)) != 0)
        throw std::invalid_argument("tamanho da transformada: potência de 2 a partir de 4");
    std::size_t bits = 0;
    // bits = log2(m): for n = 16, m = 8 and the loop ends at bits = 3.
    while ((std::size_t(1) << bits) < m_)
        ++bits;
    // With bits = 3, i = 1 (001) maps to 4 (100) and i = 3 (011) maps to 6 (110).
    for (std::size_t i = 0; i < m_; ++i) {
        std::size_t r = 0;
        for (std::size_t b = 0; b < bits; ++b)
            if (i & (std::size_t(1) << b))
                r |= std::size_t(1) << (bits - 1 - b);
        inversao_[i] = r;
    }
    const double pi = std::acos(-1.0);
    // complexa reads index k·passo with k < tam/2 and passo = m/tam, which always stays below m/2,
    // so m/2 twiddles are enough.
    for (std::size_t k = 0; k < m_ / 2; ++k) {
        cosM_[k] = static_cast<float>(std::cos(2 * pi * static_cast<double>(k) / static_cast<double>(m_)));
        senM_[k] = static_cast<float>(std::sin(2 * pi * static_cast<double>(k) / static_cast<double>(m_)));
    }
    for (std::size_t k = 0; k <= m_; ++k) {
        cosN_[k] = static_cast<float>(std::cos(2 * pi * static_cast<double>(k) / static_cast<double>(n_)));
        senN_[k] = static_cast<float>(std::sin(2 * pi * static_cast<double>(k) / static_cast<double>(n_)));
    }
}

// Radix 2 no lugar, com a ordem invertida dos bits antes. Ida: giros e^(−2πik/m).
void TransformadaReal::complexa(float* re, float* im, bool inversa) const {
    for (std::size_t i = 0; i < m_; ++i) {
        const std::size_t j = inversao_[i];
        // Swapping only when j > i exchanges each pair once instead of swapping it back.
        if (j > i) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    const float sinal = inversa ? 1.0f : -1.0f;
    for (std::size_t tam = 2; tam <= m_; tam *= 2) {
        const std::size_t metade = tam / 2, passo = m_ / tam;
        for (std::size_t inicio = 0; inicio < m_; inicio += tam) {
            for (std::size_t k = 0; k < metade; ++k) {
                const float c = cosM_[k * passo], s = sinal * senM_[k * passo];
                const std::size_t a = inicio + k, b = a + metade;
                const float tr = re[b] * c - im[b] * s;
                const float ti = re[b] * s + im[b] * c;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
}

void TransformadaReal::ida(const float* x, float* re, float* im) {
    for (std::size_t i = 0; i < m_; ++i) {
        zr_[i] = x[2 * i];
        zi_[i] = x[2 * i + 1];
    }
    complexa(zr_.data(), zi_.data(), false);
    // X[k] = Par[k] + e^(−2πik/n)·Ímpar[k], com Par e Ímpar tirados de Z[k] e conj(Z[m − k]).
    for (std::size_t k = 0; k <= m_; ++k) {
        // The modulo maps both k = 0 and k = m to a = b = 0, so DC and Nyquist both come from
        // Z[0].
        const std::size_t a = k % m_, b = (m_ - k) % m_;
        const float ar = zr_[a], ai = zi_[a], br = zr_[b], bi = -zi_[b];
        const float pr = 0.5f * (ar + br), pi = 0.5f * (ai + bi);
        // Ímpar = (Z[k] − conj(Z[m − k])) / 2i
        const float ir = 0.5f * (ai - bi), ii = -0.5f * (ar - br);
        const float c = cosN_[k], s = -senN_[k];
        // At k = 0, s = 0, pi = 0 and ii = 0, so re[0] = Re Z[0] + Im Z[0], which is the sum of
        // all samples, and im[0] = 0.
        re[k] = pr + ir * c - ii * s;
        im[k] = pi + ir * s + ii * c;
    }
}

void TransformadaReal::volta(const float* re, const float* im, float* x) {
    for (std::size_t k = 0; k < m_; ++k) {
        // Par = (X[k] + conj(X[m − k])) / 2; Ímpar = (X[k] − conj(X[m − k])) / 2 · e^(2πik/n)
        const float ar = re[k], ai = k == 0 ? 0.0f : im[k];
        // m_ − k equals m_ only at k = 0, so that step reads re[0] and re[m] with both imaginary
        // parts zeroed.
        const float br = re[m_ - k], bi = -(m_ - k == m_ ? 0.0f : im[m_ - k]);
        const float pr = 0.5f * (ar + br), pi = 0.5f * (ai + bi);
        const float dr = 0.5f * (ar - br), di = 0.5f * (ai - bi);
        const float c = cosN_[k], s = senN_[k];
        const float ir = dr * c - di * s, ii = dr * s + di * c;
        // Z = Par + i·Ímpar
        zr_[k] = pr - ii;
        zi_[k] = pi + ir;
    }
    complexa(zr_.data(), zi_.data(), true);
    // complexa scales in neither direction, so the 1/m factor is applied once here, while
    // unpacking back into even and odd samples.
    const float escala = 1.0f / static_cast<float>(m_);
    for (std::size_t i = 0; i < m_; ++i) {
        x[2 * i] = zr_[i] * escala;
        x[2 * i + 1] = zi_[i] * escala;
    }
}

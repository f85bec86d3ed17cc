/*
 * Scores how intelligible a degraded 16 kHz signal is against a clean one. Both are resampled to
 * 10 kHz by para10k, cut into windowed frames, and the frames that are quiet in the clean signal
 * are dropped from both before overlap-add re-assembly. The radix-2 fft turns each frame into band
 * magnitudes, and stoi correlates clean and scaled, clipped degraded envelopes over sliding
 * 30-frame segments. Only the clean signal picks the frames kept, so argument order matters.
 */
#pragma once

// STOI (Taal, Hendriks, Heusdens e Jensen, 2011): a inteligibilidade de uma fala degradada
// contra a limpa, de 0 a 1. A conta de referência: 10 kHz, quadros de 256 com Hann e metade
// de sobreposição, os quadros da limpa 40 dB abaixo do mais alto fora (nos dois sinais), 15
// faixas de terço de oitava a partir de 150 Hz, trechos de 30 quadros, a degradada levada ao
// nível da limpa e cortada a 15 dB acima dela, e a média das correlações.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace inteligibilidade {

// De 16 kHz a 10 kHz (5/8), com um passa-baixas de seno janelado em 4,6 kHz.
inline std::vector<double> para10k(const std::vector<float>& x) {
    // Rational resampling by 5/8 through a virtual 80 kHz grid (16 kHz × 5), with a 321-tap filter
    // (160 taps each side of the centre).
    constexpr int sobe = 5, desce = 8, meio = 160;
    const double pi = std::acos(-1.0);
    std::vector<double> h(2 * meio + 1);
    const double corte = 4600.0 / 80000.0; // ciclos por amostra na taxa de 80 kHz
    for (int k = -meio; k <= meio; ++k) {
        // Windowed sinc; at k == 0 the sin(x)/x limit 2·corte is used to avoid dividing by zero.
        const double s = k == 0 ? 2 * corte : std::sin(2 * pi * corte * k) / (pi * k);
        const double janela = 0.5 + 0.5 * std::cos(pi * k / (meio + 1));
        // The gain of 5 makes up for the four zeros inserted between input samples by the
        // upsampling.
        h[static_cast<std::size_t>(k + meio)] = sobe * s * janela;
    }
    // Output length is floor(size·5/8), e.g. 16000 input samples give 10000.
    const std::size_t n = x.size() * sobe / desce;
    std::vector<double> y(n, 0.0);
    for (std::size_t m = 0; m < n; ++m) {
        const long centro = static_cast<long>(m) * desce; // na taxa alta
        double s = 0;
        for (long k = -meio; k <= meio; ++k) {
            const long j = centro - k;
            // Only grid positions divisible by 5 hold real input samples; the others are the
            // inserted zeros and add nothing, and j < 0 lies before the signal.
            if (j < 0 || j % sobe != 0)
                continue;
            const long i = j / sobe;
            // Samples past the input's end count as zero.
            if (i >= static_cast<long>(x.size()))
                continue;
            s += h[static_cast<std::size_t>(k + meio)] * x[static_cast<std::size_t>(i)];
        }
        y[m] = s;
    }
    return y;
}

// In-place iterative forward FFT without normalisation; the size must be a power of two (stoi
// always passes 512).
inline void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    // Bit-reversal permutation: j is i reversed, kept by a binary increment from the top bit, e.g.
    // for n = 8, i = 1 gives j = 4; swapping only when i < j swaps each pair once.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    const double pi = std::acos(-1.0);
    for (std::size_t tam = 2; tam <= n; tam <<= 1) {
        // Twiddle e^(−2πi/tam): the negative sign makes this the forward transform.
        const std::complex<double> w(std::cos(-2 * pi / static_cast<double>(tam)), std::sin(-2 * pi / static_cast<double>(tam)));
        for (std::size_t i = 0; i < n; i += tam) {
            std::complex<double> g(1, 0);
            for (std::size_t k = 0; k < tam / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + tam / 2] * g;
                a[i + k] = u + v;
                a[i + k + tam / 2] = u - v;
                g *= w;
            }
        }
    }
}

inline double stoi(const std::vector<float>& limpa16k, const std::vector<float>& degradada16k) {
    constexpr std::size_t quadro = 256, passo = 128, nfft = 512, faixas = 15, trecho = 30;
    const double pi = std::acos(-1.0);
    // Both signals are truncated to the shorter length so frame positions line up.
    std::vector<double> x = para10k(limpa16k), y = para10k(degradada16k);
    const std::size_t n = std::min(x.size(), y.size());
    x.resize(n);
    y.resize(n);
    std::vector<double> hann(quadro);
    // Using i + 1 over quadro + 1 keeps both ends of the window above zero.
    for (std::size_t i = 0; i < quadro; ++i)
        hann[i] = 0.5 - 0.5 * std::cos(2 * pi * static_cast<double>(i + 1) / static_cast<double>(quadro + 1));

    // Quadros silenciosos fora, e o sinal remontado por sobreposição.
    std::vector<std::size_t> inicios;
    double maior = -1e300;
    std::vector<double> energias;
    for (std::size_t i = 0; i + quadro <= n; i += passo) {
        double e = 0;
        for (std::size_t k = 0; k < quadro; ++k)
            e += (x[i + k] * hann[k]) * (x[i + k] * hann[k]);
        // Frame level in dB of the windowed norm; the 1e-300 keeps log10 finite on an all-zero
        // frame.
        energias.push_back(20 * std::log10(std::sqrt(e) + 1e-300));
        maior = std::max(maior, energias.back());
        inicios.push_back(i);
    }
    std::vector<std::size_t> mantidos;
    // The clean signal alone decides; the same frame starts are then taken from the degraded
    // signal.
    for (std::size_t q = 0; q < inicios.size(); ++q)
        if (energias[q] > maior - 40)
            mantidos.push_back(inicios[q]);
    // Kept frames are packed consecutively, so gaps close: 3 kept frames give 2·128 + 256 = 512
    // samples, and none gives 0.
    const std::size_t m = mantidos.empty() ? 0 : (mantidos.size() - 1) * passo + quadro;
    std::vector<double> xs(m, 0.0), ys(m, 0.0);
    for (std::size_t q = 0; q < mantidos.size(); ++q)
        for (std::size_t k = 0; k < quadro; ++k) {
            xs[q * passo + k] += x[mantidos[q] + k] * hann[k];
            ys[q * passo + k] += y[mantidos[q] + k] * hann[k];
        }

    // Faixas de terço de oitava sobre as posições do espectro de 512 pontos a 10 kHz.
    std::vector<std::pair<std::size_t, std::size_t>> limites;
    for (std::size_t b = 0; b < faixas; ++b) {
        // Edges at 150·2^((2b±1)/6) around centres 150·2^(b/3): band 0 spans about 133.6 to 168.4
        // Hz, band 14 reaches about 4275 Hz, still under the 5 kHz limit.
        const double baixa = 150 * std::pow(2.0, (2.0 * static_cast<double>(b) - 1) / 6);
        const double alta = 150 * std::pow(2.0, (2.0 * static_cast<double>(b) + 1) / 6);
        // Nearest bin at 10000/512 ≈ 19.53 Hz per bin, e.g. 133.6 Hz gives bin 7 and 168.4 Hz bin
        // 9; on a tie the strict < keeps the lower bin.
        auto posicao = [&](double f) {
            std::size_t melhor = 0;
            for (std::size_t k = 0; k <= nfft / 2; ++k)
                if (std::abs(static_cast<double>(k) * 10000.0 / nfft - f)
                    < std::abs(static_cast<double>(melhor) * 10000.0 / nfft - f))
                    melhor = k;
            return melhor;
        };
        limites.emplace_back(posicao(baixa), posicao(alta));
    }
    // Each frame is zero-padded to 512 points; a band's value is the root of the summed power over
    // the half-open bin range [first, second).
    auto bandas = [&](const std::vector<double>& s) {
        std::vector<std::vector<double>> r; // [quadro][faixa]
        for (std::size_t i = 0; i + quadro <= s.size(); i += passo) {
            std::vector<std::complex<double>> a(nfft, 0.0);
            for (std::size_t k = 0; k < quadro; ++k)
                a[k] = s[i + k] * hann[k];
            fft(a);
            std::vector<double> f(faixas);
            for (std::size_t b = 0; b < faixas; ++b) {
                double e = 0;
                for (std::size_t k = limites[b].first; k < limites[b].second; ++k)
                    e += std::norm(a[k]);
                f[b] = std::sqrt(e);
            }
            r.push_back(std::move(f));
        }
        return r;
    };
    // xs and ys have the same length, so bx and by have the same number of frames.
    const auto bx = bandas(xs), by = bandas(ys);
    // Too short for one segment: scores 0. With m samples there are (m − 256)/128 + 1 frames.
    if (bx.size() < trecho)
        return 0;
    // Clipping multiplier 1 + 10^(15/20) ≈ 6.62 times the clean value.
    const double corte = 1 + std::pow(10.0, 15.0 / 20);
    double soma = 0;
    std::size_t contas = 0;
    // One segment ends at each frame from the 30th on, so contas is (frames − 29)·15, never zero
    // here.
    for (std::size_t fim = trecho; fim <= bx.size(); ++fim) {
        for (std::size_t b = 0; b < faixas; ++b) {
            double nx = 0, ny = 0;
            for (std::size_t q = fim - trecho; q < fim; ++q) {
                nx += bx[q][b] * bx[q][b];
                ny += by[q][b] * by[q][b];
            }
            // alfa brings the degraded segment to the clean segment's energy in this band; the
            // 1e-300 keeps a silent degraded band from dividing by zero.
            const double alfa = std::sqrt(nx / (ny + 1e-300));
            std::vector<double> a(trecho), c(trecho);
            double ma = 0, mc = 0;
            for (std::size_t q = 0; q < trecho; ++q) {
                a[q] = bx[fim - trecho + q][b];
                c[q] = std::min(alfa * by[fim - trecho + q][b], a[q] * corte);
                ma += a[q];
                mc += c[q];
            }
            ma /= trecho;
            mc /= trecho;
            double sac = 0, saa = 0, scc = 0;
            for (std::size_t q = 0; q < trecho; ++q) {
                sac += (a[q] - ma) * (c[q] - mc);
                saa += (a[q] - ma) * (a[q] - ma);
                scc += (c[q] - mc) * (c[q] - mc);
            }
            // Pearson correlation of the two envelopes; a constant envelope gives sac = 0 and so
            // 0, not NaN.
            soma += sac / (std::sqrt(saa * scc) + 1e-300);
            ++contas;
        }
    }
    return soma / static_cast<double>(contas);
}

} // namespace inteligibilidade

/*
 * Each quadro from either side is turned by envelope into four per-band onset values, appended to
 * that side's history. referencia only records; microfone records and, every intervalo quadros,
 * runs estimar. Histories are trimmed from the front, and baseRef_/baseMic_ hold the absolute
 * index of the first quadro kept, so absolute quadro c sits at (c − base) × faixas. estimar
 * correlates the microphone window against the reference shifted by each lag and keeps a two-step
 * candidate/confirm state in candidato_ and atraso_.
 */
#include "gravacao/EstimadorDeAtraso.h"

#include <algorithm>
#include <cmath>

namespace {

// As faixas, em Hz.
constexpr double inicioDaFaixa[] = {250, 500, 1000, 2000};
constexpr double fimDaFaixa[] = {500, 1000, 2000, 4000};

// A transformada cobre o quadro com zeros até a potência de 2 seguinte.
std::size_t potenciaDe2(std::size_t n) {
    // Minimum size is 4; with the default quadro of 160 the loop doubles up to 256.
    std::size_t p = 4;
    while (p < n)
        p *= 2;
    return p;
}

} // namespace

EstimadorDeAtraso::EstimadorDeAtraso() : EstimadorDeAtraso(Ajustes{}) {}

EstimadorDeAtraso::EstimadorDeAtraso(Ajustes ajustes)
    : a_(ajustes), fft_(potenciaDe2(ajustes.quadro)), janelaDeHann_(ajustes.quadro), re_(fft_.posicoes()),
      im_(fft_.posicoes()), tmp_(fft_.tamanho(), 0.0f) {
    const double pi = std::acos(-1.0);
    // The +0.5 offset keeps both ends of the window above zero: for quadro 160, i = 0 gives 0.5 −
    // 0.5·cos(π/160) ≈ 0.0001.
    for (std::size_t i = 0; i < a_.quadro; ++i)
        janelaDeHann_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * pi * (static_cast<double>(i) + 0.5)
                                                                   / static_cast<double>(a_.quadro)));
}

void EstimadorDeAtraso::envelope(const float* quadro, float* anterior, std::vector<float>& historia) {
    // Only the first quadro samples are written; the rest of tmp_ stays at its initial zeros,
    // which is the zero padding.
    for (std::size_t i = 0; i < a_.quadro; ++i)
        tmp_[i] = quadro[i] * janelaDeHann_[i];
    fft_.ida(tmp_.data(), re_.data(), im_.data());
    // Assumes 16 kHz input. With a 256-point transform each bin is 62.5 Hz, so the 250–500 Hz band
    // sums bins 4 to 7.
    const double hzPorPosicao = 16000.0 / static_cast<double>(fft_.tamanho());
    const auto quadroEmAmostras = static_cast<double>(a_.quadro);
    for (std::size_t f = 0; f < faixas; ++f) {
        const auto de = static_cast<std::size_t>(inicioDaFaixa[f] / hzPorPosicao);
        // The upper edge is clamped to the number of bins the transform returns.
        const auto ate = std::min(re_.size(), static_cast<std::size_t>(fimDaFaixa[f] / hzPorPosicao));
        double e = 0;
        for (std::size_t k = de; k < ate; ++k)
            e += static_cast<double>(re_[k]) * re_[k] + static_cast<double>(im_[k]) * im_[k];
        // Piso perto de −60 dBFS: o ruído de fundo não marca começos de sílaba.
        const auto nivel = static_cast<float>(std::log10(e + 2e-7 * static_cast<double>(ate - de) * quadroEmAmostras));
        // Only rises count: a falling level gives 0. anterior starts at 0, so the first quadro is
        // measured against level 0.
        historia.push_back(std::max(0.0f, nivel - anterior[f]));
        anterior[f] = nivel;
    }
}

void EstimadorDeAtraso::referencia(const float* quadro) {
    envelope(quadro, antRef_, hRef_);
    ++nRef_;
    const std::size_t guardar = a_.janela + a_.antes + a_.depois + a_.intervalo;
    // Trims only when the history exceeds twice guardar, so erase runs rarely. With the defaults,
    // guardar = 400+30+200+50 = 680; at 1361 quadros, tirar = 681 and 680 remain.
    if (hRef_.size() > 2 * guardar * faixas) {
        const std::size_t tirar = hRef_.size() / faixas - guardar;
        hRef_.erase(hRef_.begin(), hRef_.begin() + static_cast<std::ptrdiff_t>(tirar * faixas));
        baseRef_ += tirar;
    }
}

std::optional<long> EstimadorDeAtraso::microfone(const float* quadro) {
    envelope(quadro, antMic_, hMic_);
    ++nMic_;
    if (hMic_.size() > 2 * a_.janela * faixas) {
        // The microphone side only needs the last janela quadros (400 by default), trimmed the
        // same way.
        const std::size_t tirar = hMic_.size() / faixas - a_.janela;
        hMic_.erase(hMic_.begin(), hMic_.begin() + static_cast<std::ptrdiff_t>(tirar * faixas));
        baseMic_ += tirar;
    }
    // Reset on every call, so only the call whose estimar changes atraso_ returns a value.
    mudou_ = false;
    if (nMic_ % a_.intervalo == 0)
        estimar();
    return mudou_ ? atraso_ : std::nullopt;
}

void EstimadorDeAtraso::estimar() {
    // nm counts stored microphone quadros; at least half a janela (200 by default) is needed
    // before any estimate.
    const std::size_t nm = nMic_ - baseMic_;
    if (nm < a_.janela / 2)
        return;
    // Absolute index of the oldest microphone quadro in the window.
    const std::size_t primeiro = nMic_ - std::min(nm, a_.janela);
    // Energia do microfone na janela (não depende do atraso).
    double em = 0;
    for (std::size_t c = primeiro; c < nMic_; ++c)
        for (std::size_t f = 0; f < faixas; ++f) {
            const double m = hMic_[(c - baseMic_) * faixas + f];
            em += m * m;
        }
    // Sem começos de fala no microfone (silêncio, um som contínuo) não há o que casar.
    if (em < 1.0)
        return;
    const long nLags = static_cast<long>(a_.antes + a_.depois) + 1;
    std::vector<double> casamento(static_cast<std::size_t>(nLags), 0.0);
    double maiorEr = 0;
    for (long i = 0; i < nLags; ++i) {
        // Lag d pairs microphone quadro c with reference quadro r = c − d. For example, d = 10
        // pairs c = 500 with r = 490; negative d means the microphone leads.
        const long d = i - static_cast<long>(a_.antes);
        double s = 0, er = 0;
        for (std::size_t c = primeiro; c < nMic_; ++c) {
            const long r = static_cast<long>(c) - d;
            // Reference quadros not yet arrived or already trimmed are skipped, so er covers only
            // the overlap.
            if (r < static_cast<long>(baseRef_) || r >= static_cast<long>(nRef_))
                continue;
            const float* m = &hMic_[(c - baseMic_) * faixas];
            const float* x = &hRef_[(static_cast<std::size_t>(r) - baseRef_) * faixas];
            for (std::size_t f = 0; f < faixas; ++f) {
                s += static_cast<double>(m[f]) * x[f];
                er += static_cast<double>(x[f]) * x[f];
            }
        }
        maiorEr = std::max(maiorEr, er);
        // Normalized correlation: em covers the whole window, while er covers only the overlapping
        // reference quadros.
        casamento[static_cast<std::size_t>(i)] = er > 0 ? s / std::sqrt(em * er) : 0.0;
    }
    // A referência calada na janela toda não diz nada.
    if (maiorEr < 1.0)
        return;
    // On ties max_element takes the first, i.e. the most negative lag.
    const auto melhor = std::max_element(casamento.begin(), casamento.end());
    const long iMelhor = melhor - casamento.begin();
    double segundo = 0;
    for (long i = 0; i < nLags; ++i) {
        // Lags within ±4 quadros of the peak are excluded from the runner-up search.
        if (std::abs(i - iMelhor) > 4)
            segundo = std::max(segundo, casamento[static_cast<std::size_t>(i)]);
    }
    // Um pico fraco ou sem destaque (a pessoa falando por cima, o ritmo das vozes casando
    // em outro lugar) não muda nada.
    if (*melhor < 0.3 || *melhor < 1.3 * segundo) {
        // A rejected peak also clears the candidate, so confirmation must start again from two
        // fresh estimates.
        candidato_.reset();
        return;
    }
    const long d = iMelhor - static_cast<long>(a_.antes);
    // Confirmed only when the previous estimate was within 2 quadros of this one.
    const bool confirma = candidato_ && std::abs(*candidato_ - d) <= 2;
    candidato_ = d;
    if (!confirma)
        return;
    // Jitter of up to 2 quadros keeps the old delay and reports no change.
    if (!atraso_ || std::abs(*atraso_ - d) > 2) {
        atraso_ = d;
        mudou_ = true;
    }
}

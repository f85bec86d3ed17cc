#include "gravacao/FiltroDoEco.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double minimoVazamento = 0.005;

double energia(const float* x, std::size_t n) {
    double e = 0;
    for (std::size_t i = 0; i < n; ++i)
        e += static_cast<double>(x[i]) * x[i];
    return e;
}

} // namespace

FiltroDoEco::FiltroDoEco(std::size_t bloco, std::size_t particoes)
    : bloco_(bloco), particoes_(particoes), n_(2 * bloco), k_(bloco + 1), fft_(2 * bloco), ultimo_(bloco, 0.0f),
      xr_(particoes * (bloco + 1), 0.0f), xi_(particoes * (bloco + 1), 0.0f), potencia_(bloco + 1, 0.0f),
      frenteR_(particoes * (bloco + 1), 0.0f), frenteI_(particoes * (bloco + 1), 0.0f),
      fundoR_(particoes * (bloco + 1), 0.0f), fundoI_(particoes * (bloco + 1), 0.0f), yr_(bloco + 1), yi_(bloco + 1),
      er_(bloco + 1), ei_(bloco + 1), tempo_(2 * bloco), eFundo_(bloco), yFundo_(bloco), mediaE_(bloco + 1, 0.0f),
      mediaY_(bloco + 1, 0.0f), passoDaPosicao_(bloco + 1, 0.0f) {}

void FiltroDoEco::zerar() {
    std::fill(frenteR_.begin(), frenteR_.end(), 0.0f);
    std::fill(frenteI_.begin(), frenteI_.end(), 0.0f);
    std::fill(fundoR_.begin(), fundoR_.end(), 0.0f);
    std::fill(fundoI_.begin(), fundoI_.end(), 0.0f);
    std::fill(mediaE_.begin(), mediaE_.end(), 0.0f);
    std::fill(mediaY_.begin(), mediaY_.end(), 0.0f);
    pey_ = pyy_ = 1;
    davg1_ = davg2_ = dvar1_ = dvar2_ = 0;
    soma_ = 0;
    adaptado_ = false;
    perdido_ = 0;
}

void FiltroDoEco::espectro(const float* anterior, const float* atual, float* re, float* im) {
    std::copy_n(anterior, bloco_, tempo_.begin());
    std::copy_n(atual, bloco_, tempo_.begin() + static_cast<std::ptrdiff_t>(bloco_));
    fft_.ida(tempo_.data(), re, im);
}

void FiltroDoEco::referencia(const float* x) {
    cabeca_ = (cabeca_ + 1) % particoes_;
    espectro(ultimo_.data(), x, &xr_[cabeca_ * k_], &xi_[cabeca_ * k_]);
    std::copy_n(x, bloco_, ultimo_.begin());
}

void FiltroDoEco::recompor(const std::vector<const float*>& blocos) {
    // blocos[0] é o anterior ao mais velho que entra no anel.
    for (std::size_t i = 1; i < blocos.size(); ++i) {
        cabeca_ = (cabeca_ + 1) % particoes_;
        espectro(blocos[i - 1], blocos[i], &xr_[cabeca_ * k_], &xi_[cabeca_ * k_]);
    }
    std::copy_n(blocos.back(), bloco_, ultimo_.begin());
}

// y = os últimos `bloco` pontos de IFFT(Σ W_p·X_(j−p)); e = d − y.
void FiltroDoEco::estimar(const std::vector<float>& wr, const std::vector<float>& wi, const float* d, float* y,
                          float* e) {
    std::fill(yr_.begin(), yr_.end(), 0.0f);
    std::fill(yi_.begin(), yi_.end(), 0.0f);
    for (std::size_t p = 0; p < particoes_; ++p) {
        const std::size_t x = ((cabeca_ + particoes_ - p) % particoes_) * k_, w = p * k_;
        const float* ar = &xr_[x];
        const float* ai = &xi_[x];
        const float* br = &wr[w];
        const float* bi = &wi[w];
        for (std::size_t k = 0; k < k_; ++k) {
            yr_[k] += ar[k] * br[k] - ai[k] * bi[k];
            yi_[k] += ar[k] * bi[k] + ai[k] * br[k];
        }
    }
    fft_.volta(yr_.data(), yi_.data(), tempo_.data());
    for (std::size_t i = 0; i < bloco_; ++i) {
        y[i] = tempo_[bloco_ + i];
        e[i] = d[i] - y[i];
    }
}

void FiltroDoEco::restringir(std::size_t p) {
    float* wr = &fundoR_[p * k_];
    float* wi = &fundoI_[p * k_];
    fft_.volta(wr, wi, tempo_.data());
    std::fill(tempo_.begin() + static_cast<std::ptrdiff_t>(bloco_), tempo_.end(), 0.0f);
    fft_.ida(tempo_.data(), wr, wi);
}

// O passo de cada posição: a parte do erro que ainda é eco (o vazamento estimado vezes o eco
// previsto, sobre o erro), como no MDF do Speex. Antes de o filtro aprender o bastante para
// estimar o vazamento, um passo fixo que cai quando o erro é grande perto da referência.
void FiltroDoEco::adaptar(const float* e, const float* y, double see, double syy, double sxx) {
    const float n = static_cast<float>(n_);
    std::fill(tempo_.begin(), tempo_.begin() + static_cast<std::ptrdiff_t>(bloco_), 0.0f);
    std::copy_n(e, bloco_, tempo_.begin() + static_cast<std::ptrdiff_t>(bloco_));
    fft_.ida(tempo_.data(), er_.data(), ei_.data());
    std::copy_n(y, bloco_, tempo_.begin() + static_cast<std::ptrdiff_t>(bloco_));
    fft_.ida(tempo_.data(), yr_.data(), yi_.data());

    // Vazamento: a correlação entre as variações de |E|² e de |Y|² em cada posição.
    double pey = 0, pyy = 0;
    for (std::size_t k = 0; k < k_; ++k) {
        const float pe = er_[k] * er_[k] + ei_[k] * ei_[k], py = yr_[k] * yr_[k] + yi_[k] * yi_[k];
        const float de = pe - mediaE_[k], dy = py - mediaY_[k];
        pey += static_cast<double>(de) * dy;
        pyy += static_cast<double>(dy) * dy;
        mediaE_[k] += 0.05f * (pe - mediaE_[k]);
        mediaY_[k] += 0.05f * (py - mediaY_[k]);
    }
    pyy = std::sqrt(pyy);
    pey /= pyy + 1e-30;
    const double b = static_cast<double>(bloco_) / 16000.0;
    const double alfa = std::min(2 * b * syy, 0.5 * b * see) / (see + 1e-30);
    pey_ = (1 - alfa) * pey_ + alfa * pey;
    pyy_ = (1 - alfa) * pyy_ + alfa * pyy;
    pyy_ = std::max(pyy_, 1e-12);
    pey_ = std::clamp(pey_, minimoVazamento * pyy_, pyy_);
    const double vazamento = pey_ / pyy_;
    // Razão resto/erro do bloco inteiro, o piso de cada posição.
    const double rer = std::min(0.5, (1e-4 * sxx + 3 * vazamento * syy) / (see + 1e-30));

    std::fill(potencia_.begin(), potencia_.end(), 0.0f);
    for (std::size_t p = 0; p < particoes_; ++p) {
        const float* ar = &xr_[p * k_];
        const float* ai = &xi_[p * k_];
        for (std::size_t k = 0; k < k_; ++k)
            potencia_[k] += ar[k] * ar[k] + ai[k] * ai[k];
    }
    // Regularização perto de −70 dBFS, para as posições quase vazias não pularem.
    const float piso = static_cast<float>(particoes_) * n * n * 1e-7f;
    if (!adaptado_) {
        double taxa = 0;
        if (sxx > static_cast<double>(bloco_) * 1e-5) { // a referência tem som (acima de −50 dBFS)
            taxa = std::min(0.25 * sxx, 0.25 * see) / (see + 1e-30);
            soma_ += taxa;
        }
        for (std::size_t k = 0; k < k_; ++k)
            passoDaPosicao_[k] = static_cast<float>(2 * taxa) / (potencia_[k] + piso);
        if (soma_ > static_cast<double>(particoes_) && vazamento > 0.03)
            adaptado_ = true;
    } else {
        for (std::size_t k = 0; k < k_; ++k) {
            const double pe = static_cast<double>(er_[k]) * er_[k] + static_cast<double>(ei_[k]) * ei_[k] + 1e-12;
            const double py = static_cast<double>(yr_[k]) * yr_[k] + static_cast<double>(yi_[k]) * yi_[k];
            double r = std::min(vazamento * py, 0.5 * pe);
            r = 0.7 * r + 0.3 * rer * pe;
            passoDaPosicao_[k] = static_cast<float>(2 * r / pe) / (potencia_[k] + piso);
        }
    }
    for (std::size_t k = 0; k < k_; ++k) {
        er_[k] *= passoDaPosicao_[k];
        ei_[k] *= passoDaPosicao_[k];
    }
    for (std::size_t p = 0; p < particoes_; ++p) {
        const std::size_t x = ((cabeca_ + particoes_ - p) % particoes_) * k_, w = p * k_;
        const float* ar = &xr_[x];
        const float* ai = &xi_[x];
        float* br = &fundoR_[w];
        float* bi = &fundoI_[w];
        for (std::size_t k = 0; k < k_; ++k) {
            // W += μ·E·conj(X) / potência
            br[k] += er_[k] * ar[k] + ei_[k] * ai[k];
            bi[k] += ei_[k] * ar[k] - er_[k] * ai[k];
        }
    }
    // A restrição do gradiente (metade final da resposta em zero) custa duas transformadas por
    // partição: uma partição por bloco, em rodízio, basta para o filtro não se espalhar.
    restringir(restringida_);
    restringida_ = (restringida_ + 1) % particoes_;
}

// A troca entre os filtros, pelo teste do MDF: o de fundo passa à frente quando a redução do
// erro é grande perto da variação da diferença entre os dois (em dois horizontes); volta ao da
// frente quando é claramente pior.
bool FiltroDoEco::decidir(const float* eFrente, double sdd) {
    double sff = 0, see = 0, dbf = 0;
    for (std::size_t i = 0; i < bloco_; ++i) {
        sff += static_cast<double>(eFrente[i]) * eFrente[i];
        see += static_cast<double>(eFundo_[i]) * eFundo_[i];
        const double d = static_cast<double>(eFrente[i]) - eFundo_[i];
        dbf += d * d;
    }
    davg1_ = 0.6 * davg1_ + 0.4 * (sff - see);
    dvar1_ = 0.36 * dvar1_ + 0.16 * sff * dbf;
    davg2_ = 0.85 * davg2_ + 0.15 * (sff - see);
    dvar2_ = 0.7225 * dvar2_ + 0.0225 * sff * dbf;
    const double dif = sff - see;
    bool trocou = false;
    if (dif * std::abs(dif) > sff * dbf || davg1_ * std::abs(davg1_) > 0.5 * dvar1_
        || davg2_ * std::abs(davg2_) > 0.25 * dvar2_) {
        frenteR_ = fundoR_;
        frenteI_ = fundoI_;
        davg1_ = davg2_ = dvar1_ = dvar2_ = 0;
        trocou = true;
    } else if (-dif * std::abs(dif) > 4 * sff * dbf || -davg1_ * std::abs(davg1_) > 4 * dvar1_
               || -davg2_ * std::abs(davg2_) > 4 * dvar2_) {
        fundoR_ = frenteR_;
        fundoI_ = frenteI_;
        davg1_ = davg2_ = dvar1_ = dvar2_ = 0;
    }
    // Um filtro que só acrescenta som (divergiu) recomeça do zero.
    perdido_ = sff > 2 * sdd + 1e-9 * static_cast<double>(bloco_) ? perdido_ + 1 : 0;
    if (perdido_ > 50) {
        zerar();
        trocou = true;
    }
    return trocou;
}

void FiltroDoEco::filtrar(const float* microfone, float* erro, float* eco) {
    estimar(fundoR_, fundoI_, microfone, yFundo_.data(), eFundo_.data());
    const double sdd = energia(microfone, bloco_), see = energia(eFundo_.data(), bloco_);
    const double syy = energia(yFundo_.data(), bloco_), sxx = energia(ultimo_.data(), bloco_);
    adaptar(eFundo_.data(), yFundo_.data(), see, syy, sxx);
    estimar(frenteR_, frenteI_, microfone, eco, erro);
    // Se a frente acabou de trocar, o bloco sai pelo filtro novo.
    if (decidir(erro, sdd))
        estimar(frenteR_, frenteI_, microfone, eco, erro);
    sdd_ = sdd;
    sff_ = energia(erro, bloco_);
    syy_ = energia(eco, bloco_);
}

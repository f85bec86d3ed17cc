#include "gravacao/CanceladorDeEco.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double limiarDaVoz = 4;             // 6 dB acima do resto esperado: a pessoa fala
constexpr std::size_t segurarAVoz = 25;       // e segue falando por mais 200 ms
constexpr float ganhoMinimo = 0.03f;          // a supressão desce até −30 dB

double energia(const float* x, std::size_t n) {
    double e = 0;
    for (std::size_t i = 0; i < n; ++i)
        e += static_cast<double>(x[i]) * x[i];
    return e;
}

EstimadorDeAtraso::Ajustes ajustesDoEstimador() {
    EstimadorDeAtraso::Ajustes a;
    a.quadro = CanceladorDeEco::quadro;
    a.antes = CanceladorDeEco::antes;
    a.depois = CanceladorDeEco::maiorAtraso;
    return a;
}

} // namespace

CanceladorDeEco::CanceladorDeEco() : CanceladorDeEco(Ajustes{}) {}

CanceladorDeEco::CanceladorDeEco(Ajustes ajustes)
    : ajustes_(std::move(ajustes)), estimador_(ajustesDoEstimador()), filtro_(quadro, particoes),
      silencio_(quadro, 0.0f), erro_(quadro), eco_(quadro) {}

void CanceladorDeEco::guardarReferencia(const float* q) {
    referencia_.emplace_back(q, q + quadro);
    estimador_.referencia(q);
    ++chegaram_;
    // Guarda o que o maior atraso e o filtro ainda podem pedir; sem microfone, não passa do máximo.
    const std::size_t precisa = maiorAtraso + particoes + 2;
    const std::size_t usado = limpos_ > precisa ? limpos_ - precisa : 0;
    while (!referencia_.empty() && (chegaram_ - referencia_.size() < usado || referencia_.size() > referenciaMaxima))
        referencia_.pop_front();
}

// O quadro de referência que chegou em `indice`; silêncio se ainda não chegou ou já saiu.
const float* CanceladorDeEco::referenciaDe(long indice) const {
    const long primeiro = static_cast<long>(chegaram_ - referencia_.size());
    if (indice < primeiro || indice >= static_cast<long>(chegaram_))
        return silencio_.data();
    return referencia_[static_cast<std::size_t>(indice - primeiro)].data();
}

// O quadro c do microfone vai contra a referência que chegou em c − atraso + folga.
void CanceladorDeEco::realinhar() {
    std::vector<const float*> blocos;
    const long c = static_cast<long>(limpos_);
    for (long p = static_cast<long>(particoes) + 1; p >= 1; --p)
        blocos.push_back(referenciaDe(c - p - atraso_ + static_cast<long>(folga)));
    filtro_.recompor(blocos);
}

void CanceladorDeEco::ouvirComputador(const float* amostras, std::size_t n) {
    std::size_t i = 0;
    if (!computador_.empty()) {
        const std::size_t k = std::min(n, quadro - computador_.size());
        computador_.insert(computador_.end(), amostras, amostras + k);
        i = k;
        if (computador_.size() == quadro) {
            guardarReferencia(computador_.data());
            computador_.clear();
        }
    }
    for (; i + quadro <= n; i += quadro)
        guardarReferencia(amostras + i);
    computador_.insert(computador_.end(), amostras + i, amostras + n);
}

void CanceladorDeEco::limparQuadro(float* q) {
    // O computador não chegou a tempo: o tempo passou para ele também, em silêncio.
    while (chegaram_ <= limpos_ + frente)
        guardarReferencia(silencio_.data());
    if (const auto novo = estimador_.microfone(q)) {
        atraso_ = *novo;
        realinhar();
    }
    filtro_.referencia(referenciaDe(static_cast<long>(limpos_) - atraso_ + static_cast<long>(folga)));
    ++limpos_;
    if (ajustes_.ligado && !ajustes_.ligado())
        return; // desligada: o quadro sai como entrou
    filtro_.filtrar(q, erro_.data(), eco_.data());
    if (ajustes_.supressao)
        suprimir(eco_.data(), erro_.data());
    std::copy(erro_.begin(), erro_.end(), q);
}

// Com o computador falando e a pessoa calada, o que sobra do microfone é o resto do eco que o
// filtro não tirou: o quadro desce ao ruído de fundo. A pessoa fala quando sobra bem mais que o
// resto esperado (a razão resto/eco medida nos quadros só do computador); aí, e por 200 ms
// depois, nada se suprime.
void CanceladorDeEco::suprimir(const float* eco, float* q) {
    const double pe = energia(q, quadro), py = energia(eco, quadro);
    const double piso = 1e-10 * quadro; // −100 dBFS
    if (ruido_ < 0 || pe < ruido_)
        ruido_ = std::max(pe, piso);
    else
        ruido_ = std::max(piso, ruido_ * 1.002); // sobe devagar, uns 1 dB/s
    const bool computadorFala = py > 2 * ruido_;
    if (computadorFala)
        rodou_ = true;
    const bool pessoaFala = pe > limiarDaVoz * (resto_ * py + ruido_);
    if (pessoaFala) {
        falou_ = true;
        falouEm_ = limpos_;
    } else if (py > 10 * ruido_ && !(falou_ && limpos_ - falouEm_ <= segurarAVoz)) {
        resto_ += 0.05 * (std::min(pe / py, 1.0) - resto_);
    }
    const bool calada = !(falou_ && limpos_ - falouEm_ <= segurarAVoz);
    float alvo = 1;
    if (computadorFala && calada && pe > ruido_)
        alvo = std::clamp(static_cast<float>(std::sqrt(ruido_ / pe)), ganhoMinimo, 1.0f);
    // Da última amostra do quadro anterior a esta, em rampa: sem cliques.
    const float de = ganho_;
    for (std::size_t i = 0; i < quadro; ++i)
        q[i] *= de + (alvo - de) * static_cast<float>(i + 1) / static_cast<float>(quadro);
    ganho_ = alvo;
}

void CanceladorDeEco::limparProntos(std::vector<float>& saida, bool semEsperar) {
    while (microfone_.size() >= quadro) {
        // Espera a referência do mesmo tempo chegar, mas não para sempre.
        const bool temReferencia = chegaram_ > limpos_ + frente;
        if (!temReferencia && !semEsperar && microfone_.size() < esperaMaxima * quadro)
            break;
        float q[quadro];
        std::copy_n(microfone_.begin(), quadro, q);
        microfone_.erase(microfone_.begin(), microfone_.begin() + quadro);
        limparQuadro(q);
        saida.insert(saida.end(), q, q + quadro);
    }
}

std::vector<float> CanceladorDeEco::limparMicrofone(const float* amostras, std::size_t n) {
    microfone_.insert(microfone_.end(), amostras, amostras + n);
    std::vector<float> limpo;
    limparProntos(limpo, false);
    return limpo;
}

std::vector<float> CanceladorDeEco::esvaziar() {
    const std::size_t n = microfone_.size();
    microfone_.resize((n + quadro - 1) / quadro * quadro, 0.0f);
    std::vector<float> limpo;
    limparProntos(limpo, true);
    limpo.resize(n);
    microfone_.clear();
    return limpo;
}

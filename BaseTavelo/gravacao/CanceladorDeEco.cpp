#include "gravacao/CanceladorDeEco.h"

#include "guarda/FalhaDeGravacao.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <cmath>

namespace {

// Só com o eco, o cancelador deixa passar uns −30 a −40 dB da entrada; com a pessoa falando,
// a voz dela passa com −5 a −15 dB.
constexpr double limiarDaVoz = 0.03;        // −15 dB: acima disso, é a pessoa
constexpr std::size_t segurarAVoz = 20;    // e a pessoa segue falando por mais 200 ms
constexpr std::size_t caudaDoEco = 30;     // o eco de um quadro dura até 300 ms na sala
constexpr double somDoComputador = 1e-6;   // −60 dBFS de potência média por amostra

// Uma amostra que não é número (um bloco estragado do servidor) vira silêncio: dentro das médias
// e dos filtros ela ficaria para sempre.
void sanear(float* x, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(x[i]))
            x[i] = 0.0f;
}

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

webrtc::EchoCancellation::SuppressionLevel nivel(CanceladorDeEco::Supressao s) {
    switch (s) {
    case CanceladorDeEco::Supressao::baixa:
        return webrtc::EchoCancellation::kLowSuppression;
    case CanceladorDeEco::Supressao::alta:
        return webrtc::EchoCancellation::kHighSuppression;
    case CanceladorDeEco::Supressao::moderada:
        break;
    }
    return webrtc::EchoCancellation::kModerateSuppression;
}

} // namespace

CanceladorDeEco::CanceladorDeEco() : CanceladorDeEco(Ajustes{}) {}

CanceladorDeEco::CanceladorDeEco(Ajustes ajustes)
    : ajustes_(std::move(ajustes)), estimador_(ajustesDoEstimador()), cru_(atrasoDaBiblioteca, 0.0f),
      silencio_(quadro, 0.0f) {
    if (!abrirBiblioteca())
        throw FalhaDeGravacao(QStringLiteral("Não foi possível começar a gravação."));
}

bool CanceladorDeEco::abrirBiblioteca() {
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    apm_.reset(webrtc::AudioProcessing::Create(config));
    const auto formato = webrtc::AudioProcessing::kMono;
    if (!apm_ || apm_->Initialize(taxa, taxa, taxa, formato, formato, formato) != webrtc::AudioProcessing::kNoError)
        return false;
    // Só o eco: nem filtro de graves, nem ganho, nem redução de ruído mexem na voz.
    apm_->high_pass_filter()->Enable(false);
    apm_->gain_control()->Enable(false);
    apm_->noise_suppression()->Enable(false);
    apm_->voice_detection()->Enable(false);
    apm_->level_estimator()->Enable(false);
    auto* aec = apm_->echo_cancellation();
    return aec->enable_drift_compensation(false) == 0 && aec->set_suppression_level(nivel(ajustes_.supressao)) == 0
           && aec->Enable(true) == 0;
}

CanceladorDeEco::~CanceladorDeEco() = default;

void CanceladorDeEco::guardarReferencia(const float* q) {
    referencia_.emplace_back(q, q + quadro);
    sanear(referencia_.back().data(), quadro);
    estimador_.referencia(referencia_.back().data());
    ++chegaram_;
    // Guarda o que o maior atraso ainda pode pedir; sem microfone, não passa do máximo.
    const std::size_t usado = limpos_ > maiorAtraso + 1 ? limpos_ - maiorAtraso - 1 : 0;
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
    sanear(q, quadro);
    // O computador não chegou a tempo: o tempo passou para ele também, em silêncio.
    while (chegaram_ <= limpos_ + frente)
        guardarReferencia(silencio_.data());
    if (const auto novo = estimador_.microfone(q))
        atraso_ = *novo;
    // O microfone como chegou, no mesmo atraso da saída da biblioteca.
    cru_.insert(cru_.end(), q, q + quadro);
    float cru[quadro];
    std::copy_n(cru_.begin(), quadro, cru);
    cru_.erase(cru_.begin(), cru_.begin() + quadro);

    const float* ref = referenciaDe(static_cast<long>(limpos_) - atraso_ + static_cast<long>(folga));
    ++limpos_;
    energiasDaReferencia_.push_back(energia(ref, quadro));
    if (energiasDaReferencia_.size() > caudaDoEco)
        energiasDaReferencia_.pop_front();
    if (quebrado_ || (ajustes_.ligado && !ajustes_.ligado())) {
        std::copy_n(cru, quadro, q); // desligada: o quadro sai como entrou
        ganho_ = 0;
        return;
    }
    const webrtc::StreamConfig formato(taxa, 1);
    // Um ruído de −120 dBFS nos dois lados: com silêncio digital exato em parte do espectro (um
    // microfone virtual, um som sintético) a supressão da biblioteca divide zero por zero e a
    // saída vira NaN para sempre. Fica abaixo do que 16 bits representam.
    float referencia[quadro], microfone[quadro];
    for (std::size_t i = 0; i < quadro; ++i) {
        referencia[i] = ref[i] + ruidoMinimo();
        microfone[i] = q[i] + ruidoMinimo();
    }
    {
        const float* const canais[] = {referencia};
        float saida[quadro];
        float* const destino[] = {saida};
        apm_->ProcessReverseStream(canais, formato, formato, destino);
    }
    // A referência já vai atrasada: a biblioteca parte de zero e acha o resto.
    apm_->set_stream_delay_ms(0);
    float limpo[quadro];
    const float* const entrada[] = {microfone};
    float* const saida[] = {limpo};
    // Em erro a biblioteca pode deixar a saída pela metade: o quadro sai cru.
    bool ok = apm_->ProcessStream(entrada, formato, formato, saida) == webrtc::AudioProcessing::kNoError;
    // Uma saída que não é número estragou o estado da biblioteca: ela recomeça, e o quadro sai cru
    // (se nem recomeçar, o microfone sai cru até o fim; a gravação segue).
    if (ok && !std::all_of(limpo, limpo + quadro, [](float v) { return std::isfinite(v); })) {
        ok = false;
        quebrado_ = !abrirBiblioteca();
    }
    const double maior = *std::max_element(energiasDaReferencia_.begin(), energiasDaReferencia_.end());
    const bool computadorFala = ok && maior > somDoComputador * quadro;
    if (!ok)
        std::copy_n(cru, quadro, limpo);
    const float de = ganho_;
    const float para = escolher(cru, limpo, computadorFala);
    // Da última amostra do quadro anterior a esta, em rampa.
    for (std::size_t i = 0; i < quadro; ++i) {
        const float g = de + (para - de) * static_cast<float>(i + 1) / static_cast<float>(quadro);
        q[i] = g * limpo[i] + (1 - g) * cru[i];
    }
}

float CanceladorDeEco::ruidoMinimo() {
    sorteio_ = sorteio_ * 1664525u + 1013904223u; // congruencial: barato e sempre igual
    return (static_cast<float>(sorteio_ >> 8) / 16777216.0f - 0.5f) * 2e-6f;
}

// 1 quando o quadro sai do cancelador, 0 quando sai cru.
float CanceladorDeEco::escolher(const float* cru, const float* limpo, bool computadorFala) {
    if (!computadorFala) {
        ganho_ = 0;
        return ganho_;
    }
    rodou_ = true;
    if (!ajustes_.vozPrimeiro) {
        ganho_ = 1;
        return ganho_;
    }
    // As energias de entrada e saída em média curta (uns 12 ms): quadro a quadro a supressão oscila.
    entrada_ += 0.8 * (energia(cru, quadro) - entrada_);
    saida_ += 0.8 * (energia(limpo, quadro) - saida_);
    // Nas pausas dos outros (a cauda do eco ainda conta como o computador tocando) o cancelador
    // deixa o ruído do microfone passar inteiro, e ruído não é voz: a voz fica a menos de 30 dB
    // do pico recente do microfone (que cai uns 4 dB/s) e acima de −70 dBFS. Sem régua de ruído
    // de fundo: um som contínuo da pessoa (sem pausas) a levaria junto.
    pico_ = std::max(entrada_, pico_ * 0.99);
    if (saida_ > std::max(1e-3 * pico_, 1e-7 * quadro) && saida_ > limiarDaVoz * entrada_) {
        falou_ = true;
        falouEm_ = limpos_;
    }
    const bool calada = !(falou_ && limpos_ - falouEm_ <= segurarAVoz);
    ganho_ = calada ? 1.0f : 0.0f;
    return ganho_;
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
        const std::size_t pular = std::min(descartar_, quadro);
        descartar_ -= pular;
        saida.insert(saida.end(), q + pular, q + quadro);
    }
}

std::vector<float> CanceladorDeEco::limparMicrofone(const float* amostras, std::size_t n) {
    microfone_.insert(microfone_.end(), amostras, amostras + n);
    entraram_ += n;
    std::vector<float> limpo;
    limparProntos(limpo, false);
    sairam_ += limpo.size();
    return limpo;
}

std::vector<float> CanceladorDeEco::esvaziar() {
    std::vector<float> limpo;
    while (sairam_ + limpo.size() < entraram_) {
        microfone_.resize(microfone_.size() + quadro - microfone_.size() % quadro, 0.0f);
        limparProntos(limpo, true);
    }
    limpo.resize(entraram_ - sairam_);
    sairam_ = entraram_;
    microfone_.clear();
    // O silêncio que empurrou ainda está dentro da biblioteca (e no atraso do cru): sai antes
    // do próximo microfone.
    descartar_ = atrasoDaBiblioteca;
    return limpo;
}

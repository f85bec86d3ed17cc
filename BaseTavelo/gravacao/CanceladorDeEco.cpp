#include "gravacao/CanceladorDeEco.h"

#include "guarda/FalhaDeGravacao.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr std::size_t janela = 600;       // 6 s de envelope
constexpr std::size_t intervalo = 50;     // uma estimativa a cada meio segundo
constexpr std::size_t maiorAtraso = 80;   // até 800 ms entre a chegada e o eco, além da espera

// Log da energia de um quadro, com um piso para o silêncio.
float logEnergia(const float* q) {
    double e = 0;
    for (std::size_t i = 0; i < CanceladorDeEco::quadro; ++i)
        e += static_cast<double>(q[i]) * q[i];
    return static_cast<float>(std::log10(e / CanceladorDeEco::quadro + 1e-7));
}

void guardar(std::vector<float>& historia, float valor) {
    historia.push_back(valor);
    if (historia.size() > 2 * janela)
        historia.erase(historia.begin(), historia.begin() + static_cast<std::ptrdiff_t>(historia.size() - janela));
}

} // namespace

CanceladorDeEco::CanceladorDeEco()
    : silencio_(quadro, 0.0f) {
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    apm_.reset(webrtc::AudioProcessing::Create(config));
    const auto formato = webrtc::AudioProcessing::kMono;
    if (!apm_ || apm_->Initialize(taxa, taxa, taxa, formato, formato, formato) != webrtc::AudioProcessing::kNoError)
        throw FalhaDeGravacao(QStringLiteral("Não foi possível começar a gravação."));
    // Só o eco: nem filtro de graves, nem ganho, nem redução de ruído mexem na voz.
    apm_->high_pass_filter()->Enable(false);
    apm_->gain_control()->Enable(false);
    apm_->noise_suppression()->Enable(false);
    apm_->voice_detection()->Enable(false);
    apm_->level_estimator()->Enable(false);
    auto* aec = apm_->echo_cancellation();
    if (aec->enable_drift_compensation(false) != 0
        || aec->set_suppression_level(webrtc::EchoCancellation::kModerateSuppression) != 0
        || aec->Enable(true) != 0)
        throw FalhaDeGravacao(QStringLiteral("Não foi possível começar a gravação."));
}

CanceladorDeEco::~CanceladorDeEco() = default;

void CanceladorDeEco::alimentarReferencia(const float* q) {
    const float* const canais[] = {q};
    const webrtc::StreamConfig formato(taxa, 1);
    float saida[quadro];
    float* const destino[] = {saida};
    apm_->ProcessReverseStream(canais, formato, formato, destino);
    ++referencias_;
}

void CanceladorDeEco::guardarReferencia(const float* q) {
    referencia_.emplace_back(q, q + quadro);
    ++chegaram_;
    const float e = logEnergia(q);
    guardar(subidaDaReferencia_, std::max(0.0f, e - energiaAnteriorReferencia_));
    energiaAnteriorReferencia_ = e;
    // O microfone sumiu: a referência mais velha não vai servir a ninguém.
    if (referencia_.size() > referenciaMaxima)
        referencia_.pop_front();
}

void CanceladorDeEco::ouvirComputador(const float* amostras, std::size_t n) {
    std::size_t i = 0;
    auto guardarQuadro = [this](const float* q) { guardarReferencia(q); };
    if (!computador_.empty()) {
        const std::size_t k = std::min(n, quadro - computador_.size());
        computador_.insert(computador_.end(), amostras, amostras + k);
        i = k;
        if (computador_.size() == quadro) {
            guardarQuadro(computador_.data());
            computador_.clear();
        }
    }
    for (; i + quadro <= n; i += quadro)
        guardarQuadro(amostras + i);
    computador_.insert(computador_.end(), amostras + i, amostras + n);
}

void CanceladorDeEco::limparQuadro(float* q) {
    // O computador não chegou a tempo: o tempo passou para ele também, em silêncio.
    while (chegaram_ <= limpos_ + quadrosAFrente)
        guardarReferencia(silencio_.data());
    // Antes do quadro c do microfone vão as referências que chegaram até
    // c + quadrosAFrente − (atraso − margem): o eco de cada uma cai `margem`
    // quadros depois dela.
    const std::size_t ate = limpos_ + quadrosAFrente + margem - std::min(atraso_, limpos_ + quadrosAFrente + margem);
    const std::size_t primeira = chegaram_ - referencia_.size();
    if (referencias_ < primeira)
        referencias_ = primeira; // as que se perderam enquanto o microfone faltava
    while (referencias_ <= ate && !referencia_.empty()) {
        alimentarReferencia(referencia_.front().data());
        referencia_.pop_front();
    }
    const float e = logEnergia(q);
    guardar(subidaDoMicrofone_, std::max(0.0f, e - energiaAnteriorMicrofone_));
    energiaAnteriorMicrofone_ = e;
    if ((limpos_ + 1) % intervalo == 0)
        estimarAtraso();

    // A referência já vai atrasada: a biblioteca parte de zero e acha o resto.
    apm_->set_stream_delay_ms(0);
    float original[quadro];
    std::copy_n(q, quadro, original);
    const float* const entrada[] = {original};
    float* const saida[] = {q};
    const webrtc::StreamConfig formato(taxa, 1);
    // Em erro a biblioteca pode deixar a saída pela metade: o quadro sai como entrou.
    if (apm_->ProcessStream(entrada, formato, formato, saida) != webrtc::AudioProcessing::kNoError)
        std::copy_n(original, quadro, q);
    ++limpos_;
}

// O atraso d (em quadros) que melhor casa o começo das falas: o microfone no
// quadro c contra o computador que chegou em c + quadrosAFrente − d. Só muda
// quando duas estimativas seguidas concordam e o casamento é claro.
void CanceladorDeEco::estimarAtraso() {
    const std::size_t nm = subidaDoMicrofone_.size();
    const std::size_t maior = quadrosAFrente + maiorAtraso;
    if (nm < janela / 4)
        return;
    // Índices de chegada das duas histórias: o último do microfone é limpos_;
    // o último do computador, chegaram_ − 1.
    const std::size_t n = std::min(nm, janela) - maior / 2;
    const std::size_t baseDaReferencia = chegaram_ - subidaDaReferencia_.size();
    auto referencia = [&](std::size_t chegada) -> double {
        if (chegada < baseDaReferencia || chegada >= chegaram_)
            return 0;
        return subidaDaReferencia_[chegada - baseDaReferencia];
    };
    double melhor = 0, soma = 0, atual = 0;
    std::size_t escolhido = 0;
    for (std::size_t d = 0; d <= maior; ++d) {
        double s = 0, em = 0, er = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t c = limpos_ - i;
            if (c + quadrosAFrente < d)
                break;
            const double m = subidaDoMicrofone_[nm - 1 - i];
            const double r = referencia(c + quadrosAFrente - d);
            s += m * r;
            em += m * m;
            er += r * r;
        }
        const double casamento = em > 0 && er > 1e-3 ? s / std::sqrt(em * er) : 0;
        soma += casamento;
        if (d == atraso_)
            atual = casamento;
        if (casamento > melhor) {
            melhor = casamento;
            escolhido = d;
        }
    }
    const double media = soma / static_cast<double>(maior + 1);
    // Um casamento fraco não muda nada. Para trocar um atraso em uso, o novo
    // precisa de um casamento forte e bem melhor que o dele: com a pessoa
    // falando por cima, o ritmo das duas vozes às vezes casa em outro lugar.
    if (melhor < 0.3 || melhor < 2.5 * media || (estimado_ && (melhor < 0.5 || melhor < 1.5 * atual))) {
        concordancias_ = 0;
        return;
    }
    concordancias_ = escolhido == candidato_ ? concordancias_ + 1 : 1;
    candidato_ = escolhido;
    // A primeira estimativa vale com duas seguidas; mudar uma que já vale pede três.
    if (concordancias_ >= (estimado_ ? 3 : 2)) {
        atraso_ = std::max(escolhido, margem);
        estimado_ = true;
    }
}

void CanceladorDeEco::limparProntos(std::vector<float>& saida, bool semEsperar) {
    while (microfone_.size() >= quadro) {
        // Espera a referência do mesmo tempo chegar, mas não para sempre.
        const bool temReferencia = chegaram_ > limpos_ + quadrosAFrente;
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
    // O silêncio que empurrou ainda está dentro da biblioteca: sai antes do próximo microfone.
    descartar_ = atrasoDaBiblioteca;
    return limpo;
}

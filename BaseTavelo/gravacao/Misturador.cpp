#include "gravacao/Misturador.h"

#include <algorithm>
#include <cmath>

Misturador::Misturador(std::unique_ptr<Escritor> escritor)
    : escritor_(std::move(escritor)),
      // Um bloco que não pôde ser tratado (falta de memória) não derruba a
      // thread: a gravação fica marcada como falha e o gravador a para.
      fila_(QStringLiteral("taveloapp.misturador"), [this] { escritor_->marcarFalha(); }) {}

Misturador::~Misturador() = default;

void Misturador::marcarChegada(const BlocoDeAudio& bloco) {
    if (primeiraAmostraNs_.load(std::memory_order_relaxed) != 0 || bloco.taxa <= 0 || bloco.quadros() == 0)
        return;
    const auto duracao = std::chrono::nanoseconds(
        static_cast<std::int64_t>(static_cast<double>(bloco.quadros()) / bloco.taxa * 1e9));
    const std::int64_t ns = std::max<std::int64_t>(
        1, (std::chrono::steady_clock::now() - duracao).time_since_epoch().count());
    std::int64_t nenhum = 0;
    primeiraAmostraNs_.compare_exchange_strong(nenhum, ns);
}

std::optional<std::chrono::steady_clock::time_point> Misturador::primeiraAmostra() const {
    const std::int64_t ns = primeiraAmostraNs_.load();
    if (ns == 0)
        return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ns));
}

void Misturador::receberMicrofone(BlocoDeAudio bloco) {
    marcarChegada(bloco);
    fila_.enviar([this, bloco = std::move(bloco)] { tratarMicrofone(bloco); });
}

void Misturador::receberComputador(BlocoDeAudio bloco) {
    marcarChegada(bloco);
    fila_.enviar([this, bloco = std::move(bloco)] { tratarComputador(bloco); });
}

void Misturador::tratarMicrofone(const BlocoDeAudio& bloco) {
    if (encerrado_)
        return;
    std::vector<float> mic = microfone_.converter(bloco);
    const std::size_t n = mic.size();
    if (n == 0)
        return;
    const std::size_t k = std::min(esperando_.size(), n);
    std::vector<float> comp(n, 0.0f);
    std::copy_n(esperando_.begin(), k, comp.begin());
    esperando_.erase(esperando_.begin(), esperando_.begin() + static_cast<std::ptrdiff_t>(k));
    escritor_->acrescentar({std::move(mic), std::move(comp)});
}

void Misturador::tratarComputador(const BlocoDeAudio& bloco) {
    if (encerrado_)
        return;
    const std::vector<float> comp = computador_.converter(bloco);
    float maior = pico_.load();
    for (const float v : comp)
        maior = std::max(maior, std::abs(v)); // NaN não conta
    pico_.store(maior);
    esperando_.insert(esperando_.end(), comp.begin(), comp.end());
    if (esperando_.size() > limiteDeEspera)
        escreverSozinho(esperando_.size() - almofada);
}

// Escreve as primeiras `quantas` amostras que esperam, com o microfone em silêncio.
void Misturador::escreverSozinho(std::size_t quantas) {
    std::vector<float> comp(esperando_.begin(), esperando_.begin() + static_cast<std::ptrdiff_t>(quantas));
    esperando_.erase(esperando_.begin(), esperando_.begin() + static_cast<std::ptrdiff_t>(quantas));
    escritor_->acrescentar({std::vector<float>(quantas, 0.0f), std::move(comp)});
}

bool Misturador::encerrar() {
    auto fim = [this] {
        if (!encerrado_) {
            encerrado_ = true;
            if (!esperando_.empty())
                escreverSozinho(esperando_.size());
            escritor_->finalizar();
            resposta_ = pico_.load() > 0;
        }
        return resposta_;
    };
    return fila_.sincrono(fim);
}

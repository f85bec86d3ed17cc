/*
 * Only marcarChegada and queueing happen on the caller's thread; every other piece of state is
 * touched only by tasks on the serial queue. Computer samples wait in esperando_ until microphone
 * samples take them. With an echo canceller, they then wait in pareado_ until the cleaned
 * microphone comes back. Overflow releases computer audio with a silent microphone, and encerrar
 * drains both buffers before finalizing the writer once.
 */
#include "gravacao/Misturador.h"

#include <algorithm>
#include <cmath>

Misturador::Misturador(std::unique_ptr<Escritor> escritor, std::unique_ptr<CanceladorDeEco> cancelador)
    : escritor_(std::move(escritor)),
      cancelador_(std::move(cancelador)),
      // Um bloco que não pôde ser tratado (falta de memória) não derruba a
      // thread: a gravação fica marcada como falha e o gravador a para.
      fila_(QStringLiteral("taveloapp.misturador"), [this] {
          // The writer is still null until abrirEscritor runs, and stays null if creation failed.
          if (escritor_)
              escritor_->marcarFalha();
      }) {}

Misturador::Misturador(std::unique_ptr<CanceladorDeEco> cancelador) : Misturador(nullptr, std::move(cancelador)) {}

QCoro::Task<> Misturador::abrirEscritor(std::function<std::unique_ptr<Escritor>()> criar) {
    return fila_.executar([this, criar = std::move(criar)] { escritor_ = criar(); });
}

Misturador::~Misturador() = default;

void Misturador::marcarChegada(const BlocoDeAudio& bloco) {
    // Only the first non-empty block with a positive rate is stamped; once a value is stored,
    // later calls return at once.
    if (primeiraAmostraNs_.load(std::memory_order_relaxed) != 0 || bloco.taxa <= 0 || bloco.quadros() == 0)
        return;
    // Subtracting the block's duration from now estimates when its first sample was captured. For
    // example, 480 frames at 48 000 Hz gives 10 ms.
    const auto duracao = std::chrono::nanoseconds(
        static_cast<std::int64_t>(static_cast<double>(bloco.quadros()) / bloco.taxa * 1e9));
    // Clamped to at least 1, because 0 means no block yet.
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
    // The mic takes as many waiting computer samples as it has samples, and comp is zero-filled
    // past that. For example, 320 mic samples with 100 waiting gives 100 computer samples followed
    // by 220 zeros.
    const std::size_t k = std::min(esperando_.size(), n);
    std::vector<float> comp(n, 0.0f);
    std::copy_n(esperando_.begin(), k, comp.begin());
    esperando_.erase(esperando_.begin(), esperando_.begin() + static_cast<std::ptrdiff_t>(k));
    if (!cancelador_) {
        escrever(std::move(mic), std::move(comp));
        return;
    }
    // The canceller returns microphone audio later and in other sizes, so the paired computer
    // samples queue here in order and are matched by count.
    pareado_.insert(pareado_.end(), comp.begin(), comp.end());
    escreverLimpo(cancelador_->limparMicrofone(mic.data(), mic.size()));
}

void Misturador::escreverLimpo(std::vector<float> limpo) {
    const std::size_t m = limpo.size();
    if (m == 0)
        return;
    // The first m paired samples belong to the first m cleaned microphone samples, which keeps the
    // two channels aligned.
    std::vector<float> comp(pareado_.begin(), pareado_.begin() + static_cast<std::ptrdiff_t>(m));
    pareado_.erase(pareado_.begin(), pareado_.begin() + static_cast<std::ptrdiff_t>(m));
    escrever(std::move(limpo), std::move(comp));
}

void Misturador::escrever(std::vector<float> mic, std::vector<float> comp) {
    if (!escritor_)
        return;
    // Peaks are tracked only while NiveisAoVivo has measuring on, since it is the reader that
    // swaps them back to zero.
    if (niveis_->medindo.load(std::memory_order_relaxed)) {
        auto subir = [](std::atomic<float>& nivel, const std::vector<float>& canal) {
            float maior = 0;
            for (const float v : canal)
                maior = std::max(maior, std::abs(v)); // NaN não conta
            float atual = nivel.load(std::memory_order_relaxed);
            // The loop only raises the stored level and retries if another thread swapped it
            // meanwhile.
            while (maior > atual && !nivel.compare_exchange_weak(atual, maior, std::memory_order_relaxed)) {
            }
        };
        subir(niveis_->microfone, mic);
        subir(niveis_->computador, comp);
    }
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
    if (cancelador_)
        cancelador_->ouvirComputador(comp.data(), comp.size());
    esperando_.insert(esperando_.end(), comp.begin(), comp.end());
    // With 8 100 samples waiting, 6 500 go out with a silent mic and 1 600 stay for the mic to
    // catch up.
    if (esperando_.size() > limiteDeEspera)
        escreverSozinho(esperando_.size() - almofada);
}

// Escreve as primeiras `quantas` amostras que esperam, com o microfone em silêncio.
// O microfone que o cancelador ainda limpa sai antes, para nada trocar de ordem.
void Misturador::escreverSozinho(std::size_t quantas) {
    // Paired samples in pareado_ left esperando_ earlier than anything still waiting, so they are
    // written first and the computer channel keeps its order.
    if (cancelador_ && cancelador_->pendentes() > 0)
        escreverLimpo(cancelador_->esvaziar());
    std::vector<float> comp(esperando_.begin(), esperando_.begin() + static_cast<std::ptrdiff_t>(quantas));
    esperando_.erase(esperando_.begin(), esperando_.begin() + static_cast<std::ptrdiff_t>(quantas));
    escrever(std::vector<float>(quantas, 0.0f), std::move(comp));
}

bool Misturador::encerrar() {
    auto fim = [this] {
        // After the first call, blocks still in the queue are ignored and later calls only return
        // resposta_.
        if (!encerrado_) {
            encerrado_ = true;
            if (cancelador_ && cancelador_->pendentes() > 0)
                escreverLimpo(cancelador_->esvaziar());
            if (!esperando_.empty())
                escreverSozinho(esperando_.size());
            if (escritor_)
                escritor_->finalizar();
            resposta_ = pico_.load() > 0;
        }
        return resposta_;
    };
    return fila_.sincrono(fim);
}

#include "gravacao/Misturador.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <future>

Misturador::Misturador(std::unique_ptr<Escritor> escritor)
    : escritor_(std::move(escritor)), thread_([this] { laco(); }) {}

Misturador::~Misturador() {
    {
        std::lock_guard trava(trava_);
        parar_ = true;
    }
    chegou_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Misturador::enviar(std::function<void()> trabalho) {
    {
        std::lock_guard trava(trava_);
        trabalhos_.push_back(std::move(trabalho));
    }
    chegou_.notify_one();
}

void Misturador::laco() {
    // O nome da thread no sistema cabe em 15 bytes ("taveloapp.mistu").
    pthread_setname_np(pthread_self(), "taveloapp.mistu");
    for (;;) {
        std::function<void()> trabalho;
        {
            std::unique_lock trava(trava_);
            chegou_.wait(trava, [this] { return parar_ || !trabalhos_.empty(); });
            if (trabalhos_.empty())
                return;
            trabalho = std::move(trabalhos_.front());
            trabalhos_.pop_front();
        }
        // Um bloco que não pôde ser tratado (falta de memória) não derruba a
        // thread: a gravação fica marcada como falha e o gravador a para.
        try {
            trabalho();
        } catch (...) {
            escritor_->marcarFalha();
        }
    }
}

void Misturador::receberMicrofone(BlocoDeAudio bloco) {
    enviar([this, bloco = std::move(bloco)] { tratarMicrofone(bloco); });
}

void Misturador::receberComputador(BlocoDeAudio bloco) {
    enviar([this, bloco = std::move(bloco)] { tratarComputador(bloco); });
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
    if (std::this_thread::get_id() == thread_.get_id())
        return fim();
    std::packaged_task<bool()> tarefa(fim);
    auto resposta = tarefa.get_future();
    enviar([&tarefa] { tarefa(); });
    return resposta.get();
}

#pragma once

// Fontes de áudio falsas para dirigir o gravador nos testes: entregam áudio
// sintético das próprias threads, mais depressa que o tempo real, e podem ficar
// indisponíveis, ir e voltar ou lançar ao iniciar.

#include "Falha.h"
#include "gravacao/FonteDeAudio.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <numbers>
#include <thread>

class FonteFalsa : public FonteDeAudio {
public:
    struct Config {
        double taxa = 48000;
        int canais = 1;
        double frequencia = 440;      // 0: silêncio digital (zeros exatos)
        float amplitude = 0.5f;
        int quadrosPorBloco = 4800;   // 100 ms a 48 kHz
        std::chrono::milliseconds pausa{10}; // entre blocos: 10× o tempo real
        bool lancaAoIniciar = false;
        bool entrega = true;          // false: nunca entrega (fonte muda)
        bool disponivel = true;
    };

    FonteFalsa() : FonteFalsa(Config{}) {}
    explicit FonteFalsa(Config config) : config_(config), disponivel_(config.disponivel) {}
    ~FonteFalsa() override { parar(); }

    void iniciar(Entrega entregar) override {
        if (config_.lancaAoIniciar) {
            throw Falha(QStringLiteral("A fonte falsa não começou."));
        }
        iniciada_ = true;
        parar();
        rodando_ = true;
        thread_ = std::thread([this, entregar = std::move(entregar)] { laco(entregar); });
    }

    void parar() override {
        rodando_ = false;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (aoParar) {
            auto hook = std::move(aoParar);
            aoParar = nullptr;
            hook();
        }
    }

    bool disponivel() const override { return disponivel_; }
    // Some e volta: sem entregar enquanto indisponível.
    void mudarDisponivel(bool sim) { disponivel_ = sim; }

    bool iniciada() const { return iniciada_; }
    bool rodando() const { return rodando_; }
    long blocosEntregues() const { return entregues_; }
    long quadrosEntregues() const { return quadros_; }

    // Chamado uma vez, na primeira parada (thread principal).
    std::function<void()> aoParar;

private:
    void laco(const Entrega& entregar) {
        double fase = 0;
        const double passo = 2 * std::numbers::pi * config_.frequencia / config_.taxa;
        while (rodando_) {
            if (config_.entrega && disponivel_) {
                BlocoDeAudio bloco;
                bloco.taxa = config_.taxa;
                bloco.canais = config_.canais;
                const auto n = static_cast<std::size_t>(config_.quadrosPorBloco);
                bloco.amostras.resize(n * static_cast<std::size_t>(config_.canais));
                for (std::size_t f = 0; f < n; ++f) {
                    const float x = config_.frequencia > 0
                                        ? config_.amplitude * static_cast<float>(std::sin(fase))
                                        : 0.0f;
                    fase += passo;
                    for (int c = 0; c < config_.canais; ++c) {
                        bloco.canal(c)[f] = x;
                    }
                }
                entregar(std::move(bloco));
                ++entregues_;
                quadros_ += config_.quadrosPorBloco;
            }
            std::this_thread::sleep_for(config_.pausa);
        }
    }

    Config config_;
    std::atomic<bool> disponivel_;
    std::atomic<bool> rodando_ = false;
    std::atomic<bool> iniciada_ = false;
    std::atomic<long> entregues_ = 0;
    std::atomic<long> quadros_ = 0;
    std::thread thread_;
};

#pragma once

#include "gravacao/BlocoDeAudio.h"
#include "gravacao/CanceladorDeEco.h"
#include "gravacao/Escritor.h"
#include "tarefas/FilaSerial.h"
#include "gravacao/ParaMono16k.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Alinha o microfone e o áudio do computador amostra a amostra e os entrega ao
// Escritor como dois canais (1: microfone, 2: computador), sem somá-los.
// Todo o trabalho roda numa thread serial própria, "taveloapp.misturador".
//
// O microfone conduz a linha do tempo: o computador só sai pareado com ele,
// salvo quando passa de meio segundo à espera (8 000 amostras) — então sai
// sozinho, com o microfone em silêncio, e ficam 1 600 amostras (0,1 s) para o
// microfone alcançar.
//
// Com um CanceladorDeEco, o canal 1 sai sem o eco do computador: o pareamento
// é o mesmo, mas cada trecho sai quando o cancelador devolve o microfone limpo
// dele (algumas centenas de ms depois). O canal 2 nunca muda.
//
// O pico de cada canal escrito vai para `niveis()` enquanto alguém mede.
struct NiveisDoMisturador {
    std::atomic<bool> medindo{false};
    // Maior valor absoluto desde a última leitura; quem lê troca por zero.
    std::atomic<float> microfone{0.0f};
    std::atomic<float> computador{0.0f};
};

class Misturador {
public:
    static constexpr std::size_t limiteDeEspera = 8000; // meio segundo a 16 kHz
    static constexpr std::size_t almofada = 1600;       // um décimo de segundo

    explicit Misturador(std::unique_ptr<Escritor> escritor, std::unique_ptr<CanceladorDeEco> cancelador = nullptr);
    // Sem escritor ainda: abrirEscritor() o cria na thread do misturador.
    explicit Misturador(std::unique_ptr<CanceladorDeEco> cancelador);
    // Roda o que ainda estiver na fila e encerra a thread; não finaliza o
    // escritor (isso é de encerrar()).
    ~Misturador();
    Misturador(const Misturador&) = delete;
    Misturador& operator=(const Misturador&) = delete;

    // Cria o escritor na thread do misturador, na frente de todo bloco que chegar depois da
    // chamada (os blocos esperam na fila); termina quando ele está pronto e repassa a exceção
    // de `criar`. Abrir o codificador pela primeira vez carrega o FFmpeg do disco: assim isso
    // não fica entre a reunião tomar o microfone e as fontes começarem. Sem escritor (antes, ou
    // se `criar` falhou), os blocos se perdem e encerrar() só diz o pico.
    QCoro::Task<> abrirEscritor(std::function<std::unique_ptr<Escritor>()> criar);

    // De qualquer thread: enfileiram o bloco e voltam na hora.
    void receberMicrofone(BlocoDeAudio bloco);
    void receberComputador(BlocoDeAudio bloco);

    // Síncrono, na thread do misturador, depois de todo bloco já enfileirado:
    // escreve o que espera com o microfone em silêncio, finaliza o escritor e
    // diz se algum som do computador foi ouvido (pico > 0). Blocos que chegam
    // depois são ignorados; chamadas seguintes só repetem a resposta.
    bool encerrar();

    Escritor& escritor() { return *escritor_; }

    // Blocos recebidos e ainda não tratados.
    std::size_t blocosNaFila() const { return fila_.pendentes(); }

    // Maior valor absoluto de uma amostra do computador até agora.
    float pico() const { return pico_.load(); }

    // Se o canal 1 passa pelo cancelador do eco.
    bool removeEco() const { return cancelador_ != nullptr; }
    // Se a remoção do eco rodou em algum trecho; leia depois de encerrar().
    bool ecoRemovido() const { return cancelador_ && cancelador_->rodou(); }

    // Os níveis ao vivo, para qualquer thread ler.
    const std::shared_ptr<NiveisDoMisturador>& niveis() const { return niveis_; }
    // Quando (no relógio monotônico) foi captada a primeira amostra que chegou, de qualquer
    // fonte: a chegada do primeiro bloco menos a duração dele. Vazio antes do primeiro bloco.
    std::optional<std::chrono::steady_clock::time_point> primeiraAmostra() const;

private:
    void tratarMicrofone(const BlocoDeAudio& bloco);
    void tratarComputador(const BlocoDeAudio& bloco);
    void escreverSozinho(std::size_t quantas);
    void escrever(std::vector<float> mic, std::vector<float> comp);
    // O microfone limpo que o cancelador devolveu, com o computador já pareado a ele.
    void escreverLimpo(std::vector<float> limpo);
    void marcarChegada(const BlocoDeAudio& bloco);

    // Estado do misturador: só a thread dele toca.
    std::unique_ptr<Escritor> escritor_;
    ParaMono16k microfone_;
    ParaMono16k computador_;
    std::vector<float> esperando_; // computador ainda sem par no microfone
    std::unique_ptr<CanceladorDeEco> cancelador_;
    std::vector<float> pareado_;   // computador pareado ao microfone que o cancelador ainda limpa
    std::shared_ptr<NiveisDoMisturador> niveis_ = std::make_shared<NiveisDoMisturador>();
    std::atomic<float> pico_{0.0f};
    std::atomic<std::int64_t> primeiraAmostraNs_{0};  // 0: nenhum bloco ainda
    bool encerrado_ = false;
    bool resposta_ = false;

    FilaSerial fila_; // por último: a thread para antes do resto sumir
};

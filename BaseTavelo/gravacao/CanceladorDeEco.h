#pragma once

#include "gravacao/EstimadorDeAtraso.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace webrtc {
class AudioProcessing;
}

// Tira do microfone o eco do que o computador toca nos alto-falantes, em mono a 16 kHz e
// quadros de 10 ms. O áudio do computador é só a referência: nunca é mudado.
//
// Três peças em linha:
// 1. EstimadorDeAtraso: o atraso grosso entre a chegada de um quadro do computador e o eco
//    dele no microfone, de 300 ms antes a 2 s depois, refeito a cada meio segundo. A
//    referência vai ao cancelador já atrasada por ele, 20 ms antes do eco (Bluetooth, um
//    tocador que recomeçou, outra saída no meio da reunião: só o alinhamento muda).
// 2. O cancelador de eco do WebRTC (o mesmo do módulo echo-cancel do PulseAudio), com o filtro
//    estendido e a estimativa fina de atraso da biblioteca.
// 3. A voz da pessoa primeiro: a supressão não linear do WebRTC abaixa a voz de quem fala junto
//    com os outros, então o quadro só sai do cancelador enquanto o computador fala e a pessoa
//    está calada. Só com o eco, o cancelador deixa passar −30 a −40 dB do que entra; com a
//    pessoa falando, a voz dela passa com −5 a −15 dB. Acima de −15 dB (e a menos de 30 dB do
//    pico recente do microfone: nas pausas dos outros passa ruído), é a pessoa: aí, e por
//    200 ms depois, o microfone sai como chegou, em rampa de um quadro, sem cliques. Sem som
//    do computador também: não há eco para tirar. Com a supressão "baixa" o cancelador deixa o
//    eco a −38 dB e a voz como estava (bancada-eco).
//
// Os quadros do computador contam-se na ordem em que chegam; o microfone espera até
// `esperaMaxima` quadros pela referência do seu tempo (o eco pode chegar ao microfone antes de
// o computador entregar o som que o causou). Se o computador para de chegar, a referência é
// completada com silêncio; se é o microfone que falta, a referência guardada não passa de
// quatro segundos.
//
// Não é seguro entre threads: o misturador o usa só na thread dele.
class CanceladorDeEco {
public:
    static constexpr int taxa = 16000;
    static constexpr std::size_t quadro = 160;           // 10 ms
    static constexpr std::size_t antes = 30;             // o eco pode chegar ao microfone até 300 ms antes da referência
    static constexpr std::size_t maiorAtraso = 200;      // e até 2 s depois
    static constexpr std::size_t folga = 2;              // a referência vai 20 ms antes do eco estimado
    static constexpr std::size_t frente = antes + folga; // quadros de referência que o microfone espera
    static constexpr std::size_t esperaMaxima = 60;      // microfone à espera da referência: 600 ms
    static constexpr std::size_t referenciaMaxima = 400; // referência guardada: 4 s
    // A biblioteca devolve o microfone atrasado em 112 amostras (7 ms, os blocos de 64
    // amostras dentro dos quadros de 160); o cancelador desconta, para o canal 1 seguir
    // alinhado ao canal 2 amostra a amostra.
    static constexpr std::size_t atrasoDaBiblioteca = 112;

    enum class Supressao { baixa, moderada, alta };

    struct Ajustes {
        Supressao supressao = Supressao::baixa;
        // Com a pessoa falando, o microfone sai como chegou; falso só para medir o cancelador sozinho.
        bool vozPrimeiro = true;
        // Se a remoção vale agora (lida a cada quadro: precisa ser barata, um atômico).
        // Desligada, o microfone passa como chegou, e o atraso continua a ser seguido.
        std::function<bool()> ligado;
    };

    // Lança FalhaDeGravacao se a biblioteca não abrir o cancelador.
    CanceladorDeEco();
    explicit CanceladorDeEco(Ajustes ajustes);
    ~CanceladorDeEco();
    CanceladorDeEco(const CanceladorDeEco&) = delete;
    CanceladorDeEco& operator=(const CanceladorDeEco&) = delete;

    // O som do computador, como chegou.
    void ouvirComputador(const float* amostras, std::size_t n);

    // O microfone, como chegou. Devolve as amostras já sem eco, na ordem; as que ainda
    // esperam um quadro inteiro ou a referência saem numa chamada seguinte.
    std::vector<float> limparMicrofone(const float* amostras, std::size_t n);

    // Limpa o que ainda espera do microfone, sem esperar mais a referência (completada com
    // silêncio) e empurrando com silêncio o fim da biblioteca; devolve só as amostras que
    // eram do microfone. Somadas todas as chamadas, sai exatamente o número que entrou.
    std::vector<float> esvaziar();

    // Amostras do microfone que entraram e ainda não saíram.
    std::size_t pendentes() const { return entraram_ - sairam_; }

    // O atraso estimado entre a chegada de um quadro do computador e o eco dele no
    // microfone, em ms (negativo: o eco chega antes), contado dos quadros que chegaram.
    int atrasoMs() const { return static_cast<int>(atraso_ * 10); }

    // Se a remoção rodou em algum quadro (ligada, com o computador tocando e a pessoa calada).
    bool rodou() const { return rodou_; }

private:
    bool abrirBiblioteca();
    float ruidoMinimo();
    void guardarReferencia(const float* q);
    const float* referenciaDe(long indice) const;
    void limparQuadro(float* q);
    float escolher(const float* cru, const float* limpo, bool computadorFala);
    void limparProntos(std::vector<float>& saida, bool semEsperar);

    Ajustes ajustes_;
    std::unique_ptr<webrtc::AudioProcessing> apm_;
    EstimadorDeAtraso estimador_;
    std::deque<float> microfone_;               // à espera de um quadro inteiro ou da referência
    std::vector<float> computador_;             // menos de um quadro
    std::deque<std::vector<float>> referencia_; // os últimos quadros que chegaram
    std::deque<float> cru_;                     // o microfone como chegou, no atraso da biblioteca
    std::size_t chegaram_ = 0;                  // quadros do computador que chegaram (com os de silêncio)
    std::size_t limpos_ = 0;                    // quadros do microfone limpos
    std::size_t entraram_ = 0;                  // amostras do microfone recebidas
    std::size_t sairam_ = 0;                    // amostras devolvidas
    std::size_t descartar_ = atrasoDaBiblioteca; // do começo da saída da biblioteca
    long atraso_ = 0;                           // em quadros, da chegada ao eco
    std::vector<float> silencio_;
    std::deque<double> energiasDaReferencia_;   // dos últimos quadros dados à biblioteca

    // A voz da pessoa: as energias médias de entrada e saída do cancelador e a última vez que
    // a pessoa falou.
    double entrada_ = 0, saida_ = 0, pico_ = 0;
    std::size_t falouEm_ = 0;
    bool falou_ = false;
    float ganho_ = 0; // 1: sai o cancelado; 0: o microfone como chegou
    bool rodou_ = false;
    std::uint32_t sorteio_ = 1;
    bool quebrado_ = false; // a biblioteca não reabriu: o microfone sai cru
};

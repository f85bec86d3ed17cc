#pragma once

#include "gravacao/EstimadorDeAtraso.h"
#include "gravacao/FiltroDoEco.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

// Tira do microfone o eco do que o computador toca nos alto-falantes, em mono a 16 kHz e
// quadros de 8 ms. O áudio do computador é só a referência: nunca é mudado.
//
// Três peças em linha:
// 1. EstimadorDeAtraso: o atraso grosso entre a chegada de um quadro do computador e o eco
//    dele no microfone, de 300 ms antes a 2 s depois, refeito a cada meio segundo; a
//    referência vai ao filtro já atrasada por ele (Bluetooth, um tocador que recomeçou, outra
//    saída no meio da reunião: o filtro segue valendo, só a linha de atraso é refeita).
// 2. FiltroDoEco: o caminho do eco (256 ms, começando 48 ms antes do atraso estimado), que
//    subtrai do microfone o eco previsto. Linear: a voz da pessoa passa inteira, mesmo com os
//    dois falando.
// 3. Supressão só com a pessoa calada: quando o computador fala e o que sobra do microfone é
//    do tamanho do resto que o filtro costuma deixar, o quadro desce ao ruído de fundo. Com a
//    pessoa falando (e 200 ms depois), nada é suprimido.
//
// Os quadros do computador contam-se na ordem em que chegam; o microfone espera até
// `esperaMaxima` quadros pela referência do seu tempo (o eco pode chegar ao microfone antes
// de o computador entregar o som que o causou). Se o computador para de chegar, a referência
// é completada com silêncio; se é o microfone que falta, a referência guardada não passa de
// alguns segundos. Nenhuma latência própria: o microfone limpo sai alinhado amostra a amostra.
//
// Não é seguro entre threads: o misturador o usa só na thread dele.
class CanceladorDeEco {
public:
    static constexpr int taxa = 16000;
    static constexpr std::size_t quadro = 128;        // 8 ms
    static constexpr std::size_t antes = 38;          // o eco pode chegar ao microfone até ~300 ms antes da referência
    static constexpr std::size_t maiorAtraso = 250;   // e até 2 s depois
    static constexpr std::size_t particoes = 32;      // 256 ms de caminho do eco
    static constexpr std::size_t folga = 6;           // o filtro começa 48 ms antes do atraso estimado
    static constexpr std::size_t frente = antes + folga;
    static constexpr std::size_t esperaMaxima = 75;   // microfone à espera da referência: 600 ms
    static constexpr std::size_t referenciaMaxima = 500; // referência sem microfone: 4 s

    struct Ajustes {
        // A supressão com a pessoa calada; sem ela, só o filtro linear.
        bool supressao = true;
        // Se a remoção vale agora (lida a cada quadro, de qualquer custo baixo: um atômico).
        // Desligada, o microfone passa como chegou, e o atraso continua a ser seguido.
        std::function<bool()> ligado;
    };

    CanceladorDeEco();
    explicit CanceladorDeEco(Ajustes ajustes);
    CanceladorDeEco(const CanceladorDeEco&) = delete;
    CanceladorDeEco& operator=(const CanceladorDeEco&) = delete;

    // O som do computador, como chegou.
    void ouvirComputador(const float* amostras, std::size_t n);

    // O microfone, como chegou. Devolve as amostras já sem eco, na ordem; as que ainda
    // esperam um quadro inteiro ou a referência saem numa chamada seguinte.
    std::vector<float> limparMicrofone(const float* amostras, std::size_t n);

    // Limpa o que ainda espera do microfone, sem esperar mais a referência (completada com
    // silêncio); devolve só as amostras que eram do microfone. Somadas todas as chamadas,
    // sai exatamente o número de amostras que entrou.
    std::vector<float> esvaziar();

    // Amostras do microfone que entraram e ainda não saíram.
    std::size_t pendentes() const { return microfone_.size(); }

    // O atraso estimado entre a chegada de um quadro do computador e o eco dele no
    // microfone, em ms (negativo: o eco chega antes), contado dos quadros que chegaram.
    int atrasoMs() const { return static_cast<int>(atraso_ * static_cast<long>(quadro) * 1000 / taxa); }

    // Se a remoção rodou em algum quadro (ligada e com o computador tocando).
    bool rodou() const { return rodou_; }

private:
    void guardarReferencia(const float* q);
    const float* referenciaDe(long indice) const;
    void realinhar();
    void limparQuadro(float* q);
    void suprimir(const float* eco, float* q);
    void limparProntos(std::vector<float>& saida, bool semEsperar);

    Ajustes ajustes_;
    EstimadorDeAtraso estimador_;
    FiltroDoEco filtro_;
    std::deque<float> microfone_;               // à espera de um quadro inteiro ou da referência
    std::vector<float> computador_;             // menos de um quadro
    std::deque<std::vector<float>> referencia_; // os últimos quadros que chegaram
    std::size_t chegaram_ = 0;                  // quadros do computador que chegaram (com os de silêncio)
    std::size_t limpos_ = 0;                    // quadros do microfone limpos
    long atraso_ = 0;                           // em quadros, da chegada ao eco
    std::vector<float> silencio_;
    std::vector<float> erro_, eco_;

    // Supressão: o ruído de fundo do que sobra, a razão que o filtro costuma deixar e a
    // última vez que a pessoa falou.
    double ruido_ = -1;
    double resto_ = 1;
    std::size_t falouEm_ = 0;
    bool falou_ = false;
    float ganho_ = 1;
    bool rodou_ = false;
};

#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

namespace webrtc {
class AudioProcessing;
}

// Tira do microfone o eco do que o computador toca nos alto-falantes, com o
// cancelador de eco do WebRTC (o mesmo do módulo echo-cancel do PulseAudio),
// em mono a 16 kHz e quadros de 10 ms. O áudio do computador é só a referência:
// nunca é mudado.
//
// Os quadros do computador contam-se na ordem em que chegam; o microfone espera
// até `quadrosAFrente` quadros do computador além do seu (os dois fluxos
// começam e chegam em pedaços de tempos diferentes). O atraso entre a
// referência e o eco é estimado aqui, pelo começo das falas (a subida da
// energia dos dois lados), e a referência vai à biblioteca já atrasada por ele,
// um quadro antes de cada quadro do microfone: à biblioteca (filtro estendido e
// estimativa própria de atraso) sobra só o acerto fino, que ela alcança.
//
// Se o computador para de chegar, a referência é completada com silêncio, para
// o cancelador não repetir um som velho contra a voz da pessoa; se é o
// microfone que falta, a referência guardada não passa de dois segundos.
//
// Não é seguro entre threads: o misturador o usa só na thread dele.
class CanceladorDeEco {
public:
    static constexpr int taxa = 16000;
    static constexpr std::size_t quadro = 160;           // 10 ms
    static constexpr std::size_t quadrosAFrente = 30;    // a referência pode chegar 300 ms depois do microfone
    static constexpr std::size_t esperaMaxima = 60;      // microfone à espera da referência: 600 ms
    static constexpr std::size_t referenciaMaxima = 200; // referência sem microfone: 2 s
    // A biblioteca devolve o microfone atrasado em 112 amostras (7 ms, os blocos
    // de 64 amostras dentro dos quadros de 160); o cancelador desconta, para o
    // canal 1 seguir alinhado ao canal 2 amostra a amostra.
    static constexpr std::size_t atrasoDaBiblioteca = 112;

    // Lança FalhaDeGravacao se a biblioteca não abrir o cancelador.
    CanceladorDeEco();
    ~CanceladorDeEco();
    CanceladorDeEco(const CanceladorDeEco&) = delete;
    CanceladorDeEco& operator=(const CanceladorDeEco&) = delete;

    // O som do computador, como chegou.
    void ouvirComputador(const float* amostras, std::size_t n);

    // O microfone, como chegou. Devolve as amostras já sem eco, na ordem; as que
    // ainda esperam um quadro inteiro ou a referência saem numa chamada seguinte.
    std::vector<float> limparMicrofone(const float* amostras, std::size_t n);

    // Limpa o que ainda espera do microfone, sem esperar mais a referência
    // (completada com silêncio) e empurrando com silêncio o fim da biblioteca;
    // devolve só as amostras que eram do microfone. Somadas todas as chamadas,
    // sai exatamente o número de amostras que entrou.
    std::vector<float> esvaziar();

    // Amostras do microfone que entraram e ainda não saíram.
    std::size_t pendentes() const { return entraram_ - sairam_; }

    // O atraso estimado entre a chegada de um quadro do computador e o eco
    // dele no microfone, em ms, contado dos quadros que chegaram.
    int atrasoMs() const { return static_cast<int>(atraso_) * 10; }

private:
    void alimentarReferencia(const float* quadro);
    void limparQuadro(float* quadro);
    // Limpa os quadros inteiros que podem ir e acrescenta a `saida` o que já é do microfone.
    void limparProntos(std::vector<float>& saida, bool semEsperar);
    void estimarAtraso();
    void guardarReferencia(const float* quadro);

    std::unique_ptr<webrtc::AudioProcessing> apm_;
    std::deque<float> microfone_;               // à espera de ir à biblioteca
    std::vector<float> computador_;             // menos de um quadro
    std::deque<std::vector<float>> referencia_; // quadros à espera de ir à biblioteca
    std::size_t chegaram_ = 0;                  // quadros do computador que chegaram (com os de silêncio)
    std::vector<float> silencio_;
    std::size_t referencias_ = 0;               // quadros de referência entregues (índice de chegada)
    std::size_t limpos_ = 0;                    // quadros do microfone limpos
    std::size_t entraram_ = 0;                  // amostras do microfone recebidas
    std::size_t sairam_ = 0;                    // amostras limpas devolvidas
    std::size_t descartar_ = atrasoDaBiblioteca; // do começo da saída da biblioteca

    // Estimativa do atraso: o começo das falas (a subida do log da energia) de
    // cada quadro entregue, dos dois lados, nos últimos segundos.
    std::vector<float> subidaDaReferencia_;
    std::vector<float> subidaDoMicrofone_;
    float energiaAnteriorReferencia_ = 0;
    float energiaAnteriorMicrofone_ = 0;
    std::size_t atraso_ = quadrosAFrente + margem; // em quadros, da chegada ao eco
    std::size_t candidato_ = 0;
    int concordancias_ = 0;
    bool estimado_ = false;
    static constexpr std::size_t margem = 2; // a biblioteca começa 20 ms antes do caminho direto
};

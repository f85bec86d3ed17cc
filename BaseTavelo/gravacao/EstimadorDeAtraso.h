#pragma once

#include "gravacao/TransformadaReal.h"

#include <cstddef>
#include <optional>
#include <vector>

// Estima quantos quadros o eco da referência leva para aparecer no microfone, pela correlação
// cruzada dos envelopes de quatro faixas (250–4 000 Hz): de cada quadro, a subida do log da
// energia de cada faixa (o começo das sílabas), que a cauda da sala e o nível do eco não
// apagam. A cada `intervalo` quadros do microfone compara os últimos `janela` quadros dos dois
// lados em todo atraso de −`antes` a `depois` quadros; um atraso novo só vale quando o pico é
// claro (correlação ≥ 0,3 e 1,3 vez a de qualquer outro atraso fora de ±40 ms) e duas
// estimativas seguidas concordam. Depois de um salto, o atraso novo vale em uns 3 a 4 s.
class EstimadorDeAtraso {
public:
    struct Ajustes {
        std::size_t quadro = 160;    // amostras por quadro (10 ms a 16 kHz)
        std::size_t antes = 30;      // o microfone pode ouvir o eco até isso antes da referência chegar
        std::size_t depois = 200;    // e até isso depois (2 s)
        std::size_t janela = 400;    // 4 s
        std::size_t intervalo = 50;  // meio segundo
    };

    EstimadorDeAtraso();
    explicit EstimadorDeAtraso(Ajustes ajustes);

    // Um quadro da referência, na ordem de chegada (índice r = quantos vieram antes).
    void referencia(const float* quadro);
    // Um quadro do microfone (índice c); devolve o atraso novo em quadros (c − r do eco)
    // quando a estimativa muda.
    std::optional<long> microfone(const float* quadro);

    std::optional<long> atraso() const { return atraso_; }

private:
    static constexpr std::size_t faixas = 4;
    void envelope(const float* quadro, float* anterior, std::vector<float>& historia);
    void estimar();

    Ajustes a_;
    TransformadaReal fft_;
    std::vector<float> janelaDeHann_;
    std::vector<float> re_, im_, tmp_;
    // Histórias das subidas, `faixas` valores por quadro, com o índice do primeiro guardado.
    std::vector<float> hRef_, hMic_;
    std::size_t baseRef_ = 0, baseMic_ = 0;
    std::size_t nRef_ = 0, nMic_ = 0;
    float antRef_[faixas] = {}, antMic_[faixas] = {};
    std::optional<long> atraso_;
    std::optional<long> candidato_;
    bool mudou_ = false;
};

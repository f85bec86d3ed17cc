#pragma once

#include "gravacao/BlocoDeAudio.h"

#include <memory>
#include <vector>

struct SwrContext;

// Converte blocos de qualquer taxa e número de canais em mono float a 16 kHz.
// Um conversor por fluxo: o estado da reamostragem passa de um bloco ao outro
// (nunca é esvaziado no meio do fluxo) e só é refeito quando a taxa muda.
class ParaMono16k {
public:
    static constexpr int taxaDeSaida = 16000;

    ParaMono16k();
    ~ParaMono16k();
    ParaMono16k(const ParaMono16k&) = delete;
    ParaMono16k& operator=(const ParaMono16k&) = delete;

    // As amostras do bloco em mono 16 kHz. Um bloco vazio ou sem formato dá
    // nada. Se o conversor não abrir, também dá nada (o bloco se perde).
    std::vector<float> converter(const BlocoDeAudio& bloco);

    // Taxa de entrada do conversor atual (0 antes do primeiro bloco).
    int taxaDeEntrada() const { return taxaDeEntrada_; }

private:
    struct Liberar {
        void operator()(SwrContext* c) const;
    };
    std::unique_ptr<SwrContext, Liberar> conversor_;
    int taxaDeEntrada_ = 0;
    std::vector<float> mono_; // rascunho: a média dos canais
};

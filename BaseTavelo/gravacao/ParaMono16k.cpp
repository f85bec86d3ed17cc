/*
 * Converts blocks of any channel count and rate into mono float at taxaDeSaida. One libswresample
 * context is kept across calls so that resampling continues across block boundaries.
 */
#include "gravacao/ParaMono16k.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <cmath>

void ParaMono16k::Liberar::operator()(SwrContext* c) const {
    swr_free(&c);
}

ParaMono16k::ParaMono16k() = default;
ParaMono16k::~ParaMono16k() = default;

std::vector<float> ParaMono16k::converter(const BlocoDeAudio& bloco) {
    const std::size_t quadros = bloco.quadros();
    const long taxa = std::lround(bloco.taxa);
    // The rate is rounded first. Empty blocks, no channels, or a rate outside 1 to 1 000 000 give
    // an empty vector, which also keeps the int casts below in range.
    if (quadros == 0 || bloco.canais <= 0 || taxa <= 0 || taxa > 1'000'000)
        return {};

    // Média simples dos canais.
    mono_.assign(bloco.canal(0), bloco.canal(0) + quadros);
    if (bloco.canais > 1) {
        for (int c = 1; c < bloco.canais; ++c) {
            const float* x = bloco.canal(c);
            for (std::size_t i = 0; i < quadros; ++i)
                mono_[i] += x[i];
        }
        const float n = static_cast<float>(bloco.canais);
        for (float& v : mono_)
            v /= n;
    }

    // Conversor novo só na primeira vez ou quando a taxa muda; o antigo e o
    // que ele guardava se vão.
    if (!conversor_ || taxa != taxaDeEntrada_) {
        // Clearing taxaDeEntrada_ first means a failed setup leaves no converter, so the next
        // block tries again.
        conversor_.reset();
        taxaDeEntrada_ = 0;
        SwrContext* novo = nullptr;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        if (swr_alloc_set_opts2(&novo, &mono, AV_SAMPLE_FMT_FLT, taxaDeSaida, &mono, AV_SAMPLE_FMT_FLT,
                                static_cast<int>(taxa), 0, nullptr) < 0
            || swr_init(novo) < 0) {
            swr_free(&novo);
            return {};
        }
        conversor_.reset(novo);
        taxaDeEntrada_ = static_cast<int>(taxa);
    }

    // Capacidade: ⌊quadros × 16 000 ÷ taxa⌋ + 64. Sem esvaziar: o que o
    // conversor retém sai no próximo bloco.
    const auto capacidade = static_cast<int>(static_cast<std::int64_t>(quadros) * taxaDeSaida / taxa + 64);
    std::vector<float> saida(static_cast<std::size_t>(capacidade));
    auto* destino = reinterpret_cast<uint8_t*>(saida.data());
    const auto* origem = reinterpret_cast<const uint8_t*>(mono_.data());
    const int produzidas = swr_convert(conversor_.get(), &destino, capacidade, &origem, static_cast<int>(quadros));
    // A negative return from swr_convert, meaning an error, gives an empty vector.
    saida.resize(produzidas > 0 ? static_cast<std::size_t>(produzidas) : 0);
    return saida;
}

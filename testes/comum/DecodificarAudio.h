#pragma once

// Ajuda de teste: decodifica um .m4a (ou qualquer áudio que a libavformat leia)
// direto da memória e estima a frequência dominante de um canal.
//
//   const AudioDecodificado a = decodificarAudio(bytes);
//   QVERIFY2(a.erro.isEmpty(), qPrintable(a.erro));
//   QCOMPARE(a.codec, QStringLiteral("aac"));
//   QVERIFY(std::abs(frequenciaDominante(a.amostras[0], a.taxa) - 440) < 5);

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mem.h>
}

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

struct AudioDecodificado {
    QString erro;                             // vazio quando decodificou
    QString formato;                          // nome do demuxer ("mov,mp4,m4a,3gp,3g2,mj2")
    QString codec;                            // "aac"
    int taxa = 0;                             // amostras por segundo
    int canais = 0;
    std::int64_t bitsPorSegundo = 0;          // taxa de bits declarada pela trilha (0 se não declara)
    double duracao = 0;                       // segundos apresentados (amostras ÷ taxa)
    std::int64_t descartadasNoInicio = 0;     // amostras antes do tempo 0 (atraso do codificador)
    std::int64_t descartadasNoFim = 0;        // enchimento do último quadro, além do fim declarado
    double duracaoDoConteiner = 0;            // o que o contêiner declara, em segundos (0 se não declara)
    std::vector<std::vector<float>> amostras; // um vetor por canal

    std::size_t quadros() const { return amostras.empty() ? 0 : amostras.front().size(); }
};

namespace detalhe_decodificar {

struct Leitura {
    const QByteArray* bytes = nullptr;
    qint64 posicao = 0;
};

inline int ler(void* opaco, uint8_t* destino, int tamanho) {
    auto* l = static_cast<Leitura*>(opaco);
    const qint64 resta = l->bytes->size() - l->posicao;
    if (resta <= 0)
        return AVERROR_EOF;
    const int n = static_cast<int>(std::min<qint64>(resta, tamanho));
    std::memcpy(destino, l->bytes->constData() + l->posicao, static_cast<std::size_t>(n));
    l->posicao += n;
    return n;
}

inline int64_t buscar(void* opaco, int64_t deslocamento, int deOnde) {
    auto* l = static_cast<Leitura*>(opaco);
    const qint64 total = l->bytes->size();
    qint64 nova = 0;
    switch (deOnde & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return total;
    case SEEK_SET: nova = deslocamento; break;
    case SEEK_CUR: nova = l->posicao + deslocamento; break;
    case SEEK_END: nova = total + deslocamento; break;
    default: return -1;
    }
    if (nova < 0 || nova > total)
        return -1;
    l->posicao = nova;
    return nova;
}

inline float amostra(const AVFrame* q, int canal, int i) {
    const auto fmt = static_cast<AVSampleFormat>(q->format);
    const bool planar = av_sample_fmt_is_planar(fmt);
    const int canais = q->ch_layout.nb_channels;
    const int indice = planar ? i : i * canais + canal;
    const uint8_t* dados = planar ? q->extended_data[canal] : q->extended_data[0];
    switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(dados)[indice];
    case AV_SAMPLE_FMT_DBL: return static_cast<float>(reinterpret_cast<const double*>(dados)[indice]);
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(dados)[indice] / 32768.0f;
    case AV_SAMPLE_FMT_S32: return static_cast<float>(reinterpret_cast<const int32_t*>(dados)[indice] / 2147483648.0);
    case AV_SAMPLE_FMT_U8: return (dados[indice] - 128) / 128.0f;
    default: return 0;
    }
}

} // namespace detalhe_decodificar

// Decodifica a primeira trilha de áudio de `bytes` e devolve o que é apresentado:
// como um reprodutor, descarta as amostras com tempo negativo (o atraso inicial
// do AAC que a edit list manda pular; a libavformat não aplica a edit list a
// MPEG-4 fragmentado, só dá à trilha um início negativo) e o enchimento depois
// do fim declarado pela trilha.
inline AudioDecodificado decodificarAudio(const QByteArray& bytes) {
    using namespace detalhe_decodificar;
    AudioDecodificado r;
    Leitura leitura{&bytes, 0};

    constexpr int tamanhoDoBuffer = 1 << 14;
    auto* buffer = static_cast<uint8_t*>(av_malloc(tamanhoDoBuffer));
    AVIOContext* io = avio_alloc_context(buffer, tamanhoDoBuffer, 0, &leitura, ler, nullptr, buscar);
    AVFormatContext* fmt = avformat_alloc_context();
    fmt->pb = io;
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVCodecContext* dec = nullptr;
    AVPacket* pacote = av_packet_alloc();
    AVFrame* quadro = av_frame_alloc();

    auto limpar = [&] {
        av_frame_free(&quadro);
        av_packet_free(&pacote);
        avcodec_free_context(&dec);
        avformat_close_input(&fmt); // não libera o pb próprio
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    };
    auto falhar = [&](const QString& motivo, int codigo) {
        char texto[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(codigo, texto, sizeof texto);
        r.erro = motivo + QStringLiteral(": ") + QString::fromUtf8(texto);
        limpar();
        return r;
    };

    int e = avformat_open_input(&fmt, nullptr, nullptr, nullptr);
    if (e < 0)
        return falhar(QStringLiteral("avformat_open_input"), e);
    if ((e = avformat_find_stream_info(fmt, nullptr)) < 0)
        return falhar(QStringLiteral("avformat_find_stream_info"), e);
    r.formato = QString::fromUtf8(fmt->iformat->name);
    const AVCodec* codec = nullptr;
    const int trilha = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (trilha < 0 || !codec)
        return falhar(QStringLiteral("sem trilha de áudio"), trilha);
    AVStream* st = fmt->streams[trilha];
    r.codec = QString::fromUtf8(codec->name);
    r.bitsPorSegundo = st->codecpar->bit_rate;
    if (fmt->duration > 0)
        r.duracaoDoConteiner = static_cast<double>(fmt->duration) / AV_TIME_BASE;
    dec = avcodec_alloc_context3(codec);
    if ((e = avcodec_parameters_to_context(dec, st->codecpar)) < 0)
        return falhar(QStringLiteral("avcodec_parameters_to_context"), e);
    if ((e = avcodec_open2(dec, codec, nullptr)) < 0)
        return falhar(QStringLiteral("avcodec_open2"), e);

    std::int64_t inicio = AV_NOPTS_VALUE; // tempo (em amostras) do primeiro quadro decodificado
    std::int64_t fim = AV_NOPTS_VALUE;    // maior pts + duração entre os pacotes, em amostras
    auto emAmostras = [&](int64_t t) {
        return av_rescale_q(t, st->time_base, AVRational{1, std::max(1, dec->sample_rate)});
    };
    auto receber = [&]() -> int {
        for (;;) {
            const int x = avcodec_receive_frame(dec, quadro);
            if (x == AVERROR(EAGAIN) || x == AVERROR_EOF)
                return 0;
            if (x < 0)
                return x;
            const int canais = quadro->ch_layout.nb_channels;
            if (r.amostras.empty()) {
                if (quadro->pts != AV_NOPTS_VALUE)
                    inicio = emAmostras(quadro->pts);
                r.canais = canais;
                r.taxa = quadro->sample_rate;
                r.amostras.resize(static_cast<std::size_t>(canais));
            }
            for (int c = 0; c < std::min(canais, r.canais); ++c)
                for (int i = 0; i < quadro->nb_samples; ++i)
                    r.amostras[static_cast<std::size_t>(c)].push_back(amostra(quadro, c, i));
            av_frame_unref(quadro);
        }
    };

    while ((e = av_read_frame(fmt, pacote)) >= 0) {
        if (pacote->stream_index == trilha) {
            if (pacote->pts != AV_NOPTS_VALUE && pacote->duration > 0)
                fim = std::max(fim == AV_NOPTS_VALUE ? INT64_MIN : fim, emAmostras(pacote->pts + pacote->duration));
            e = avcodec_send_packet(dec, pacote);
            av_packet_unref(pacote);
            if (e < 0 && e != AVERROR(EAGAIN))
                return falhar(QStringLiteral("avcodec_send_packet"), e);
            if ((e = receber()) < 0)
                return falhar(QStringLiteral("avcodec_receive_frame"), e);
        } else {
            av_packet_unref(pacote);
        }
    }
    if (e != AVERROR_EOF)
        return falhar(QStringLiteral("av_read_frame"), e);
    avcodec_send_packet(dec, nullptr);
    if ((e = receber()) < 0)
        return falhar(QStringLiteral("avcodec_receive_frame"), e);

    if (r.amostras.empty()) {
        r.canais = dec->ch_layout.nb_channels;
        r.taxa = dec->sample_rate;
    }
    // O fim declarado pela trilha (início + duração) vale mais que o dos pacotes:
    // a libavformat dá ao último pacote de um fragmento a duração cheia.
    if (st->start_time != AV_NOPTS_VALUE && st->duration > 0 && st->duration != AV_NOPTS_VALUE)
        fim = emAmostras(st->start_time + st->duration);
    if (inicio != AV_NOPTS_VALUE && !r.amostras.empty()) {
        const auto total = static_cast<std::int64_t>(r.quadros());
        const std::int64_t de = std::clamp<std::int64_t>(-inicio, 0, total);
        std::int64_t ate = total;
        if (fim != AV_NOPTS_VALUE)
            ate = std::clamp<std::int64_t>(fim - inicio, de, total);
        r.descartadasNoInicio = de;
        r.descartadasNoFim = total - ate;
        for (auto& canal : r.amostras) {
            canal.resize(static_cast<std::size_t>(ate));
            canal.erase(canal.begin(), canal.begin() + static_cast<std::ptrdiff_t>(de));
        }
    }
    if (r.taxa > 0)
        r.duracao = static_cast<double>(r.quadros()) / r.taxa;
    limpar();
    return r;
}

// Potência de `x` na frequência f (Goertzel, janela de Hann já aplicada).
inline double potenciaEm(const std::vector<double>& x, double f, int taxa) {
    const double w = 2 * std::numbers::pi * f / taxa;
    const double coef = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (const double v : x) {
        const double s0 = v + coef * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coef * s1 * s2;
}

// Frequência (Hz) de maior energia em `canal`, entre 20 Hz e a metade da taxa.
// Usa até `tamanho` amostras a partir de `inicio` (0 = até o fim, no máximo 16 384).
// Precisão de cerca de 1 Hz; um canal mudo ou vazio dá 0.
inline double frequenciaDominante(const std::vector<float>& canal, int taxa,
                                  std::size_t inicio = 0, std::size_t tamanho = 0) {
    if (taxa <= 0 || inicio >= canal.size())
        return 0;
    std::size_t n = canal.size() - inicio;
    if (tamanho > 0)
        n = std::min(n, tamanho);
    n = std::min<std::size_t>(n, 16384);
    if (n < 64)
        return 0;
    std::vector<double> x(n);
    bool mudo = true;
    for (std::size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n - 1));
        x[i] = canal[inicio + i] * hann;
        mudo = mudo && canal[inicio + i] == 0;
    }
    if (mudo)
        return 0;
    // Varredura grossa, depois fina em volta do melhor ponto.
    const double nyquist = taxa / 2.0;
    const double passo = std::max(1.0, static_cast<double>(taxa) / static_cast<double>(n));
    double melhor = 20, maior = -1;
    for (double f = 20; f < nyquist; f += passo) {
        const double p = potenciaEm(x, f, taxa);
        if (p > maior) {
            maior = p;
            melhor = f;
        }
    }
    const double centro = melhor;
    for (double f = std::max(1.0, centro - passo); f <= std::min(nyquist, centro + passo); f += 0.25) {
        const double p = potenciaEm(x, f, taxa);
        if (p > maior) {
            maior = p;
            melhor = f;
        }
    }
    return melhor;
}

// Maior valor absoluto das amostras de um canal.
inline float picoDe(const std::vector<float>& canal) {
    float m = 0;
    for (const float v : canal)
        m = std::max(m, std::abs(v));
    return m;
}

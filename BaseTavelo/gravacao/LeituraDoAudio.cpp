/*
 * Decodes a complete compressed audio file held in memory into interleaved float sample frames,
 * handed out in chunks by `ler`. libavformat reads the `QByteArray` through the `Memoria`
 * callbacks, and `Conteiner` owns the demuxer opened over those bytes. `abrir` makes two passes:
 * one only demuxes every packet to learn where the track ends in sample frames, the other keeps a
 * fresh container and decoder in `Ffmpeg`. `ler` then drains `fila_`, which `decodificarMais`
 * refills one decoded frame at a time, dropping leading negative-time samples and never passing
 * `comprimento_`. Any failure to open throws `FalhaDeGravacao`.
 */
#include "gravacao/LeituraDoAudio.h"

#include "guarda/FalhaDeGravacao.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>

namespace {

// Buffer size for the `AVIOContext`, 16384 bytes. It is allocated with `av_malloc` because
// libavformat owns it and may swap it for another buffer.
constexpr int tamanhoDoBuffer = 1 << 14;

[[noreturn]] void naoAbre() {
    throw FalhaDeGravacao(QStringLiteral("O áudio desta gravação não pode ser tocado."));
}

// Os bytes na memória, lidos pela libavformat por um AVIOContext próprio.
struct Memoria {
    const QByteArray* bytes = nullptr;
    qint64 posicao = 0;
};

// Returns `AVERROR_EOF` rather than 0 once nothing is left, which lets the demuxer stop. Example:
// 100 bytes at position 90 with 16384 requested copies only 10 bytes.
int lerDaMemoria(void* opaco, uint8_t* destino, int tamanho) {
    auto* m = static_cast<Memoria*>(opaco);
    const qint64 resta = m->bytes->size() - m->posicao;
    if (resta <= 0)
        return AVERROR_EOF;
    const int n = static_cast<int>(std::min<qint64>(resta, tamanho));
    std::memcpy(destino, m->bytes->constData() + m->posicao, static_cast<std::size_t>(n));
    m->posicao += n;
    return n;
}

// `AVSEEK_FORCE` is masked off, and `AVSEEK_SIZE` just reports the total. A target outside
// 0..total returns -1 and leaves the position unchanged. Example: total 100 with `SEEK_END` and
// -10 moves to 90.
int64_t buscarNaMemoria(void* opaco, int64_t deslocamento, int deOnde) {
    auto* m = static_cast<Memoria*>(opaco);
    const qint64 total = m->bytes->size();
    qint64 nova = 0;
    switch (deOnde & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return total;
    case SEEK_SET: nova = deslocamento; break;
    case SEEK_CUR: nova = m->posicao + deslocamento; break;
    case SEEK_END: nova = total + deslocamento; break;
    default: return -1;
    }
    if (nova < 0 || nova > total)
        return -1;
    m->posicao = nova;
    return nova;
}

// Um contêiner aberto sobre os bytes, com a melhor trilha de áudio.
struct Conteiner {
    Memoria memoria;
    AVIOContext* io = nullptr;
    AVFormatContext* formato = nullptr;
    const AVCodec* codec = nullptr;
    int trilha = -1;

    // Never throws: on any failure it leaves the fields so that `temAudio` is false. It keeps only
    // a pointer to `bytes`, so that array must outlive the container (in `abrir`, it is
    // `l->audio_`).
    explicit Conteiner(const QByteArray& bytes) {
        memoria.bytes = &bytes;
        auto* buffer = static_cast<uint8_t*>(av_malloc(tamanhoDoBuffer));
        if (!buffer)
            return;
        // Write flag 0 with no write callback gives a read-only context.
        io = avio_alloc_context(buffer, tamanhoDoBuffer, 0, &memoria, lerDaMemoria, nullptr, buscarNaMemoria);
        if (!io) {
            av_free(buffer);
            return;
        }
        formato = avformat_alloc_context();
        if (!formato)
            return;
        formato->pb = io;
        // With custom I/O, `avformat_close_input` leaves `pb` alone, so the destructor frees `io`
        // and its buffer itself.
        formato->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input(&formato, nullptr, nullptr, nullptr) < 0) {
            formato = nullptr;  // liberado pela própria avformat_open_input
            return;
        }
        if (avformat_find_stream_info(formato, nullptr) < 0)
            return;
        // Negative when there is no audio track. It also fills `codec` with the decoder to use.
        trilha = av_find_best_stream(formato, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    }
    ~Conteiner() {
        avformat_close_input(&formato);  // não libera o io próprio
        // Frees `io->buffer` rather than the original pointer, since libavformat may have replaced
        // it.
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
    Conteiner(const Conteiner&) = delete;
    Conteiner& operator=(const Conteiner&) = delete;

    bool temAudio() const { return formato && trilha >= 0 && codec; }
    // Valid only when `temAudio` is true.
    AVStream* fluxo() const { return formato->streams[trilha]; }
};

// Scales one sample to float. Planar formats index channel `canal`'s own plane by `i`, while
// packed formats use `i * canais + canal`. `av_get_packed_sample_fmt` lets one switch cover both
// layouts. Example: S16 -16384 gives -0.5, and U8 192 gives 0.5. Unlisted formats yield silence.
float amostra(const AVFrame* q, int canal, int i) {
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
    case AV_SAMPLE_FMT_U8: return static_cast<float>(dados[indice] - 128) / 128.0f;
    default: return 0;
    }
}

}  // namespace

// Decoder state kept between `decodificarMais` calls. The destructor frees the codec objects
// before the `conteiner` member is destroyed.
struct LeituraDoAudio::Ffmpeg {
    std::unique_ptr<Conteiner> conteiner;
    AVCodecContext* decodificador = nullptr;
    AVPacket* pacote = nullptr;
    AVFrame* quadro = nullptr;
    bool enviouFim = false;

    ~Ffmpeg() {
        av_frame_free(&quadro);
        av_packet_free(&pacote);
        avcodec_free_context(&decodificador);
    }
};

LeituraDoAudio::LeituraDoAudio(QByteArray audio) : audio_(std::move(audio)), f_(std::make_unique<Ffmpeg>()) {}

LeituraDoAudio::~LeituraDoAudio() = default;

std::unique_ptr<LeituraDoAudio> LeituraDoAudio::abrir(QByteArray audio) {
    std::unique_ptr<LeituraDoAudio> l(new LeituraDoAudio(std::move(audio)));

    // Primeira passada, só pelo contêiner (sem decodificar): onde a trilha termina.
    // Num MPEG-4 fragmentado o fim só se conhece depois de ver todos os fragmentos.
    std::int64_t fim = 0;
    {
        Conteiner c(l->audio_);
        if (!c.temAudio())
            naoAbre();
        AVStream* st = c.fluxo();
        const int taxa = st->codecpar->sample_rate;
        if (taxa <= 0)
            naoAbre();
        // Converts a stream timestamp into sample frames. Example: time base 1/1000 and a rate of
        // 48000 turn t=500 into 24000.
        auto emQuadros = [&](int64_t t) { return av_rescale_q(t, st->time_base, AVRational{1, taxa}); };
        AVPacket* pacote = av_packet_alloc();
        if (!pacote)
            naoAbre();
        std::int64_t fimDosPacotes = 0;
        // A negative packet duration counts as 0, and packets without pts or from other tracks are
        // ignored.
        while (av_read_frame(c.formato, pacote) >= 0) {
            if (pacote->stream_index == c.trilha && pacote->pts != AV_NOPTS_VALUE)
                fimDosPacotes = std::max(fimDosPacotes, emQuadros(pacote->pts + std::max<int64_t>(pacote->duration, 0)));
            av_packet_unref(pacote);
        }
        av_packet_free(&pacote);
        // O fim declarado pela trilha vale mais: o último pacote leva a duração cheia do quadro AAC.
        if (st->start_time != AV_NOPTS_VALUE && st->duration != AV_NOPTS_VALUE && st->duration > 0)
            fim = emQuadros(st->start_time + st->duration);
        else
            fim = fimDosPacotes;
    }

    // Segunda passada, a que decodifica.
    Ffmpeg& f = *l->f_;
    // A second container, because the first was read to its end; this one starts again from the
    // first byte.
    f.conteiner = std::make_unique<Conteiner>(l->audio_);
    if (!f.conteiner->temAudio())
        naoAbre();
    AVStream* st = f.conteiner->fluxo();
    f.decodificador = avcodec_alloc_context3(f.conteiner->codec);
    f.pacote = av_packet_alloc();
    f.quadro = av_frame_alloc();
    if (!f.decodificador || !f.pacote || !f.quadro)
        naoAbre();
    if (avcodec_parameters_to_context(f.decodificador, st->codecpar) < 0)
        naoAbre();
    // Gives decoded frames pts in the stream time base, which `decodificarMais` converts with that
    // base.
    f.decodificador->pkt_timebase = st->time_base;
    if (avcodec_open2(f.decodificador, f.conteiner->codec, nullptr) < 0)
        naoAbre();
    l->taxa_ = st->codecpar->sample_rate;
    l->canais_ = st->codecpar->ch_layout.nb_channels;
    if (l->taxa_ <= 0 || l->canais_ <= 0)
        naoAbre();
    // A negative end becomes 0, so `ler` returns nothing at all.
    l->comprimento_ = std::max<std::int64_t>(fim, 0);
    return l;
}

// Returns true as soon as at least one frame has been appended to `fila_`. It returns false once
// decoding is over, setting `acabou_`, and every later call returns false at once.
bool LeituraDoAudio::decodificarMais() {
    if (acabou_)
        return false;
    Ffmpeg& f = *f_;
    AVStream* st = f.conteiner->fluxo();
    for (;;) {
        const int r = avcodec_receive_frame(f.decodificador, f.quadro);
        if (r == 0) {
            const AVFrame* q = f.quadro;
            const int n = q->nb_samples;
            // Channels beyond the frame's own count stay 0 from the resize.
            const int canais = std::min(q->ch_layout.nb_channels, canais_);
            // Tempo do primeiro quadro deste bloco; sem tempo, segue o anterior.
            std::int64_t t = decodificados_;
            if (q->pts != AV_NOPTS_VALUE)
                t = av_rescale_q(q->pts, st->time_base, AVRational{1, taxa_});
            // Example: with n=1024, t=-100 skips the first 100 samples, while t=-1024 skips the
            // whole frame.
            const std::int64_t de = std::clamp<std::int64_t>(-t, 0, n);  // tempo negativo: atraso do codificador
            // Caps output at the declared length. Example: `comprimento_` 1000, 900 already
            // decoded, de 0 and n 1024 give ate 100.
            const std::int64_t ate = std::clamp<std::int64_t>(de + (comprimento_ - decodificados_), de, n);
            if (ate > de) {
                const std::size_t antes = fila_.size();
                fila_.resize(antes + static_cast<std::size_t>(ate - de) * static_cast<std::size_t>(canais_), 0.0f);
                float* destino = fila_.data() + antes;
                for (std::int64_t i = de; i < ate; ++i, destino += canais_)
                    for (int c = 0; c < canais; ++c)
                        destino[c] = amostra(q, c, static_cast<int>(i));
                decodificados_ += ate - de;
            }
            av_frame_unref(f.quadro);
            // A frame that was trimmed away entirely does not count, so the loop asks for the next
            // one.
            if (ate > de)
                return true;
            continue;
        }
        if (r == AVERROR_EOF) {
            acabou_ = true;
            return false;
        }
        if (r != AVERROR(EAGAIN)) {
            acabou_ = true;  // erro de decodificação: o que já saiu fica
            return false;
        }
        // O decodificador quer mais pacotes.
        if (f.enviouFim) {
            acabou_ = true;
            return false;
        }
        int e;
        // Packets from other tracks are discarded.
        while ((e = av_read_frame(f.conteiner->formato, f.pacote)) >= 0 && f.pacote->stream_index != f.conteiner->trilha)
            av_packet_unref(f.pacote);
        if (e < 0) {
            // The null packet starts draining, after which `avcodec_receive_frame` eventually
            // reports `AVERROR_EOF`. `enviouFim` keeps it from being sent twice.
            avcodec_send_packet(f.decodificador, nullptr);
            f.enviouFim = true;
            continue;
        }
        e = avcodec_send_packet(f.decodificador, f.pacote);
        av_packet_unref(f.pacote);
        // For `EAGAIN` and `AVERROR_INVALIDDATA`, the packet is dropped and decoding continues.
        if (e < 0 && e != AVERROR(EAGAIN) && e != AVERROR_INVALIDDATA) {
            acabou_ = true;
            return false;
        }
    }
}

// Returns up to `maximo` frames, each with `canais_` interleaved floats. It returns nothing once
// `posicao_` has reached `comprimento_`.
std::optional<LeituraDoAudio::Pedaco> LeituraDoAudio::ler(std::int64_t maximo) {
    const std::int64_t querer = std::min(maximo, comprimento_ - posicao_);
    if (querer <= 0)
        return std::nullopt;
    const auto porQuadro = static_cast<std::size_t>(canais_);
    // Counts only the whole frames not yet handed out.
    auto naFila = [&] { return static_cast<std::int64_t>((fila_.size() - inicioDaFila_) / porQuadro); };
    while (naFila() < querer && decodificarMais()) {
    }
    const std::int64_t n = std::min(querer, naFila());
    if (n <= 0) {
        // O arquivo acabou antes do fim declarado (ou não decodifica): nada mais a ler.
        comprimento_ = posicao_;
        return std::nullopt;
    }
    Pedaco p;
    p.quadros = n;
    const auto amostras = static_cast<std::size_t>(n) * porQuadro;
    p.amostras.assign(fila_.begin() + static_cast<std::ptrdiff_t>(inicioDaFila_),
                      fila_.begin() + static_cast<std::ptrdiff_t>(inicioDaFila_ + amostras));
    inicioDaFila_ += amostras;
    // Clears the queue when it is fully consumed. Otherwise it drops the consumed prefix once that
    // is more than half the vector, which bounds memory without erasing on every call.
    if (inicioDaFila_ == fila_.size()) {
        fila_.clear();
        inicioDaFila_ = 0;
    } else if (inicioDaFila_ > fila_.size() / 2) {
        fila_.erase(fila_.begin(), fila_.begin() + static_cast<std::ptrdiff_t>(inicioDaFila_));
        inicioDaFila_ = 0;
    }
    posicao_ += n;
    // Um arquivo mais curto que o declarado também termina aqui, sem ficar tocando para sempre.
    if (n < querer && acabou_)
        comprimento_ = posicao_;
    // Marks the chunk that reaches the end, including one shortened because decoding ran out.
    p.fim = posicao_ >= comprimento_;
    return p;
}

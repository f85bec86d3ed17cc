// O FFmpeg sob demanda: o app não liga as bibliotecas do FFmpeg na partida (elas trazem, pelo
// pacote do Debian, umas setenta dependências: librsvg, gnutls, x265, aom, …, uns 14 MB de
// memória e 85 ms de cada partida). Cada função que o codificador, o multiplexador, o
// reamostrador e o decodificador usam é definida aqui com a assinatura dos cabeçalhos; a
// primeira chamada abre as quatro bibliotecas (dlopen, pelo nome com a versão dos cabeçalhos)
// e cada função guarda o endereço da de verdade. Sem as bibliotecas, o processo para com a
// mensagem do dlopen: é uma instalação quebrada, como faltar uma biblioteca ligada.
//
// Uma função nova do FFmpeg no código aparece como símbolo indefinido na ligação: acrescente-a
// aqui, copiando a assinatura do cabeçalho.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// AV_STRINGIFY expands the version macro before quoting it, so the name holds the header's major
// number, not the macro's name. The adjacent literals then join into lib<name>.so.<major>.
#define TAVELO_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)

// Handles in the order abrir fills them (avutil, swresample, avcodec, avformat). They are null
// until the first simbolo call and are never closed.
std::array<void*, 4> bibliotecas{};

// RTLD_NOW resolves every symbol of each library at open time, so a broken install fails here, not
// at some later call. RTLD_LOCAL keeps their symbols out of global lookup, which is why simbolo
// queries each handle directly.
void abrir() {
    // Na ordem das dependências: a libavutil primeiro.
    const std::array<const char*, 4> nomes{TAVELO_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),
                                           TAVELO_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
                                           TAVELO_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
                                           TAVELO_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR)};
    for (std::size_t i = 0; i < nomes.size(); ++i) {
        bibliotecas[i] = dlopen(nomes[i], RTLD_NOW | RTLD_LOCAL);
        // The process aborts instead of throwing, so no caller ever sees a partly opened set.
        // Handles already opened are left as they are.
        if (!bibliotecas[i]) {
            std::fprintf(stderr, "Tavelo: não foi possível abrir o FFmpeg (%s)\n", dlerror());
            std::abort();
        }
    }
}

void* simbolo(const char* nome) {
    // call_once makes concurrent first calls from several threads wait for a single abrir.
    static std::once_flag aberto;
    std::call_once(aberto, abrir);
    // Handles are searched in order and the first match wins. dlsym on a handle also searches that
    // library's dependencies, so a libavutil function can be found through any of the four
    // handles.
    for (void* b : bibliotecas)
        if (void* s = dlsym(b, nome))
            return s;
    // Aborting here covers an installed library that is older than the headers and lacks a
    // function they declare.
    std::fprintf(stderr, "Tavelo: o FFmpeg instalado não tem %s\n", nome);
    std::abort();
}

} // namespace

extern "C" {

// Every wrapper follows this pattern. The function-local static is initialized on the first call
// only, and thread-safely by C++ rules, so simbolo runs once per function. decltype(&name) takes
// the pointer type from the header's declaration, so the address found by dlsym is called with
// exactly the header's parameters and return type.
AVAudioFifo *av_audio_fifo_alloc(enum AVSampleFormat sample_fmt, int channels, int nb_samples) {
    static const auto f = reinterpret_cast<decltype(&av_audio_fifo_alloc)>(simbolo("av_audio_fifo_alloc"));
    return f(sample_fmt, channels, nb_samples);
}

void av_audio_fifo_free(AVAudioFifo *af) {
    static const auto f = reinterpret_cast<decltype(&av_audio_fifo_free)>(simbolo("av_audio_fifo_free"));
    // Returning f(af) from a void function is legal because the call is itself a void expression;
    // every void wrapper below uses this form.
    return f(af);
}

// The result is the number of samples actually moved. Escritor treats any count below the one
// requested as a failure.
int av_audio_fifo_read(AVAudioFifo *af, void **data, int nb_samples) {
    static const auto f = reinterpret_cast<decltype(&av_audio_fifo_read)>(simbolo("av_audio_fifo_read"));
    return f(af, data, nb_samples);
}

int av_audio_fifo_size(AVAudioFifo *af) {
    static const auto f = reinterpret_cast<decltype(&av_audio_fifo_size)>(simbolo("av_audio_fifo_size"));
    return f(af);
}

// Like the read, this returns the count written. Escritor compares it with the block's quadro
// count.
int av_audio_fifo_write(AVAudioFifo *af, void **data, int nb_samples) {
    static const auto f = reinterpret_cast<decltype(&av_audio_fifo_write)>(simbolo("av_audio_fifo_write"));
    return f(af, data, nb_samples);
}

// A negative result means the destination layout was not filled; Escritor marks the recording
// failed.
int av_channel_layout_copy(AVChannelLayout *dst, const AVChannelLayout *src) {
    static const auto f = reinterpret_cast<decltype(&av_channel_layout_copy)>(simbolo("av_channel_layout_copy"));
    return f(dst, src);
}

void av_channel_layout_default(AVChannelLayout *ch_layout, int nb_channels) {
    static const auto f = reinterpret_cast<decltype(&av_channel_layout_default)>(simbolo("av_channel_layout_default"));
    return f(ch_layout, nb_channels);
}

void av_dict_free(AVDictionary **m) {
    static const auto f = reinterpret_cast<decltype(&av_dict_free)>(simbolo("av_dict_free"));
    return f(m);
}

// Escritor builds option dictionaries with this call and frees them after avcodec_open2 and
// avformat_write_header. Those calls leave any entries they did not consume in the dictionary, so
// the free is needed either way.
int av_dict_set(AVDictionary **pm, const char *key, const char *value, int flags) {
    static const auto f = reinterpret_cast<decltype(&av_dict_set)>(simbolo("av_dict_set"));
    return f(pm, key, value, flags);
}

// All six arguments are forwarded unchanged, including the decoder_ret out-parameter.
int av_find_best_stream(AVFormatContext *ic, enum AVMediaType type, int wanted_stream_nb, int related_stream, const AVCodec **decoder_ret, int flags) {
    static const auto f = reinterpret_cast<decltype(&av_find_best_stream)>(simbolo("av_find_best_stream"));
    return f(ic, type, wanted_stream_nb, related_stream, decoder_ret, flags);
}

AVFrame *av_frame_alloc(void) {
    static const auto f = reinterpret_cast<decltype(&av_frame_alloc)>(simbolo("av_frame_alloc"));
    return f();
}

// Takes the address of the pointer, so the caller's pointer is set to null; Codificacao's
// destructor relies on this for quadro.
void av_frame_free(AVFrame **frame) {
    static const auto f = reinterpret_cast<decltype(&av_frame_free)>(simbolo("av_frame_free"));
    return f(frame);
}

int av_frame_get_buffer(AVFrame *frame, int align) {
    static const auto f = reinterpret_cast<decltype(&av_frame_get_buffer)>(simbolo("av_frame_get_buffer"));
    return f(frame, align);
}

void av_frame_unref(AVFrame *frame) {
    static const auto f = reinterpret_cast<decltype(&av_frame_unref)>(simbolo("av_frame_unref"));
    return f(frame);
}

// av_free releases only the block. Escritor uses it for the output buffer when avio_alloc_context
// failed, because nothing else owns the buffer at that point.
void av_free(void *ptr) {
    static const auto f = reinterpret_cast<decltype(&av_free)>(simbolo("av_free"));
    return f(ptr);
}

// av_freep takes the address of a pointer (typed void*) and nulls it after freeing. Escritor uses
// it on saida->buffer so avio_context_free does not meet a dangling buffer.
void av_freep(void *ptr) {
    static const auto f = reinterpret_cast<decltype(&av_freep)>(simbolo("av_freep"));
    return f(ptr);
}

enum AVSampleFormat av_get_packed_sample_fmt(enum AVSampleFormat sample_fmt) {
    static const auto f = reinterpret_cast<decltype(&av_get_packed_sample_fmt)>(simbolo("av_get_packed_sample_fmt"));
    return f(sample_fmt);
}

// Escritor reads the level once and lowers it only if it is above AV_LOG_ERROR.
int av_log_get_level(void) {
    static const auto f = reinterpret_cast<decltype(&av_log_get_level)>(simbolo("av_log_get_level"));
    return f();
}

void av_log_set_level(int level) {
    static const auto f = reinterpret_cast<decltype(&av_log_set_level)>(simbolo("av_log_set_level"));
    return f(level);
}

// The output buffer comes from av_malloc because it is later released with av_freep; both go
// through the same library allocator.
void *av_malloc(size_t size) {
    static const auto f = reinterpret_cast<decltype(&av_malloc)>(simbolo("av_malloc"));
    return f(size);
}

AVPacket *av_packet_alloc(void) {
    static const auto f = reinterpret_cast<decltype(&av_packet_alloc)>(simbolo("av_packet_alloc"));
    return f();
}

void av_packet_free(AVPacket **pkt) {
    static const auto f = reinterpret_cast<decltype(&av_packet_free)>(simbolo("av_packet_free"));
    return f(pkt);
}

// The AVRational values are passed by value, just as the header declares them.
void av_packet_rescale_ts(AVPacket *pkt, AVRational tb_src, AVRational tb_dst) {
    static const auto f = reinterpret_cast<decltype(&av_packet_rescale_ts)>(simbolo("av_packet_rescale_ts"));
    return f(pkt, tb_src, tb_dst);
}

void av_packet_unref(AVPacket *pkt) {
    static const auto f = reinterpret_cast<decltype(&av_packet_unref)>(simbolo("av_packet_unref"));
    return f(pkt);
}

int av_read_frame(AVFormatContext *s, AVPacket *pkt) {
    static const auto f = reinterpret_cast<decltype(&av_read_frame)>(simbolo("av_read_frame"));
    return f(s, pkt);
}

// Same by-value AVRational forwarding as av_packet_rescale_ts; the 64-bit value is returned
// unchanged.
int64_t av_rescale_q(int64_t a, AVRational bq, AVRational cq) {
    static const auto f = reinterpret_cast<decltype(&av_rescale_q)>(simbolo("av_rescale_q"));
    return f(a, bq, cq);
}

int av_sample_fmt_is_planar(enum AVSampleFormat sample_fmt) {
    static const auto f = reinterpret_cast<decltype(&av_sample_fmt_is_planar)>(simbolo("av_sample_fmt_is_planar"));
    return f(sample_fmt);
}

// With a null packet and frag_custom, the mp4 muxer closes the current fragment. Escritor uses
// this to cut one fragment per second.
int av_write_frame(AVFormatContext *s, AVPacket *pkt) {
    static const auto f = reinterpret_cast<decltype(&av_write_frame)>(simbolo("av_write_frame"));
    return f(s, pkt);
}

// After this call, the bytes still in the output buffer reach pendente only through Escritor's
// following avio_flush.
int av_write_trailer(AVFormatContext *s) {
    static const auto f = reinterpret_cast<decltype(&av_write_trailer)>(simbolo("av_write_trailer"));
    return f(s);
}

AVCodecContext *avcodec_alloc_context3(const AVCodec *codec) {
    static const auto f = reinterpret_cast<decltype(&avcodec_alloc_context3)>(simbolo("avcodec_alloc_context3"));
    return f(codec);
}

// Returns null when the installed libavcodec has no encoder by that name; Escritor then throws.
const AVCodec *avcodec_find_encoder_by_name(const char *name) {
    static const auto f = reinterpret_cast<decltype(&avcodec_find_encoder_by_name)>(simbolo("avcodec_find_encoder_by_name"));
    return f(name);
}

void avcodec_free_context(AVCodecContext **avctx) {
    static const auto f = reinterpret_cast<decltype(&avcodec_free_context)>(simbolo("avcodec_free_context"));
    return f(avctx);
}

// On return, the options dictionary holds only the entries the encoder did not recognize.
int avcodec_open2(AVCodecContext *avctx, const AVCodec *codec, AVDictionary **options) {
    static const auto f = reinterpret_cast<decltype(&avcodec_open2)>(simbolo("avcodec_open2"));
    return f(avctx, codec, options);
}

int avcodec_parameters_from_context(AVCodecParameters *par, const AVCodecContext *codec) {
    static const auto f = reinterpret_cast<decltype(&avcodec_parameters_from_context)>(simbolo("avcodec_parameters_from_context"));
    return f(par, codec);
}

int avcodec_parameters_to_context(AVCodecContext *codec, const AVCodecParameters *par) {
    static const auto f = reinterpret_cast<decltype(&avcodec_parameters_to_context)>(simbolo("avcodec_parameters_to_context"));
    return f(codec, par);
}

int avcodec_receive_frame(AVCodecContext *avctx, AVFrame *frame) {
    static const auto f = reinterpret_cast<decltype(&avcodec_receive_frame)>(simbolo("avcodec_receive_frame"));
    return f(avctx, frame);
}

int avcodec_receive_packet(AVCodecContext *avctx, AVPacket *avpkt) {
    static const auto f = reinterpret_cast<decltype(&avcodec_receive_packet)>(simbolo("avcodec_receive_packet"));
    return f(avctx, avpkt);
}

// Escritor passes a null frame at the end to drain the encoder, then collects the remaining
// packets.
int avcodec_send_frame(AVCodecContext *avctx, const AVFrame *frame) {
    static const auto f = reinterpret_cast<decltype(&avcodec_send_frame)>(simbolo("avcodec_send_frame"));
    return f(avctx, frame);
}

int avcodec_send_packet(AVCodecContext *avctx, const AVPacket *avpkt) {
    static const auto f = reinterpret_cast<decltype(&avcodec_send_packet)>(simbolo("avcodec_send_packet"));
    return f(avctx, avpkt);
}

AVFormatContext *avformat_alloc_context(void) {
    static const auto f = reinterpret_cast<decltype(&avformat_alloc_context)>(simbolo("avformat_alloc_context"));
    return f();
}

// The mp4 muxer is chosen by format name, with no file name, because output goes to a custom
// AVIOContext.
int avformat_alloc_output_context2(AVFormatContext **ctx, const AVOutputFormat *oformat, const char *format_name, const char *filename) {
    static const auto f = reinterpret_cast<decltype(&avformat_alloc_output_context2)>(simbolo("avformat_alloc_output_context2"));
    return f(ctx, oformat, format_name, filename);
}

void avformat_close_input(AVFormatContext **s) {
    static const auto f = reinterpret_cast<decltype(&avformat_close_input)>(simbolo("avformat_close_input"));
    return f(s);
}

int avformat_find_stream_info(AVFormatContext *ic, AVDictionary **options) {
    static const auto f = reinterpret_cast<decltype(&avformat_find_stream_info)>(simbolo("avformat_find_stream_info"));
    return f(ic, options);
}

// Escritor sets pb to null before this call, so the context it owns is freed separately
// afterwards.
void avformat_free_context(AVFormatContext *s) {
    static const auto f = reinterpret_cast<decltype(&avformat_free_context)>(simbolo("avformat_free_context"));
    return f(s);
}

AVStream *avformat_new_stream(AVFormatContext *s, const AVCodec *c) {
    static const auto f = reinterpret_cast<decltype(&avformat_new_stream)>(simbolo("avformat_new_stream"));
    return f(s, c);
}

int avformat_open_input(AVFormatContext **ps, const char *url, const AVInputFormat *fmt, AVDictionary **options) {
    static const auto f = reinterpret_cast<decltype(&avformat_open_input)>(simbolo("avformat_open_input"));
    return f(ps, url, fmt, options);
}

int avformat_write_header(AVFormatContext *s, AVDictionary **options) {
    static const auto f = reinterpret_cast<decltype(&avformat_write_header)>(simbolo("avformat_write_header"));
    return f(s, options);
}

// The three callback pointers are forwarded unchanged; the library calls them later, from inside
// write calls and flushes.
AVIOContext *avio_alloc_context(unsigned char *buffer, int buffer_size, int write_flag, void *opaque, int (*read_packet)(void *opaque, uint8_t *buf, int buf_size), int (*write_packet)(void *opaque, uint8_t *buf, int buf_size), int64_t (*seek)(void *opaque, int64_t offset, int whence)) {
    static const auto f = reinterpret_cast<decltype(&avio_alloc_context)>(simbolo("avio_alloc_context"));
    return f(buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek);
}

void avio_context_free(AVIOContext **s) {
    static const auto f = reinterpret_cast<decltype(&avio_context_free)>(simbolo("avio_context_free"));
    return f(s);
}

// Pushes whatever is buffered through the write callback. In Escritor that callback appends to
// pendente, so the bytes can be handed on right after.
void avio_flush(AVIOContext *s) {
    static const auto f = reinterpret_cast<decltype(&avio_flush)>(simbolo("avio_flush"));
    return f(s);
}

// All nine parameters are forwarded in header order, including the log offset and log context.
int swr_alloc_set_opts2(struct SwrContext **ps, AVChannelLayout *out_ch_layout, enum AVSampleFormat out_sample_fmt, int out_sample_rate, AVChannelLayout *in_ch_layout, enum AVSampleFormat in_sample_fmt, int in_sample_rate, int log_offset, void *log_ctx) {
    static const auto f = reinterpret_cast<decltype(&swr_alloc_set_opts2)>(simbolo("swr_alloc_set_opts2"));
    return f(ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate, log_offset, log_ctx);
}

// Output and input counts are in samples per channel; the result is passed back unchanged.
int swr_convert(struct SwrContext *s, uint8_t **out, int out_count, const uint8_t **in , int in_count) {
    static const auto f = reinterpret_cast<decltype(&swr_convert)>(simbolo("swr_convert"));
    return f(s, out, out_count, in, in_count);
}

void swr_free(struct SwrContext **s) {
    static const auto f = reinterpret_cast<decltype(&swr_free)>(simbolo("swr_free"));
    return f(s);
}

int swr_init(struct SwrContext *s) {
    static const auto f = reinterpret_cast<decltype(&swr_init)>(simbolo("swr_init"));
    return f(s);
}
// Follows the same once-resolved pattern; the caller's buffer and size are forwarded untouched.
int av_strerror(int errnum, char *errbuf, size_t errbuf_size) {
    static const auto f = reinterpret_cast<decltype(&av_strerror)>(simbolo("av_strerror"));
    return f(errnum, errbuf, errbuf_size);
}

} // extern "C"

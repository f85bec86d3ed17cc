#include "gravacao/Escritor.h"

#include "guarda/FalhaDeGravacao.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cmath>

namespace {

constexpr int tamanhoDoBufferDeSaida = 1 << 16;

// O muxer escreve aqui; os bytes esperam em `pendente` até o próximo corte.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
int juntarAoPendente(void* opaco, const uint8_t* dados, int tamanho)
#else
int juntarAoPendente(void* opaco, uint8_t* dados, int tamanho)
#endif
{
    static_cast<QByteArray*>(opaco)->append(reinterpret_cast<const char*>(dados), tamanho);
    return tamanho;
}

[[noreturn]] void naoComecou() {
    throw FalhaDeGravacao(QStringLiteral("Não foi possível começar a gravação."));
}

} // namespace

struct Escritor::Codificacao {
    AVCodecContext* codificador = nullptr;
    AVFormatContext* conteiner = nullptr;
    AVStream* trilha = nullptr;
    AVIOContext* saida = nullptr;
    AVAudioFifo* fila = nullptr;
    AVFrame* quadro = nullptr;
    AVPacket* pacote = nullptr;
    QByteArray pendente;               // bytes do muxer ainda não entregues
    std::vector<std::vector<float>> planar; // rascunho: o bloco já quantizado
    std::int64_t enviadas = 0;         // amostras já mandadas ao codificador
    std::int64_t proximoCorte = taxa;  // tempo (amostras) em que o fragmento atual termina
    bool inicioEntregue = false;       // o segmento de inicialização já saiu
    bool finalizado = false;

    ~Codificacao() {
        av_packet_free(&pacote);
        av_frame_free(&quadro);
        if (fila)
            av_audio_fifo_free(fila);
        avcodec_free_context(&codificador);
        if (conteiner) {
            conteiner->pb = nullptr;
            avformat_free_context(conteiner);
        }
        if (saida)
            av_freep(&saida->buffer);
        avio_context_free(&saida);
    }
};

Escritor::Escritor(int canais) : canais_(canais) {}

Escritor::Escritor(int canais, Entrega entregar)
    : canais_(canais), entregar_(std::move(entregar)), c_(std::make_unique<Codificacao>()) {
    if (canais < 1 || canais > 8 || !entregar_)
        naoComecou();
    auto& c = *c_;
    static std::once_flag silenciar;
    std::call_once(silenciar, [] {
        if (av_log_get_level() > AV_LOG_ERROR)
            av_log_set_level(AV_LOG_ERROR); // sem estatísticas do codificador no stderr
    });

    const AVCodec* aac = avcodec_find_encoder_by_name("aac");
    if (!aac)
        naoComecou();
    c.codificador = avcodec_alloc_context3(aac);
    if (!c.codificador)
        naoComecou();
    c.codificador->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c.codificador->sample_rate = taxa;
    av_channel_layout_default(&c.codificador->ch_layout, canais);
    c.codificador->bit_rate = static_cast<int64_t>(canais) * bitsPorCanal;
    c.codificador->time_base = AVRational{1, taxa};
    c.codificador->flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // o mp4 leva a configuração no moov

    if (avformat_alloc_output_context2(&c.conteiner, nullptr, "mp4", nullptr) < 0 || !c.conteiner)
        naoComecou();
    // O algoritmo "fast" do AAC do FFmpeg: o mesmo AAC-LC na taxa pedida, uns cinco vezes mais
    // barato que o padrão ("twoloop"), e na voz a forma de onda sai tão fiel quanto ou mais.
    AVDictionary* doCodificador = nullptr;
    av_dict_set(&doCodificador, "aac_coder", "fast", 0);
    // Os dois canais são duas fontes (a pessoa e o computador), não uma imagem estéreo: o
    // estéreo conjunto (meio/lado, intensidade) não tem correlação a aproveitar, e a busca dele
    // custa um quarto do codificador. Cada canal vai por si, com a mesma fidelidade.
    av_dict_set(&doCodificador, "aac_ms", "0", 0);
    av_dict_set(&doCodificador, "aac_is", "0", 0);
    const int aberto = avcodec_open2(c.codificador, aac, &doCodificador);
    av_dict_free(&doCodificador);
    if (aberto < 0)
        naoComecou();
    c.trilha = avformat_new_stream(c.conteiner, nullptr);
    if (!c.trilha || avcodec_parameters_from_context(c.trilha->codecpar, c.codificador) < 0)
        naoComecou();
    c.trilha->time_base = AVRational{1, taxa};

    auto* buffer = static_cast<unsigned char*>(av_malloc(tamanhoDoBufferDeSaida));
    if (!buffer)
        naoComecou();
    c.saida = avio_alloc_context(buffer, tamanhoDoBufferDeSaida, 1, &c.pendente, nullptr,
                                 juntarAoPendente, nullptr);
    if (!c.saida) {
        av_free(buffer);
        naoComecou();
    }
    c.saida->seekable = 0;
    c.conteiner->pb = c.saida;

    // Fragmentos cortados por nós (um por segundo). Com delay_moov o moov espera
    // o primeiro corte e leva a edit list que pula o atraso inicial do AAC
    // (1 024 amostras): o tempo de apresentação 0 é a primeira amostra escrita.
    AVDictionary* opcoes = nullptr;
    av_dict_set(&opcoes, "movflags", "frag_custom+delay_moov+default_base_moof", 0);
    const int cabecalho = avformat_write_header(c.conteiner, &opcoes);
    av_dict_free(&opcoes);
    if (cabecalho < 0)
        naoComecou();

    c.fila = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, canais, c.codificador->frame_size * 4);
    c.quadro = av_frame_alloc();
    c.pacote = av_packet_alloc();
    if (!c.fila || !c.quadro || !c.pacote)
        naoComecou();
    c.planar.resize(static_cast<std::size_t>(canais));
}

Escritor::~Escritor() = default;

std::int16_t Escritor::paraInteiro16(float x) {
    if (std::isnan(x))
        return 0;
    if (x >= 1.0f)
        return 32767;
    return static_cast<std::int16_t>(static_cast<double>(std::max(x, -1.0f)) * 32767.0);
}

bool Escritor::falhouAgora() const {
    std::lock_guard trava(trava_);
    return falhouAgora_;
}

void Escritor::marcarFalha() {
    std::lock_guard trava(trava_);
    falhouAgora_ = true;
}

void Escritor::entregarPendente() {
    if (c_->pendente.isEmpty())
        return;
    QByteArray segmento;
    segmento.swap(c_->pendente);
    bool guardado = false;
    try {
        guardado = entregar_(segmento);
    } catch (...) {
        guardado = false;
    }
    if (!guardado)
        marcarFalha();
}

void Escritor::acrescentar(const std::vector<std::vector<float>>& canais) {
    if (canais.empty() || canais.front().empty())
        return;
    if (!c_ || c_->finalizado || falhouAgora())
        return;
    posicao_ += static_cast<std::int64_t>(canais.front().size());
    auto& c = *c_;
    if (canais.size() != static_cast<std::size_t>(canais_)) {
        marcarFalha();
        return;
    }

    // Quantiza em 16 bits e volta para float: o codificador recebe exatamente
    // os valores inteiros que um PCM de 16 bits levaria.
    const std::size_t quadros = canais.front().size();
    std::vector<void*> dados(canais.size());
    for (std::size_t k = 0; k < canais.size(); ++k) {
        auto& destino = c.planar[k];
        destino.resize(quadros);
        const auto& origem = canais[k];
        const std::size_t n = std::min(quadros, origem.size());
        for (std::size_t i = 0; i < n; ++i)
            destino[i] = static_cast<float>(paraInteiro16(origem[i])) / 32768.0f;
        std::fill(destino.begin() + static_cast<std::ptrdiff_t>(n), destino.end(), 0.0f);
        dados[k] = destino.data();
    }
    if (av_audio_fifo_write(c.fila, dados.data(), static_cast<int>(quadros)) < static_cast<int>(quadros)) {
        marcarFalha();
        return;
    }
    codificarDaFila(false);
}

// Manda à codificação os quadros completos da fila (e, no fim, o resto).
void Escritor::codificarDaFila(bool fim) {
    auto& c = *c_;
    const int tamanho = c.codificador->frame_size;
    while (!falhouAgora()) {
        const int disponiveis = av_audio_fifo_size(c.fila);
        if (disponiveis == 0 || (disponiveis < tamanho && !fim))
            return;
        const int n = std::min(disponiveis, tamanho);
        av_frame_unref(c.quadro);
        c.quadro->nb_samples = n;
        c.quadro->format = AV_SAMPLE_FMT_FLTP;
        c.quadro->sample_rate = taxa;
        if (av_channel_layout_copy(&c.quadro->ch_layout, &c.codificador->ch_layout) < 0
            || av_frame_get_buffer(c.quadro, 0) < 0
            || av_audio_fifo_read(c.fila, reinterpret_cast<void**>(c.quadro->data), n) < n) {
            marcarFalha();
            return;
        }
        c.quadro->pts = c.enviadas;
        c.enviadas += n;
        if (avcodec_send_frame(c.codificador, c.quadro) < 0) {
            marcarFalha();
            return;
        }
        receberPacotes();
    }
}

void Escritor::receberPacotes() {
    auto& c = *c_;
    for (;;) {
        const int e = avcodec_receive_packet(c.codificador, c.pacote);
        if (e == AVERROR(EAGAIN) || e == AVERROR_EOF)
            return;
        if (e < 0) {
            marcarFalha();
            return;
        }
        // Corta o fragmento ao atravessar cada segundo de áudio.
        const std::int64_t inicio = c.pacote->pts;
        if (inicio >= c.proximoCorte) {
            cortarFragmento();
            while (c.proximoCorte <= inicio)
                c.proximoCorte += taxa;
        }
        av_packet_rescale_ts(c.pacote, c.codificador->time_base, c.trilha->time_base);
        c.pacote->stream_index = c.trilha->index;
        const int escrito = av_write_frame(c.conteiner, c.pacote);
        av_packet_unref(c.pacote);
        if (escrito < 0) {
            marcarFalha();
            return;
        }
    }
}

// Com delay_moov o primeiro esvaziamento escreve só ftyp + moov: é o segmento
// de inicialização, entregue sozinho antes do primeiro fragmento.
void Escritor::entregarInicio() {
    auto& c = *c_;
    if (c.inicioEntregue)
        return;
    c.inicioEntregue = true;
    if (av_write_frame(c.conteiner, nullptr) < 0) {
        marcarFalha();
        return;
    }
    avio_flush(c.saida);
    entregarPendente();
}

// Fecha o fragmento em curso e entrega seus bytes.
void Escritor::cortarFragmento() {
    auto& c = *c_;
    entregarInicio();
    if (falhouAgora())
        return;
    if (av_write_frame(c.conteiner, nullptr) < 0) {
        marcarFalha();
        return;
    }
    avio_flush(c.saida);
    entregarPendente();
}

void Escritor::finalizar() {
    if (!c_ || c_->finalizado)
        return;
    auto& c = *c_;
    c.finalizado = true;
    if (falhouAgora())
        return;
    codificarDaFila(true);
    if (!falhouAgora()) {
        if (avcodec_send_frame(c.codificador, nullptr) < 0)
            marcarFalha();
        else
            receberPacotes();
    }
    if (falhouAgora())
        return;
    entregarInicio();
    if (falhouAgora())
        return;
    // O trailer fecha o último fragmento e acrescenta o índice (mfra).
    if (av_write_trailer(c.conteiner) < 0) {
        marcarFalha();
        return;
    }
    avio_flush(c.saida);
    entregarPendente();
}

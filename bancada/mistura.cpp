// Bancada da mistura: microfone e computador a 48 kHz estéreo, em blocos de
// 4 096 quadros, pelo Misturador e pelo Escritor até uma EscritaCifrada; depois
// o mesmo trabalho feito pelo comando ffmpeg sobre a mesma entrada.
//
//   bancada-mistura [minutos]    (padrão: 60)
//
// Imprime os segundos de CPU por hora de áudio de cada um, o pico de memória
// nosso (a um sexto e ao fim, para mostrar que não cresce com a gravação) e,
// na última linha, a razão de CPU nosso/ffmpeg.

#include "gravacao/Escritor.h"
#include "gravacao/Misturador.h"
#include "guarda/Cofre.h"
#include "guarda/EscritaCifrada.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <thread>

// Passed to posix_spawnp, so ffmpeg gets this process's environment, including the PATH that
// posix_spawnp searches to find the "ffmpeg" name.
extern char** environ;

namespace {

// These three values must match the ffmpeg arguments "-ar 48000 -ac 2", so that both sides read
// the same raw files the same way; a block of 4 096 frames at 48 kHz is about 85 ms.
constexpr int taxa = 48000;
constexpr int canais = 2;
constexpr std::size_t quadrosPorBloco = 4096;

double segundos(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// quem is RUSAGE_SELF or RUSAGE_CHILDREN, and the result is user time plus system time; for
// example, 2 s plus 250 000 µs of user time and 0.5 s of system time gives 2.75.
double cpu(int quem) {
    rusage u{};
    getrusage(quem, &u);
    return segundos(u.ru_utime) + segundos(u.ru_stime);
}

// ru_maxrss is a peak in KiB on Linux and never goes down, so the value taken at a sixth can only
// be less than or equal to the value at the end; equal values mean memory did not grow.
long picoDeMemoriaKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Entrada crua, float intercalado: um tom com um pouco de ruído e pausas,
// parecido com voz em volume de conversa.
bool gerar(const QString& caminho, double hz, std::int64_t quadros, unsigned semente) {
    QFile f(caminho);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    std::minstd_rand ruido(semente);
    std::uniform_real_distribution<float> uniforme(-0.02f, 0.02f);
    std::vector<float> bloco(quadrosPorBloco * canais);
    // The last block may be short: one minute is 2 880 000 frames, which is 703 full blocks plus
    // one block of 512 frames.
    for (std::int64_t inicio = 0; inicio < quadros; inicio += static_cast<std::int64_t>(quadrosPorBloco)) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(quadrosPorBloco, quadros - inicio));
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(inicio + static_cast<std::int64_t>(i)) / taxa;
            // t mod 4 below 3 gives amplitude 0.3, otherwise silence, so each 4 s cycle holds 3 s
            // of tone and 1 s of noise only.
            const double envelope = std::fmod(t, 4.0) < 3.0 ? 0.3 : 0.0; // 3 s de fala, 1 s de pausa
            const auto v = static_cast<float>(envelope * std::sin(2 * std::numbers::pi * hz * t));
            for (int c = 0; c < canais; ++c)
                bloco[i * canais + static_cast<std::size_t>(c)] = v + uniforme(ruido);
        }
        const auto bytes = static_cast<qint64>(n * canais * sizeof(float));
        if (f.write(reinterpret_cast<const char*>(bloco.data()), bytes) != bytes)
            return false;
    }
    return true;
}

// Lê o próximo bloco intercalado e o devolve não intercalado.
bool lerBloco(std::FILE* f, std::vector<float>& intercalado, BlocoDeAudio& bloco) {
    // Both files share the caller's interleaved buffer, so it is resized back to a full block
    // before each read.
    intercalado.resize(quadrosPorBloco * canais);
    // Counts whole frames of 8 bytes each, so a partial frame at the end of the file is dropped;
    // it returns 0 both at end of file and on a read error, and both end the stream.
    const std::size_t n = std::fread(intercalado.data(), sizeof(float) * canais, quadrosPorBloco, f);
    if (n == 0)
        return false;
    bloco.taxa = taxa;
    bloco.canais = canais;
    // Planar layout: channel c takes indices c*n through c*n+n-1. For n=4096, the right channel of
    // frame 10 goes to 4106.
    bloco.amostras.resize(n * canais);
    for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < canais; ++c)
            bloco.amostras[static_cast<std::size_t>(c) * n + i] = intercalado[i * canais + static_cast<std::size_t>(c)];
    return true;
}

// Returns ffmpeg's exit code, or -1 if the spawn failed or the child ended by a signal.
int rodarFfmpeg(const QString& microfone, const QString& computador, const QString& saida) {
    const QByteArray mic = microfone.toUtf8(), comp = computador.toUtf8(), out = saida.toUtf8();
    // The pointers come from mic, comp and out, which must stay alive until the spawn. The filter
    // mixes each input down to mono at 16 kHz and joins them as stereo, with the microphone on the
    // left and the computer on the right.
    std::vector<const char*> args{
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
        "-f", "f32le", "-ar", "48000", "-ac", "2", "-i", mic.constData(),
        "-f", "f32le", "-ar", "48000", "-ac", "2", "-i", comp.constData(),
        "-filter_complex",
        "[0:a]pan=mono|c0=0.5*c0+0.5*c1,aresample=16000[m];"
        "[1:a]pan=mono|c0=0.5*c0+0.5*c1,aresample=16000[c];"
        "[m][c]join=inputs=2:channel_layout=stereo[s]",
        "-map", "[s]", "-c:a", "aac", "-aac_coder", "fast", "-aac_ms", "0", "-aac_is", "0", "-b:a", "48k", "-ar", "16000", "-ac", "2",
        "-frag_duration", "1000000", "-movflags", "+empty_moov+default_base_moof",
        "-f", "mp4", out.constData(), nullptr};
    pid_t filho = 0;
    if (posix_spawnp(&filho, "ffmpeg", nullptr, nullptr, const_cast<char* const*>(args.data()), environ) != 0)
        return -1;
    int situacao = 0;
    // The child has to be reaped here before RUSAGE_CHILDREN includes its CPU time in the caller's
    // measurement.
    waitpid(filho, &situacao, 0);
    return WIFEXITED(situacao) ? WEXITSTATUS(situacao) : -1;
}

} // namespace

int main(int argc, char** argv) {
    const double minutos = argc > 1 ? std::atof(argv[1]) : 60.0;
    // The negated test also rejects NaN, and atof returns 0 for text that is not a number, so both
    // cases fall into the usage message.
    if (!(minutos > 0)) {
        std::fprintf(stderr, "uso: bancada-mistura [minutos]\n");
        return 2;
    }
    // The default of 60 minutes gives 60*60*48000 = 172 800 000 frames per source.
    const auto quadros = static_cast<std::int64_t>(minutos * 60 * taxa);
    const double horas = minutos / 60.0;

    QTemporaryDir pasta;
    if (!pasta.isValid()) {
        std::fprintf(stderr, "sem pasta temporária\n");
        return 1;
    }
    const QString microfone = pasta.filePath(QStringLiteral("microfone.f32"));
    const QString computador = pasta.filePath(QStringLiteral("computador.f32"));
    std::printf("entrada: %.1f min de 48 kHz estéreo por fonte, blocos de %zu quadros\n", minutos, quadrosPorBloco);
    std::fflush(stdout);
    if (!gerar(microfone, 440, quadros, 1) || !gerar(computador, 1000, quadros, 2)) {
        std::fprintf(stderr, "não consegui escrever a entrada em %s\n", qPrintable(pasta.path()));
        return 1;
    }

    // Nosso: Misturador → Escritor → EscritaCifrada.
    std::FILE* fm = std::fopen(microfone.toLocal8Bit().constData(), "rb");
    std::FILE* fc = std::fopen(computador.toLocal8Bit().constData(), "rb");
    if (!fm || !fc)
        return 1;
    // A 32-byte key from a fixed seed, so every run encrypts the same way.
    QByteArray chave(32, '\0');
    std::mt19937 sorteio(7);
    for (auto& b : chave)
        b = static_cast<char>(sorteio());
    EscritaCifrada escrita(pasta.filePath(QStringLiteral("nosso.audio")), QUuid::createUuid(), Cofre(chave));

    // RUSAGE_SELF adds up every thread, so any work done by the Misturador on its own threads is
    // counted too.
    const double cpuAntes = cpu(RUSAGE_SELF);
    const auto relogioAntes = std::chrono::steady_clock::now();
    long memoriaAUmSexto = 0;
    bool ouviu = false, falhou = false;
    std::int64_t segmentos = 0;
    {
        auto escritor = std::make_unique<Escritor>(2, [&](const QByteArray& segmento) {
            ++segmentos;
            return escrita.acrescentar(segmento);
        });
        Misturador misturador(std::move(escritor));
        std::vector<float> intercalado;
        BlocoDeAudio bm, bc;
        std::int64_t lidos = 0;
        // The loop goes on while either file still has data; a source that has ended is simply no
        // longer fed.
        for (;;) {
            const bool temMic = lerBloco(fm, intercalado, bm);
            const bool temComp = lerBloco(fc, intercalado, bc);
            if (!temMic && !temComp)
                break;
            if (temMic)
                misturador.receberMicrofone(std::move(bm));
            if (temComp)
                misturador.receberComputador(std::move(bc));
            // Gives the moved-from blocks a defined empty state before lerBloco fills them again.
            bm = {};
            bc = {};
            // Adds a full block even when the last read was short; the count only serves the
            // one-sixth threshold.
            lidos += static_cast<std::int64_t>(quadrosPorBloco);
            // A captura entrega em tempo real; aqui a fila não passa de alguns blocos.
            while (misturador.blocosNaFila() > 16)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            // Taken only once: with 60 minutes the threshold is 28 800 000 frames, which is about
            // block 7 032.
            if (memoriaAUmSexto == 0 && lidos >= quadros / 6)
                memoriaAUmSexto = picoDeMemoriaKiB();
        }
        ouviu = misturador.encerrar();
        // The scope ends here, which destroys the Escritor whose callback refers to escrita; this
        // has to happen before escrita.fechar().
        falhou = misturador.escritor().falhouAgora();
    }
    escrita.fechar();
    // Measured after fechar, so the cost of closing the encrypted file is included.
    const double nosso = cpu(RUSAGE_SELF) - cpuAntes;
    const double relogio = std::chrono::duration<double>(std::chrono::steady_clock::now() - relogioAntes).count();
    const long memoriaNoFim = picoDeMemoriaKiB();
    std::fclose(fm);
    std::fclose(fc);
    const qint64 tamanhoNosso = QFileInfo(pasta.filePath(QStringLiteral("nosso.audio"))).size();

    std::printf("nosso:  %.2f s de CPU por hora de áudio (%.2f s de relógio), %lld segmentos, %.1f MB cifrados%s%s\n",
                nosso / horas, relogio / horas, static_cast<long long>(segmentos), static_cast<double>(tamanhoNosso) / 1e6,
                ouviu ? "" : ", SEM SOM DO COMPUTADOR", falhou ? ", FALHOU" : "");
    std::printf("nosso:  pico de memória %.1f MB a um sexto da gravação, %.1f MB no fim\n",
                static_cast<double>(memoriaAUmSexto) / 1024, static_cast<double>(memoriaNoFim) / 1024);
    std::fflush(stdout);

    // O comando ffmpeg sobre a mesma entrada.
    const double filhosAntes = cpu(RUSAGE_CHILDREN);
    const int saida = rodarFfmpeg(microfone, computador, pasta.filePath(QStringLiteral("ffmpeg.m4a")));
    const double ffmpeg = cpu(RUSAGE_CHILDREN) - filhosAntes;
    if (saida != 0) {
        std::fprintf(stderr, "ffmpeg falhou (saída %d)\n", saida);
        return 1;
    }
    std::printf("ffmpeg: %.2f s de CPU por hora de áudio, %.1f MB\n", ffmpeg / horas,
                static_cast<double>(QFileInfo(pasta.filePath(QStringLiteral("ffmpeg.m4a"))).size()) / 1e6);
    // If ffmpeg used no measurable CPU, the division yields infinity.
    std::printf("razão de CPU nosso/ffmpeg: %.2f\n", nosso / ffmpeg);
    // Returns 1 when the writer failed, even though the figures were already printed.
    return falhou ? 1 : 0;
}

// Bancada da gravação de verdade: um minuto gravado pelas fontes reais (o microfone padrão
// e o monitor da saída padrão do servidor de som), o Misturador, o Escritor e a guarda
// selada, com tons tocados no microfone virtual e na saída do CI; depois, na mesma
// execução, o comando ffmpeg captando as mesmas duas fontes pulse (-f pulse duas vezes, no
// mesmo formato que pedimos ao servidor), juntando-as em dois canais e codificando do
// mesmo jeito (AAC 16 kHz, 48 kbit/s, MP4 fragmentado).
//
//   bancada-gravacao [segundos]    (padrão: 60; precisa do arranjo do CI: PULSE_SERVER,
//                                   tavelo_voz → tavelo_microfone e tavelo_saida)
//
// Imprime a fatia de CPU de um núcleo de cada um, o pico de memória e, na última linha, a
// razão nosso/ffmpeg (meta: no máximo 1,0).

#include "CapturaDoComputador.h"
#include "gravacao/CapturaDoMicrofone.h"
#include "gravacao/Gravador.h"
#include "guarda/Cofre.h"
#include "guarda/Guarda.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

extern char** environ;

namespace {

double segundos(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double cpuDoProcesso() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return segundos(u.ru_utime) + segundos(u.ru_stime);
}

QString pactl(const QStringList& argumentos) {
    QProcess p;
    p.start(QStringLiteral("pactl"), argumentos);
    p.waitForFinished(5000);
    return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

// Taxa e canais de uma fonte ("float32le 2ch 44100Hz" em pactl list short sources).
bool formatoDaFonte(const QString& nome, int& taxa, int& canais) {
    for (const QString& l : pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}).split(u'\n')) {
        const QStringList campos = l.split(u'\t');
        if (campos.size() < 4 || campos[1] != nome) continue;
        for (const QString& parte : campos[3].split(u' ')) {
            if (parte.endsWith(QStringLiteral("ch"))) canais = parte.chopped(2).toInt();
            if (parte.endsWith(QStringLiteral("Hz"))) taxa = parte.chopped(2).toInt();
        }
        return taxa > 0 && canais > 0;
    }
    return false;
}

// Um tom contínuo tocado num sink com pacat enquanto o objeto vive (o CPU dele não conta).
class Tom {
public:
    Tom(const QString& sink, double frequencia, int segundos) {
        arquivo_.setFileTemplate(QDir::temp().filePath(QStringLiteral("tavelo-tom-XXXXXX.raw")));
        arquivo_.open();
        const int taxa = 44100;
        std::vector<float> amostras(static_cast<std::size_t>(taxa) * static_cast<std::size_t>(segundos));
        for (std::size_t i = 0; i < amostras.size(); ++i)
            amostras[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * frequencia * static_cast<double>(i) / taxa));
        arquivo_.write(reinterpret_cast<const char*>(amostras.data()), static_cast<qint64>(amostras.size() * sizeof(float)));
        arquivo_.flush();
        processo_.setStandardInputFile(arquivo_.fileName());
        processo_.start(QStringLiteral("pacat"),
                        {QStringLiteral("--playback"), QStringLiteral("--device=") + sink, QStringLiteral("--raw"),
                         QStringLiteral("--format=float32le"), QStringLiteral("--rate=44100"), QStringLiteral("--channels=1")});
        processo_.waitForStarted();
    }
    ~Tom() {
        processo_.kill();
        processo_.waitForFinished();
    }

private:
    QTemporaryFile arquivo_;
    QProcess processo_;
};

struct Medida {
    double cpu = 0;        // segundos
    double parede = 0;     // segundos
    long picoKiB = 0;
    bool ok = false;
};

Medida gravarComOTavelo(const QString& pasta, int duracao) {
    Medida m;
    Gravador gravador(
        Guarda(pasta + QStringLiteral("/Gravacoes")), [] { return Cofre(QByteArray(32, '\x2a')); },
        []() -> std::shared_ptr<FonteDeAudio> { return std::make_shared<CapturaDoMicrofone>(); },
        []() -> std::shared_ptr<FonteDeAudio> { return std::make_shared<CapturaDoComputador>(); });
    gravador.autorizado = [] { return true; };
    const double cpu0 = cpuDoProcesso();
    QElapsedTimer parede;
    parede.start();
    QCoro::waitFor(gravador.gravar(QStringLiteral("Zoom")));
    QEventLoop laco;
    QTimer::singleShot(duracao * 1000, &laco, &QEventLoop::quit);
    laco.exec();
    gravador.parar();
    QCoro::waitFor(gravador.guardado());
    m.cpu = cpuDoProcesso() - cpu0;
    m.parede = static_cast<double>(parede.elapsed()) / 1000.0;
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    m.picoKiB = u.ru_maxrss;
    m.ok = !gravador.alerta() && gravador.gravacoes().size() == 1;
    if (gravador.alerta()) std::fprintf(stderr, "alerta: %s\n", qPrintable(gravador.textoDoAlerta()));
    return m;
}

Medida gravarComOFfmpeg(const QString& saida, int duracao) {
    Medida m;
    int taxaMic = 0, canaisMic = 0, taxaComp = 0, canaisComp = 0;
    if (!formatoDaFonte(QStringLiteral("tavelo_microfone"), taxaMic, canaisMic)
        || !formatoDaFonte(QStringLiteral("tavelo_saida.monitor"), taxaComp, canaisComp))
        return m;
    // O mesmo que pedimos ao servidor: o microfone no formato dele, o monitor em mono.
    const QByteArray tm = QByteArray::number(taxaMic), cm = QByteArray::number(canaisMic), tc = QByteArray::number(taxaComp);
    const QByteArray d = QByteArray::number(duracao), out = saida.toUtf8();
    const QByteArray filtro = "[0:a]" + QByteArray(canaisMic > 1 ? "pan=mono|c0=0.5*c0+0.5*c1," : "")
                              + "aresample=16000[m];[1:a]aresample=16000[c];[m][c]join=inputs=2:channel_layout=stereo[s]";
    std::vector<const char*> args{
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
        "-f", "pulse", "-sample_rate", tm.constData(), "-channels", cm.constData(), "-i", "tavelo_microfone",
        "-f", "pulse", "-sample_rate", tc.constData(), "-channels", "1", "-i", "tavelo_saida.monitor",
        "-filter_complex", filtro.constData(),
        "-map", "[s]", "-c:a", "aac", "-b:a", "48k", "-ar", "16000", "-ac", "2", "-t", d.constData(),
        "-frag_duration", "1000000", "-movflags", "+empty_moov+default_base_moof",
        "-f", "mp4", out.constData(), nullptr};
    QElapsedTimer parede;
    parede.start();
    pid_t filho = 0;
    if (posix_spawnp(&filho, "ffmpeg", nullptr, nullptr, const_cast<char* const*>(args.data()), environ) != 0) return m;
    int situacao = 0;
    rusage u{};
    wait4(filho, &situacao, 0, &u);
    m.parede = static_cast<double>(parede.elapsed()) / 1000.0;
    m.cpu = segundos(u.ru_utime) + segundos(u.ru_stime);
    m.picoKiB = u.ru_maxrss;
    m.ok = WIFEXITED(situacao) && WEXITSTATUS(situacao) == 0;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int duracao = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    const QString info = pactl({QStringLiteral("info")});
    if (info.isEmpty()) {
        std::printf("sem servidor de som: suba o do CI (.ci/servicos/) e exporte PULSE_SERVER\n");
        return 1;
    }
    const char* servidor = info.contains(QStringLiteral("PipeWire")) ? "PipeWire" : "PulseAudio";
    QTemporaryDir pasta;
    Tom voz(QStringLiteral("tavelo_voz"), 440, 2 * duracao + 30);
    Tom reuniao(QStringLiteral("tavelo_saida"), 1000, 2 * duracao + 30);
    QEventLoop espera;
    QTimer::singleShot(500, &espera, &QEventLoop::quit);
    espera.exec();

    const Medida nosso = gravarComOTavelo(pasta.path(), duracao);
    if (!nosso.ok) {
        std::fprintf(stderr, "a gravação do Tavelo falhou\n");
        return 1;
    }
    // Fatia de um núcleo por segundo gravado (o início e o fim de cada lado entram na conta).
    const double fatiaNossa = nosso.cpu / duracao * 100.0;
    std::printf("servidor de som: %s; %d s de gravação de cada lado\n", servidor, duracao);
    std::printf("Tavelo (fontes, misturador, escritor, guarda selada): %.2f s de CPU (%.1f s de relógio) = %.2f %% de um núcleo, "
                "pico de memória do processo %.1f MB\n",
                nosso.cpu, nosso.parede, fatiaNossa, static_cast<double>(nosso.picoKiB) / 1024.0);
    std::fflush(stdout);

    const Medida ffmpeg = gravarComOFfmpeg(pasta.filePath(QStringLiteral("ffmpeg.m4a")), duracao);
    if (!ffmpeg.ok) {
        std::fprintf(stderr, "ffmpeg falhou (precisa de -f pulse)\n");
        return 1;
    }
    const double fatiaFfmpeg = ffmpeg.cpu / duracao * 100.0;
    std::printf("ffmpeg (-f pulse duas vezes, AAC 48 kbit/s, MP4 fragmentado): %.2f s de CPU (%.1f s de relógio) = %.2f %% de um núcleo, "
                "pico de memória %.1f MB\n",
                ffmpeg.cpu, ffmpeg.parede, fatiaFfmpeg, static_cast<double>(ffmpeg.picoKiB) / 1024.0);
    std::printf("razão de CPU nosso/ffmpeg: %.2f (meta: no máximo 1,0)\n", fatiaNossa / fatiaFfmpeg);
    return 0;
}

// Bancada da gravação de verdade: as fontes reais (o microfone padrão e o monitor da saída
// padrão do servidor de som), o Misturador, o Escritor e a guarda selada, com tons tocados no
// microfone virtual e na saída do CI, contra duas referências na mesma execução, em rodadas
// alternadas (Tavelo, ffmpeg, parec; de novo…), e a mediana das razões por rodada:
// - o ffmpeg mais barato que faz o mesmo trabalho: as duas fontes com -f pulse no formato que
//   pedimos, pedaços de 100 ms como os nossos (-fragment_size), uma thread em tudo (-threads 1
//   -filter_threads 1 -filter_complex_threads 1), dois canais a 16 kHz, AAC 48 kbit/s, MP4
//   fragmentado por segundo (sem cifrar);
// - um `parec` sem nada por fonte captada, nos mesmos formato e pedaços: o piso que qualquer
//   cliente do servidor paga.
//
//   bancada-gravacao [segundos por rodada, 20] [rodadas, 3]
//       (precisa do arranjo do CI: PULSE_SERVER, tavelo_voz → tavelo_microfone e tavelo_saida)
//
// A CPU de cada lado é a do regime (depois de 2 s de aquecimento, pela própria medida do
// processo: getrusage no nosso, schedstat das threads nas referências); a memória das
// referências é o pico que o wait4 dá pelo bancada-lancador (um processo pequeno, para que o
// pico de quem o lança não entre na conta), a nossa é a RSS do processo no fim de cada rodada.

#include "gravacao/CapturaDoComputador.h"
#include "gravacao/CapturaDoMicrofone.h"
#include "gravacao/Gravador.h"
#include "guarda/Cofre.h"
#include "guarda/Guarda.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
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

constexpr int aquecimento = 2;  // segundos antes de cada janela de medida
constexpr int msPorPedaco = 100;  // o que as nossas fontes pedem ao servidor

void esperar(int ms) {
    QEventLoop laco;
    QTimer::singleShot(ms, &laco, &QEventLoop::quit);
    laco.exec();
}

// CPU (s) das threads vivas de um processo, em ns (schedstat).
double cpuDasThreads(pid_t pid) {
    double total = 0;
    const QString raiz = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& t : QDir(raiz).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(raiz + u'/' + t + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            total += f.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return total;
}

long rssDoProcessoKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith("VmRSS:"))
            return l.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

struct Medida {
    double fatia = 0;    // % de um núcleo no regime
    long memoriaKiB = 0;
    bool ok = false;
};

Medida gravarComOTavelo(const QString& pasta, int duracao) {
    Medida m;
    Gravador gravador(
        Guarda(pasta), [] { return Cofre(QByteArray(32, '\x2a')); },
        []() -> std::shared_ptr<FonteDeAudio> { return std::make_shared<CapturaDoMicrofone>(); },
        []() -> std::shared_ptr<FonteDeAudio> { return std::make_shared<CapturaDoComputador>(); });
    gravador.autorizado = [] { return true; };
    QCoro::waitFor(gravador.gravar(QStringLiteral("Zoom")));
    esperar(aquecimento * 1000);
    const double cpu0 = cpuDoProcesso();
    QElapsedTimer parede;
    parede.start();
    esperar(duracao * 1000);
    m.fatia = (cpuDoProcesso() - cpu0) / (static_cast<double>(parede.nsecsElapsed()) / 1e9) * 100.0;
    m.memoriaKiB = rssDoProcessoKiB();
    gravador.parar();
    QCoro::waitFor(gravador.guardado());
    m.ok = !gravador.alerta() && gravador.gravacoes().size() == 1;
    if (gravador.alerta()) std::fprintf(stderr, "alerta: %s\n", qPrintable(gravador.textoDoAlerta()));
    return m;
}

// Um comando sob o bancada-lancador, com a saída padrão em /dev/null.
struct Lancado {
    pid_t lancador = 0;
    QString resultado;
};

Lancado lancar(const QString& pastaDeTrabalho, const std::vector<QByteArray>& comando) {
    Lancado l;
    static int conta = 0;
    l.resultado = pastaDeTrabalho + QStringLiteral("/lancado-%1.txt").arg(++conta);
    const QByteArray programa = (QCoreApplication::applicationDirPath() + QStringLiteral("/bancada-lancador")).toUtf8();
    const QByteArray arquivo = l.resultado.toUtf8();
    std::vector<const char*> args{programa.constData(), arquivo.constData()};
    for (const QByteArray& a : comando) args.push_back(a.constData());
    args.push_back(nullptr);
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&l.lancador, programa.constData(), &acoes, nullptr, const_cast<char* const*>(args.data()), environ) != 0)
        l.lancador = 0;
    posix_spawn_file_actions_destroy(&acoes);
    return l;
}

// O filho que o lançador criou (o comando de fato).
pid_t filhoDe(pid_t lancador) {
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(lancador));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return static_cast<pid_t>(f.readAll().trimmed().split(' ').value(0).toInt());
}

// Encerra com SIGINT (o ffmpeg fecha o arquivo) e lê o que o wait4 do lançador disse.
bool encerrar(const Lancado& l, double& cpuTotal, long& picoKiB) {
    if (l.lancador <= 0) return false;
    kill(l.lancador, SIGINT);
    int situacao = 0;
    QElapsedTimer prazo;
    prazo.start();
    while (waitpid(l.lancador, &situacao, WNOHANG) == 0) {
        if (prazo.elapsed() > 10000) {
            kill(l.lancador, SIGKILL);
            waitpid(l.lancador, &situacao, 0);
            break;
        }
        esperar(20);
    }
    QFile f(l.resultado);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QList<QByteArray> campos = f.readAll().trimmed().split(' ');
    if (campos.size() < 3) return false;
    cpuTotal = campos[0].toDouble();
    picoKiB = campos[1].toLong();
    return true;
}

// Mede comandos que rodam juntos (as duas fontes do parec) ou um só (o ffmpeg): a CPU do
// regime somada, o pico de memória somado pelo wait4.
Medida medirReferencia(const QString& pasta, const std::vector<std::vector<QByteArray>>& comandos, int duracao) {
    Medida m;
    std::vector<Lancado> lancados;
    for (const auto& c : comandos) lancados.push_back(lancar(pasta, c));
    esperar(aquecimento * 1000);
    std::vector<pid_t> filhos;
    for (const Lancado& l : lancados) filhos.push_back(l.lancador > 0 ? filhoDe(l.lancador) : 0);
    double cpu0 = 0;
    for (pid_t f : filhos) cpu0 += f > 0 ? cpuDasThreads(f) : 0;
    QElapsedTimer parede;
    parede.start();
    esperar(duracao * 1000);
    double cpu1 = 0;
    bool vivos = true;
    for (pid_t f : filhos) {
        vivos = vivos && f > 0 && QFile::exists(QStringLiteral("/proc/%1").arg(f));
        cpu1 += f > 0 ? cpuDasThreads(f) : 0;
    }
    m.fatia = (cpu1 - cpu0) / (static_cast<double>(parede.nsecsElapsed()) / 1e9) * 100.0;
    m.ok = vivos;
    for (const Lancado& l : lancados) {
        double total = 0;
        long pico = 0;
        m.ok = encerrar(l, total, pico) && m.ok;
        m.memoriaKiB += pico;
    }
    return m;
}

struct Formatos {
    int taxaMic = 0, canaisMic = 0, taxaComp = 0, canaisComp = 0;
};

std::vector<QByteArray> comandoDoFfmpeg(const Formatos& f, int duracao, const QString& saida) {
    // Pedaços de 100 ms no formato do ffmpeg (s16), como os nossos, e uma thread em tudo.
    const QByteArray fragMic = QByteArray::number(f.taxaMic * f.canaisMic * 2 * msPorPedaco / 1000);
    const QByteArray fragComp = QByteArray::number(f.taxaComp * 2 * msPorPedaco / 1000);
    const QByteArray filtro = "[0:a]" + QByteArray(f.canaisMic > 1 ? "pan=mono|c0=0.5*c0+0.5*c1," : "")
                              + "aresample=16000[m];[1:a]aresample=16000[c];[m][c]join=inputs=2:channel_layout=stereo[s]";
    return {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
            "-filter_threads", "1", "-filter_complex_threads", "1",
            "-f", "pulse", "-sample_rate", QByteArray::number(f.taxaMic), "-channels", QByteArray::number(f.canaisMic),
            "-fragment_size", fragMic, "-i", "tavelo_microfone",
            "-f", "pulse", "-sample_rate", QByteArray::number(f.taxaComp), "-channels", "1",
            "-fragment_size", fragComp, "-i", "tavelo_saida.monitor",
            "-filter_complex", filtro, "-map", "[s]", "-threads", "1",
            "-c:a", "aac", "-aac_coder", "fast", "-aac_ms", "0", "-aac_is", "0", "-b:a", "48k", "-ar", "16000", "-ac", "2", "-t", QByteArray::number(duracao + aquecimento + 30),
            "-frag_duration", "1000000", "-movflags", "+empty_moov+default_base_moof",
            "-f", "mp4", saida.toUtf8()};
}

std::vector<std::vector<QByteArray>> comandosDoParec(const Formatos& f) {
    const QByteArray latencia = "--latency-msec=" + QByteArray::number(msPorPedaco);
    return {{"parec", "--raw", "--format=float32le", "--rate=" + QByteArray::number(f.taxaMic),
             "--channels=" + QByteArray::number(f.canaisMic), latencia, "--device=tavelo_microfone"},
            {"parec", "--raw", "--format=float32le", "--rate=" + QByteArray::number(f.taxaComp), "--channels=1", latencia,
             "--device=tavelo_saida.monitor"}};
}

double mediana(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int duracao = argc > 1 ? std::max(5, std::atoi(argv[1])) : 20;
    const int rodadas = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const QString info = pactl({QStringLiteral("info")});
    if (info.isEmpty()) {
        std::printf("sem servidor de som: suba o do CI (.ci/servicos/) e exporte PULSE_SERVER\n");
        return 1;
    }
    Formatos f;
    if (!formatoDaFonte(QStringLiteral("tavelo_microfone"), f.taxaMic, f.canaisMic)
        || !formatoDaFonte(QStringLiteral("tavelo_saida.monitor"), f.taxaComp, f.canaisComp)) {
        std::printf("sem as fontes tavelo_microfone e tavelo_saida.monitor (o arranjo do CI)\n");
        return 1;
    }
    const char* servidor = info.contains(QStringLiteral("PipeWire")) ? "PipeWire" : "PulseAudio";
    QTemporaryDir pasta;
    const int total = rodadas * 3 * (duracao + aquecimento + 3) + 30;
    Tom voz(QStringLiteral("tavelo_voz"), 440, total);
    Tom reuniao(QStringLiteral("tavelo_saida"), 1000, total);
    esperar(500);
    std::printf("servidor de som: %s; %d rodadas de %d s por lado (Tavelo, ffmpeg, parec), %d s de aquecimento "
                "antes de cada medida\n",
                servidor, rodadas, duracao, aquecimento);
    std::fflush(stdout);

    std::vector<double> nossas, ffmpegs, parecs, razoesFfmpeg, razoesParec;
    long memoriaNossa = 0, memoriaFfmpeg = 0, memoriaParec = 0;
    for (int r = 1; r <= rodadas; ++r) {
        const Medida nosso = gravarComOTavelo(pasta.filePath(QStringLiteral("Gravacoes-%1").arg(r)), duracao);
        const Medida ffmpeg = medirReferencia(
            pasta.path(), {comandoDoFfmpeg(f, duracao, pasta.filePath(QStringLiteral("ffmpeg-%1.m4a").arg(r)))}, duracao);
        const Medida parec = medirReferencia(pasta.path(), comandosDoParec(f), duracao);
        if (!nosso.ok || !ffmpeg.ok || !parec.ok) {
            std::fprintf(stderr, "rodada %d falhou (Tavelo %s, ffmpeg %s, parec %s)\n", r, nosso.ok ? "ok" : "falhou",
                         ffmpeg.ok ? "ok" : "falhou", parec.ok ? "ok" : "falhou");
            return 1;
        }
        nossas.push_back(nosso.fatia);
        ffmpegs.push_back(ffmpeg.fatia);
        parecs.push_back(parec.fatia);
        razoesFfmpeg.push_back(nosso.fatia / ffmpeg.fatia);
        razoesParec.push_back(nosso.fatia / parec.fatia);
        memoriaNossa = std::max(memoriaNossa, nosso.memoriaKiB);
        memoriaFfmpeg = std::max(memoriaFfmpeg, ffmpeg.memoriaKiB);
        memoriaParec = std::max(memoriaParec, parec.memoriaKiB);
        std::printf("rodada %d: Tavelo %.3f %%, ffmpeg %.3f %%, 2 parec %.3f %% de um núcleo; razões %.2f e %.2f; "
                    "memória: Tavelo (o processo da bancada) %.1f MB, ffmpeg %.1f MB, 2 parec %.1f MB\n",
                    r, nosso.fatia, ffmpeg.fatia, parec.fatia, razoesFfmpeg.back(), razoesParec.back(),
                    static_cast<double>(nosso.memoriaKiB) / 1024.0, static_cast<double>(ffmpeg.memoriaKiB) / 1024.0,
                    static_cast<double>(parec.memoriaKiB) / 1024.0);
        std::fflush(stdout);
    }
    const double rf = mediana(razoesFfmpeg), rp = mediana(razoesParec);
    std::printf("medianas: Tavelo %.3f %%, ffmpeg mais barato %.3f %%, 2 parec %.3f %% de um núcleo; picos de memória: "
                "ffmpeg %.1f MB, 2 parec %.1f MB (wait4), Tavelo %.1f MB (RSS do processo da bancada)\n",
                mediana(nossas), mediana(ffmpegs), mediana(parecs), static_cast<double>(memoriaFfmpeg) / 1024.0,
                static_cast<double>(memoriaParec) / 1024.0, static_cast<double>(memoriaNossa) / 1024.0);
    std::printf("meta gravando/ffmpeg: %.3f %% (referência %.3f %%, razão %.2f) %s\n", mediana(nossas),
                mediana(ffmpegs), rf, rf <= 0.5 ? "ok" : "falha");
    std::printf("meta gravando/parec: %.3f %% (referência %.3f %%, razão %.2f) %s\n", mediana(nossas), mediana(parecs),
                rp, rp <= 1.5 ? "ok" : "falha");
    return 0;
}

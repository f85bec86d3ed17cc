// Bancada da sonda do microfone: custo de uma appsDeReuniao() com 20 fluxos de gravação
// (uma consulta ao retrato, sem ida ao servidor), o tempo entre um app de reunião falso
// começar a gravar e o aviso do observador (com o retrato já em dia), e a fatia de CPU de
// um processo ocioso com o observador ligado e a sonda a cada 500 ms (meta: abaixo de
// 0,05 % de um núcleo). Rode com cada servidor de som (PulseAudio e o pulse do PipeWire).
// A vigília alterna janelas só com o relógio e com a sonda (A B A B…) no mesmo processo; o
// custo próprio é a mediana das diferenças por rodada, impressa com o erro padrão dela
// (precisa ficar abaixo de 0,01 % para a medida valer; sem corte: negativa sai negativa).
// Precisa de um servidor de som (PULSE_SERVER);
// uso: bancada-sonda [segundos por janela, 10] [rodadas, 30].

#include "MicrofoneEmUso.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <memory>
#include <vector>

namespace {

// CPU (s) de cada thread do processo, pelo nome, de /proc/self/task.
std::vector<std::pair<QString, double>> cpuPorThread() {
    std::vector<std::pair<QString, double>> r;
    const long tique = sysconf(_SC_CLK_TCK);
    for (const QString& t : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(t));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QString linha = QString::fromLatin1(stat.readAll());
        const qsizetype a = linha.indexOf(u'('), b = linha.lastIndexOf(u')');
        const QStringList campos = linha.mid(b + 2).split(u' ');
        if (campos.size() < 13) continue;
        r.emplace_back(linha.mid(a + 1, b - a - 1), (campos[11].toDouble() + campos[12].toDouble()) / static_cast<double>(tique));
    }
    return r;
}

double cpuDoProcesso() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::unique_ptr<QProcess> gravador(const QString& propriedades) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert(QStringLiteral("PULSE_PROP_OVERRIDE"), propriedades);
    p->setProcessEnvironment(ambiente);
    p->setStandardOutputFile(QProcess::nullDevice());
    p->start(QStringLiteral("parec"), {QStringLiteral("--raw"), QStringLiteral("--latency-msec=100")});
    p->waitForStarted();
    return p;
}

void esperar(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int segundos = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const int rodadas = argc > 2 ? std::max(2, atoi(argv[2])) : 30;
    QProcess info;
    info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    if (!info.waitForFinished(5000) || info.exitCode() != 0) {
        std::printf("sem servidor de som: suba-o com .ci/servicos/10-pulseaudio.sh e exporte PULSE_SERVER\n");
        return 1;
    }
    std::printf("servidor de som: %s\n", info.readAllStandardOutput().contains("PipeWire") ? "PipeWire" : "PulseAudio");

    // 1. Custo de uma sonda com 20 fluxos de gravação (2 de apps de reunião).
    {
        std::vector<std::unique_ptr<QProcess>> fluxos;
        fluxos.push_back(gravador(QStringLiteral("application.process.binary=zoom")));
        fluxos.push_back(gravador(QStringLiteral("application.process.binary=chrome")));
        for (int i = 0; i < 18; ++i) fluxos.push_back(gravador(QStringLiteral("application.process.binary=gravador%1").arg(i)));
        MicrofoneEmUso::appsDeReuniao();  // abre a conexão do retrato
        esperar(1500);
        constexpr int vezes = 500;
        std::vector<double> tempos;
        QStringList apps;
        const double cpu0 = cpuDoProcesso();
        for (int i = 0; i < vezes; ++i) {
            QElapsedTimer t;
            t.start();
            apps = MicrofoneEmUso::appsDeReuniao();
            tempos.push_back(static_cast<double>(t.nsecsElapsed()) / 1000.0);
        }
        const double cpu = (cpuDoProcesso() - cpu0) / vezes * 1e6;
        std::sort(tempos.begin(), tempos.end());
        std::printf("appsDeReuniao() com 20 fluxos: mediana %.0f µs, p95 %.0f µs, CPU deste processo %.0f µs por chamada -> %s\n",
                    tempos[tempos.size() / 2], tempos[tempos.size() * 95 / 100], cpu, qPrintable(apps.join(u", ")));
        std::fflush(stdout);
        for (auto& p : fluxos) {
            p->kill();
            p->waitForFinished();
        }
    }
    esperar(500);

    // 2. Tempo do início de um app de reunião falso até o aviso do observador.
    {
        MicrofoneEmUso::Observador observador;
        QElapsedTimer relogio;
        bool avisou = false;
        observador.ligar([&] { avisou = true; });
        std::vector<double> atrasos;
        for (int i = 0; i < 5; ++i) {
            esperar(300);
            avisou = false;
            relogio.start();
            auto zoom = gravador(QStringLiteral("application.process.binary=zoom"));
            while (!avisou && relogio.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (avisou) atrasos.push_back(static_cast<double>(relogio.nsecsElapsed()) / 1e6);
            zoom->kill();
            zoom->waitForFinished();
        }
        observador.desligar();
        std::sort(atrasos.begin(), atrasos.end());
        if (atrasos.empty()) {
            std::printf("observador: nenhum aviso\n");
        } else {
            std::printf("início do app falso -> aviso do observador: mediana %.1f ms (%zu de 5; inclui iniciar o parec)\n",
                        atrasos[atrasos.size() / 2], atrasos.size());
        }
    }

    // 3. Vigília: observador ligado e a sonda a cada 500 ms, o processo ocioso no mais, em
    // janelas alternadas com só o relógio de 500 ms (o da vigia, que existe de qualquer jeito),
    // para separar o custo próprio da sonda e do observador do custo de acordar o processo.
    auto vigiar = [&](bool comSonda, int& sondas, int& avisos) {
        MicrofoneEmUso::Observador observador;
        if (comSonda) observador.ligar([&] { ++avisos; });
        QTimer relogio;
        relogio.setTimerType(Qt::PreciseTimer);
        QObject::connect(&relogio, &QTimer::timeout, [&] {
            if (comSonda) MicrofoneEmUso::appsDeReuniao();
            ++sondas;
        });
        relogio.start(500);
        QTimer::singleShot(segundos * 1000, &app, &QCoreApplication::quit);
        const double cpu0 = cpuDoProcesso();
        QElapsedTimer parede;
        parede.start();
        app.exec();
        const double cpu = cpuDoProcesso() - cpu0;
        observador.desligar();
        return cpu / (static_cast<double>(parede.nsecsElapsed()) / 1e9) * 100.0;
    };
    int batidas = 0, sondas = 0, avisos = 0, nada = 0;
    MicrofoneEmUso::appsDeReuniao();  // a conexão do retrato já aberta, como no app
    esperar(500);
    std::vector<double> bases, vigilias, diferencas;
    const auto threads0 = cpuPorThread();
    for (int r = 0; r < rodadas; ++r) {
        // A ordem troca a cada rodada: nenhum lado fica sempre logo depois do outro.
        double base = 0, fatia = 0;
        if (r % 2 == 0) {
            base = vigiar(false, batidas, nada);
            fatia = vigiar(true, sondas, avisos);
        } else {
            fatia = vigiar(true, sondas, avisos);
            base = vigiar(false, batidas, nada);
        }
        bases.push_back(base);
        vigilias.push_back(fatia);
        diferencas.push_back(fatia - base);
    }
    QStringList porThread;
    for (const auto& [nome, s] : cpuPorThread()) {
        double antes = 0;
        for (const auto& [nome0, s0] : threads0)
            if (nome0 == nome) antes = s0;
        if (s - antes > 0) porThread << QStringLiteral("%1 %2 s").arg(nome).arg(s - antes, 0, 'f', 3);
    }
    const auto mediana = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    double media = 0;
    for (double d : diferencas) media += d;
    media /= static_cast<double>(diferencas.size());
    double variancia = 0;
    for (double d : diferencas) variancia += (d - media) * (d - media);
    variancia /= static_cast<double>(diferencas.size() - 1);
    const double erro = std::sqrt(variancia / static_cast<double>(diferencas.size()));
    const double base = mediana(bases), fatia = mediana(vigilias), propria = mediana(diferencas);
    std::printf("só o relógio de 500 ms, %d janelas de %d s (%d batidas): mediana %.4f %% de um núcleo "
                "(de %.4f a %.4f)\n",
                rodadas, segundos, batidas, base, *std::min_element(bases.begin(), bases.end()),
                *std::max_element(bases.begin(), bases.end()));
    std::printf("vigília, %d janelas de %d s (%d sondas, %d avisos): mediana %.4f %% de um núcleo (de %.4f a %.4f); "
                "por thread, somadas: %s\n",
                rodadas, segundos, sondas, avisos, fatia, *std::min_element(vigilias.begin(), vigilias.end()),
                *std::max_element(vigilias.begin(), vigilias.end()),
                qPrintable(porThread.isEmpty() ? QStringLiteral("nenhuma") : porThread.join(u", ")));
    std::printf("custo próprio da sonda e do observador: mediana das diferenças por rodada %.4f %%, média %.4f %% "
                "± %.4f %% (erro padrão; %s)\n",
                propria, media, erro,
                erro < 0.01 ? "resolve 0,01 %" : "NÃO resolve 0,01 %: aumente as rodadas ou as janelas");
    std::printf("meta sonda: %.4f %% (referência %.4f %%, razão %.2f) %s\n", propria, base,
                base > 0 ? fatia / base : 0.0, propria < 0.05 && erro < 0.01 ? "ok" : "falha");
    return 0;
}

// Bancada da sonda do microfone: custo de uma appsDeReuniao() com 20 fluxos de gravação,
// fatia de CPU de um processo ocioso com o observador ligado e a sonda a cada 500 ms,
// e o tempo entre um app de reunião falso começar a gravar e o aviso do observador.
// Precisa de um servidor de som (PULSE_SERVER); uso: bancada-sonda [segundos da vigília, 60].

#include "MicrofoneEmUso.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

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
    const int segundos = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    QProcess info;
    info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    if (!info.waitForFinished(5000) || info.exitCode() != 0) {
        std::printf("sem servidor de som: suba-o com .ci/servicos/10-pulseaudio.sh e exporte PULSE_SERVER\n");
        return 1;
    }

    // 1. Custo de uma sonda com 20 fluxos de gravação (2 de apps de reunião).
    {
        std::vector<std::unique_ptr<QProcess>> fluxos;
        fluxos.push_back(gravador(QStringLiteral("application.process.binary=zoom")));
        fluxos.push_back(gravador(QStringLiteral("application.process.binary=chrome")));
        for (int i = 0; i < 18; ++i) fluxos.push_back(gravador(QStringLiteral("application.process.binary=gravador%1").arg(i)));
        esperar(1500);
        MicrofoneEmUso::appsDeReuniao();  // conexão já aberta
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

    // 3. Vigília: observador ligado e a sonda a cada 500 ms, o processo ocioso no mais.
    {
        MicrofoneEmUso::Observador observador;
        int avisos = 0;
        int sondas = 0;
        observador.ligar([&] { ++avisos; });
        QTimer sonda;
        sonda.setTimerType(Qt::PreciseTimer);
        QObject::connect(&sonda, &QTimer::timeout, [&] {
            MicrofoneEmUso::appsDeReuniao();
            ++sondas;
        });
        sonda.start(500);
        QTimer::singleShot(segundos * 1000, &app, &QCoreApplication::quit);
        const double cpu0 = cpuDoProcesso();
        QElapsedTimer parede;
        parede.start();
        app.exec();
        const double cpu = cpuDoProcesso() - cpu0;
        const double fatia = cpu / (static_cast<double>(parede.elapsed()) / 1000.0) * 100.0;
        std::printf("vigília de %d s (%d sondas, %d avisos): %.3f s de CPU = %.3f %% de um núcleo (meta < 0,1 %%; pares 0,12 a 0,27 %%: razão %.2f a %.2f)\n",
                    segundos, sondas, avisos, cpu, fatia, fatia / 0.12, fatia / 0.27);
        observador.desligar();
    }
    return 0;
}

#pragma once

// Ajudas dos testes de integração com o servidor de som (o PulseAudio do CI,
// .ci/servicos/10-pulseaudio.sh, ou o servidor pulse do PipeWire, .ci/servicos/30-pipewire.sh):
// pactl, tons tocados com pacat, gravadores falsos com parec, estimativa da frequência
// recebida, e o servidor reiniciado ou parado (SIGSTOP).

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryFile>
#include <QTest>

#include "gravacao/BlocoDeAudio.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

namespace servidor_de_som {

struct Resultado {
    int codigo = -1;
    QString saida;
};

inline Resultado rodar(const QString& programa, const QStringList& argumentos) {
    QProcess p;
    p.start(programa, argumentos);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput())};
}

inline Resultado pactl(const QStringList& argumentos) { return rodar(QStringLiteral("pactl"), argumentos); }

// Há um servidor de som que responde? Sem ele os testes de integração pulam.
inline bool disponivel() { return pactl({QStringLiteral("info")}).codigo == 0; }

// Os testes que trocam os padrões do servidor rodam um de cada vez (o CTest roda em paralelo).
// A trava vale até o fim do processo; fica na pasta temporária da execução do CI, se houver.
inline void travarServidor() {
    static int fd = -1;
    if (fd >= 0) return;
    const QString pasta = qEnvironmentVariableIsSet("TAVELO_TESTE_TEMP") ? qEnvironmentVariable("TAVELO_TESTE_TEMP")
                                                                         : QDir::tempPath();
    const QByteArray caminho = QDir(pasta).filePath(QStringLiteral("tavelo-servidor-de-som.trava")).toLocal8Bit();
    fd = ::open(caminho.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) ::flock(fd, LOCK_EX);
}

#define PULAR_SEM_SERVIDOR_DE_SOM()                                                                   \
    do {                                                                                              \
        if (!servidor_de_som::disponivel())                                                           \
            QSKIP("Sem servidor de som (PulseAudio/PipeWire): suba-o com .ci/servicos/10-pulseaudio.sh " \
                  "e exporte PULSE_SERVER.");                                                          \
        servidor_de_som::travarServidor();                                                            \
    } while (false)

// "PulseAudio" ou "PipeWire", pelo nome que o servidor dá.
inline QString nomeDoServidor() {
    return pactl({QStringLiteral("info")}).saida.contains(QStringLiteral("PipeWire")) ? QStringLiteral("PipeWire")
                                                                                        : QStringLiteral("PulseAudio");
}

inline QString padrao(const char* campo) {  // "Default Sink" / "Default Source"
    const QStringList linhas = pactl({QStringLiteral("info")}).saida.split(u'\n');
    const QString prefixo = QString::fromLatin1(campo) + QStringLiteral(": ");
    for (const QString& l : linhas)
        if (l.startsWith(prefixo)) return l.mid(prefixo.size()).trimmed();
    return {};
}

// Carrega um módulo e devolve o índice (-1 se falhou).
inline int carregar(const QStringList& argumentos) {
    const Resultado r = pactl(QStringList{QStringLiteral("load-module")} + argumentos);
    bool ok = false;
    const int indice = r.saida.trimmed().toInt(&ok);
    return r.codigo == 0 && ok ? indice : -1;
}

inline void descarregar(int indice) {
    if (indice >= 0) pactl({QStringLiteral("unload-module"), QString::number(indice)});
}

// Índices dos módulos com esse nome.
inline QList<int> modulos(const QString& nome) {
    QList<int> indices;
    for (const QString& l : pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")}).saida.split(u'\n')) {
        const QStringList campos = l.split(u'\t');
        if (campos.size() >= 2 && campos[1] == nome) indices << campos[0].toInt();
    }
    return indices;
}

inline bool existe(const char* tipo, const QString& nome) {  // tipo: "sinks" ou "sources"
    for (const QString& l : pactl({QStringLiteral("list"), QStringLiteral("short"), QString::fromLatin1(tipo)}).saida.split(u'\n')) {
        const QStringList campos = l.split(u'\t');
        if (campos.size() >= 2 && campos[1] == nome) return true;
    }
    return false;
}

// Taxa e canais de um sink ou fonte, como o servidor os lista ("float32le 2ch 44100Hz").
struct Formato {
    int canais = 0;
    double taxa = 0;
};
inline Formato formatoDe(const char* tipo, const QString& nome) {
    for (const QString& l : pactl({QStringLiteral("list"), QStringLiteral("short"), QString::fromLatin1(tipo)}).saida.split(u'\n')) {
        const QStringList campos = l.split(u'\t');
        if (campos.size() < 4 || campos[1] != nome) continue;
        Formato f;
        for (const QString& parte : campos[3].split(u' ')) {
            if (parte.endsWith(QStringLiteral("ch"))) f.canais = parte.chopped(2).toInt();
            if (parte.endsWith(QStringLiteral("Hz"))) f.taxa = parte.chopped(2).toDouble();
        }
        return f;
    }
    return {};
}

// Espera até o servidor responder de novo (depois de reiniciado ou continuado).
inline bool esperarServidor(int ms = 10000) {
    return QTest::qWaitFor([] { return pactl({QStringLiteral("info")}).codigo == 0; }, ms);
}

// Reinicia o servidor de som do CI (TAVELO_SOM_REINICIAR), com o arranjo de sempre de volta.
inline bool podeReiniciar() { return qEnvironmentVariableIsSet("TAVELO_SOM_REINICIAR"); }
inline bool reiniciar() {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("bash"), {qEnvironmentVariable("TAVELO_SOM_REINICIAR")});
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && esperarServidor();
}

// Para o servidor (SIGSTOP) enquanto o objeto vive: o soquete segue aberto e nada responde,
// como num servidor travado. Continua (SIGCONT) ao sumir, mesmo se o teste falhar.
class ServidorParado {
public:
    static bool possivel() { return pidDoServidor() > 0; }
    ServidorParado() : pid_(pidDoServidor()) {
        if (pid_ > 0) ::kill(pid_, SIGSTOP);
    }
    ~ServidorParado() { continuar(); }
    void continuar() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        pid_ = -1;
    }

private:
    static pid_t pidDoServidor() {
        QFile arquivo(qEnvironmentVariable("TAVELO_SOM_PID_ARQUIVO"));
        if (!arquivo.open(QIODevice::ReadOnly)) return -1;
        bool ok = false;
        const int pid = arquivo.readAll().trimmed().toInt(&ok);
        return ok ? pid : -1;
    }
    pid_t pid_;
};

// Devolve o servidor ao arranjo do CI: tavelo_saida (saída padrão), tavelo_voz e
// tavelo_microfone (microfone padrão, o monitor de tavelo_voz remapeado).
inline void restaurar() {
    if (nomeDoServidor() == QStringLiteral("PipeWire") && modulos(QStringLiteral("module-always-sink")).isEmpty())
        carregar({QStringLiteral("module-always-sink")});
    if (!existe("sinks", QStringLiteral("tavelo_saida")))
        carregar({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=tavelo_saida"), QStringLiteral("rate=44100"),
                  QStringLiteral("sink_properties=device.description=Saida_do_Tavelo")});
    if (!existe("sinks", QStringLiteral("tavelo_voz")))
        carregar({QStringLiteral("module-null-sink"), QStringLiteral("sink_name=tavelo_voz"), QStringLiteral("rate=44100"),
                  QStringLiteral("sink_properties=device.description=Voz_do_Tavelo")});
    if (!existe("sources", QStringLiteral("tavelo_microfone")))
        carregar({QStringLiteral("module-remap-source"), QStringLiteral("source_name=tavelo_microfone"),
                  QStringLiteral("master=tavelo_voz.monitor"),
                  QStringLiteral("source_properties=device.description=Microfone_do_Tavelo")});
    // O WirePlumber (no PipeWire) leva um instante para ver os nós novos e aplicar os padrões.
    (void)QTest::qWaitFor(
        [] {
            pactl({QStringLiteral("set-default-sink"), QStringLiteral("tavelo_saida")});
            pactl({QStringLiteral("set-default-source"), QStringLiteral("tavelo_microfone")});
            return padrao("Default Sink") == QStringLiteral("tavelo_saida")
                   && padrao("Default Source") == QStringLiteral("tavelo_microfone");
        },
        3000);
}

// Troca um padrão ("set-default-sink"/"set-default-source") e espera o servidor aplicá-lo.
inline bool trocarPadrao(const char* comando, const QString& nome) {
    const char* campo = QByteArray(comando) == "set-default-sink" ? "Default Sink" : "Default Source";
    return QTest::qWaitFor(
        [&] {
            pactl({QString::fromLatin1(comando), nome});
            return padrao(campo) == nome;
        },
        3000);
}

// Um tom senoidal contínuo tocado num sink com pacat (mono, 44,1 kHz, 60 s) enquanto o objeto vive.
class Tom {
public:
    Tom(const QString& sink, double frequencia, double amplitude = 0.5) {
        arquivo_.setFileTemplate(QDir::temp().filePath(QStringLiteral("tavelo-tom-XXXXXX.raw")));
        arquivo_.open();
        const int taxa = 44100;  // a dos sinks de teste: o servidor não troca a taxa deles
        std::vector<float> amostras(static_cast<std::size_t>(taxa) * 60);
        for (std::size_t i = 0; i < amostras.size(); ++i)
            amostras[i] = static_cast<float>(amplitude * std::sin(2 * M_PI * frequencia * static_cast<double>(i) / taxa));
        arquivo_.write(reinterpret_cast<const char*>(amostras.data()), static_cast<qint64>(amostras.size() * sizeof(float)));
        arquivo_.flush();
        processo_.setStandardInputFile(arquivo_.fileName());
        processo_.start(QStringLiteral("pacat"),
                        {QStringLiteral("--playback"), QStringLiteral("--device=") + sink, QStringLiteral("--raw"),
                         QStringLiteral("--format=float32le"), QStringLiteral("--rate=44100"), QStringLiteral("--channels=1"),
                         QStringLiteral("--latency-msec=50")});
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

// Um app de reunião falso: um parec gravando (de uma fonte, ou da padrão) com as propriedades dadas.
class GravadorFalso {
public:
    explicit GravadorFalso(const QString& propriedades, const QString& fonte = {}) {
        QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
        ambiente.insert(QStringLiteral("PULSE_PROP_OVERRIDE"), propriedades);
        processo_.setProcessEnvironment(ambiente);
        processo_.setStandardOutputFile(QProcess::nullDevice());
        QStringList argumentos{QStringLiteral("--raw"), QStringLiteral("--latency-msec=100")};
        if (!fonte.isEmpty()) argumentos << QStringLiteral("--device=") + fonte;
        processo_.start(QStringLiteral("parec"), argumentos);
        processo_.waitForStarted();
    }
    ~GravadorFalso() {
        processo_.kill();
        processo_.waitForFinished();
    }
    qint64 pid() const { return processo_.processId(); }

private:
    QProcess processo_;
};

// Junta o primeiro canal do que uma fonte entrega (de qualquer thread).
class Coletor {
public:
    void receber(const BlocoDeAudio& bloco) {
        std::lock_guard trava(mutex_);
        taxa_ = bloco.taxa;
        canais_ = bloco.canais;
        blocos_++;
        maiorBloco_ = std::max(maiorBloco_, bloco.quadros());
        const float* c = bloco.canal(0);
        amostras_.insert(amostras_.end(), c, c + bloco.quadros());
    }
    void limpar() {
        std::lock_guard trava(mutex_);
        amostras_.clear();
    }
    double segundos() {
        std::lock_guard trava(mutex_);
        return taxa_ > 0 ? static_cast<double>(amostras_.size()) / taxa_ : 0;
    }
    double taxa() {
        std::lock_guard trava(mutex_);
        return taxa_;
    }
    int canais() {
        std::lock_guard trava(mutex_);
        return canais_;
    }
    long blocos() {
        std::lock_guard trava(mutex_);
        return blocos_;
    }
    std::size_t maiorBloco() {
        std::lock_guard trava(mutex_);
        return maiorBloco_;
    }
    // Frequência dominante do último meio segundo, pelos cruzamentos de zero (0 se silêncio).
    double frequencia() {
        std::lock_guard trava(mutex_);
        const std::size_t n = static_cast<std::size_t>(taxa_ / 2);
        if (taxa_ <= 0 || amostras_.size() < n) return 0;
        const float* a = amostras_.data() + (amostras_.size() - n);
        float pico = 0;
        for (std::size_t i = 0; i < n; ++i) pico = std::max(pico, std::abs(a[i]));
        if (pico < 0.01f) return 0;
        std::size_t cruzamentos = 0;
        for (std::size_t i = 1; i < n; ++i)
            if ((a[i - 1] < 0) != (a[i] < 0)) ++cruzamentos;
        return static_cast<double>(cruzamentos) / 2.0 / 0.5;
    }
    // Espera até o último meio segundo ser um tom perto de `hz`.
    bool esperarTom(double hz, int ms = 5000) {
        return QTest::qWaitFor([&] { return std::abs(frequencia() - hz) < hz * 0.03; }, ms);
    }

private:
    std::mutex mutex_;
    std::vector<float> amostras_;
    double taxa_ = 0;
    int canais_ = 0;
    long blocos_ = 0;
    std::size_t maiorBloco_ = 0;
};

}  // namespace servidor_de_som

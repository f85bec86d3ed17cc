/*
 * Routes termination signals into the main thread. The handler only writes the signal number to a
 * non-blocking pipe, and a socket notifier on the read end drains it, emits recebido and then
 * exits. The pipe is process-wide, and the destructor puts back the default actions and closes it.
 */
#include "EncerramentoPorSinal.h"

#include "Falha.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// -1 means not prepared; the constructor checks this to refuse a second instance.
int pipeDoSinal[2] = {-1, -1};
constexpr std::array sinais{SIGTERM, SIGINT, SIGHUP};

void aoReceber(int sinal) {
    // write can change errno; it is restored so the interrupted code sees its own value.
    const int errnoAntes = errno;
    const unsigned char byte = static_cast<unsigned char>(sinal);
    // Pipe cheio: já há um encerramento pendente, nada se perde.
    [[maybe_unused]] const auto n = ::write(pipeDoSinal[1], &byte, 1);
    errno = errnoAntes;
}

} // namespace

EncerramentoPorSinal::EncerramentoPorSinal(QObject* pai) : QObject(pai) {
    if (pipeDoSinal[0] >= 0)
        throw FalhaDoSistema(QStringLiteral("O encerramento por sinal já foi preparado."));
    // Non-blocking: the handler never stalls on a full pipe, and the read loop stops once the pipe
    // is empty.
    if (::pipe2(pipeDoSinal, O_CLOEXEC | O_NONBLOCK) != 0)
        throw FalhaDoSistema(QStringLiteral("Não foi possível preparar o encerramento do Tavelo."));
    leitura_ = new QSocketNotifier(pipeDoSinal[0], QSocketNotifier::Read, this);
    connect(leitura_, &QSocketNotifier::activated, this, [this] { ler(); });

    struct sigaction acao {};
    acao.sa_handler = aoReceber;
    sigemptyset(&acao.sa_mask);
    // Interrupted system calls resume instead of failing with EINTR.
    acao.sa_flags = SA_RESTART;
    for (const int sinal : sinais)
        ::sigaction(sinal, &acao, nullptr);
}

EncerramentoPorSinal::~EncerramentoPorSinal() {
    // Depois daqui, um sinal volta a encerrar o processo na hora.
    struct sigaction padrao {};
    padrao.sa_handler = SIG_DFL;
    sigemptyset(&padrao.sa_mask);
    for (const int sinal : sinais)
        ::sigaction(sinal, &padrao, nullptr);
    ::close(pipeDoSinal[0]);
    ::close(pipeDoSinal[1]);
    pipeDoSinal[0] = pipeDoSinal[1] = -1;
}

void EncerramentoPorSinal::ler() {
    unsigned char byte = 0;
    int ultimo = 0;
    // Several queued signals collapse into one exit that reports the last one.
    while (::read(pipeDoSinal[0], &byte, 1) == 1)
        ultimo = byte;
    // A wake-up with no bytes read does nothing.
    if (ultimo == 0)
        return;
    emit recebido(ultimo);
    if (sair)
        sair();
    else
        QCoreApplication::quit();
}

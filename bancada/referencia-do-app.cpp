// Referência da bancada do app (bancada/app): o piso de um app Qt de bandeja que confere o
// microfone a cada 500 ms. Um QApplication ligado à tela e ao barramento de sessão, sem janela,
// com um relógio de 500 ms que não faz nada. Fica no ar até receber SIGTERM.

#include <QApplication>
#include <QDBusConnection>
#include <QTimer>

#include <csignal>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QDBusConnection::sessionBus().isConnected();
    QTimer relogio;
    relogio.setInterval(500);
    relogio.setTimerType(Qt::PreciseTimer);
    relogio.callOnTimeout([] {});
    relogio.start();
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    return app.exec();
}

#include "Partida.h"

#include "InstanciaDoLinux.h"
#include "Montagem.h"

#include <QCoreApplication>
#include <QTextStream>

namespace Partida {

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tavelo"));

    InstanciaDoLinux instancia;
    if (instancia.outraEmExecucao())
        return 0;

    const auto& endereco = Montagem::endereco();
    if (const auto* falha = std::get_if<FalhaDeEndereco>(&endereco)) {
        // Até a janela de endereço inválido existir, a falha vai para o terminal.
        QTextStream(stderr) << QStringLiteral("O Tavelo não pode abrir: ") << falha->mensagem() << '\n';
        return 1;
    }
    return app.exec();
}

} // namespace Partida

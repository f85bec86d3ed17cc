#include "Partida.h"

#include "Delegado.h"
#include "EncerramentoPorSinal.h"

#include "EnderecoInvalidoApp.h"
#include "IdentidadeDoApp.h"
#include "InstanciaDoLinux.h"
#include "InterfaceDoTavelo.h"
#include "Montagem.h"
#include "RegistroDoMac.h"
#include "SaidaDoApp.h"
#include "SessaoDoDesktop.h"
#include "TaveloApp.h"

#include "telas/Telas.h"

#include <QApplication>
#include <QQuickWindow>
#include <QTextStream>

namespace Partida {

bool desenhoEmSoftware(const QProcessEnvironment& ambiente) {
    return ambiente.value(QStringLiteral("QT_QUICK_BACKEND")).isEmpty() &&
           ambiente.value(QStringLiteral("QSG_RHI_BACKEND")).isEmpty();
}

void prepararODesenho(const QProcessEnvironment& ambiente) {
    // As telas são retângulos, texto e imagens, sem efeitos: o software as desenha igual e
    // poupa o contexto OpenGL, as threads e a memória do driver (no Mesa sem GPU, o llvmpipe
    // com a libLLVM) durante as horas em que o app fica na bandeja.
    if (desenhoEmSoftware(ambiente))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavelo"));
    IdentidadeDoApp::aplicar(app);
    // A janela fechada não encerra: o app vive na bandeja.
    QApplication::setQuitOnLastWindowClosed(false);

    InstanciaDoLinux instancia;
    if (instancia.outraEmExecucao())
        return 0;

    // O fim da sessão manda SIGTERM: sair pelo laço guarda o que está em andamento.
    EncerramentoPorSinal encerramento;
    prepararODesenho();
    Telas::iniciar();
    const auto& endereco = Montagem::endereco();
    if (const auto* falha = std::get_if<FalhaDeEndereco>(&endereco)) {
        // Nada mais é montado: nem conta, nem gravador, nem chaveiro. A mensagem também
        // vai para o registro; fechar a janela encerra com status 1.
        QTextStream(stderr) << QStringLiteral("O Tavelo não pode abrir: ") << falha->mensagem() << '\n';
        EnderecoInvalidoApp janela(falha->mensagem());
        janela.mostrar();
        app.exec();
        return 1;
    }

    const QStringList argumentos = QCoreApplication::arguments();
    TaveloApp tavelo(PlataformaDoTavelo::doSistema(std::get<QUrl>(endereco), argumentos));
    InterfaceDoTavelo interface(tavelo);
    // Os sinais e o fim da sessão saem pelo mesmo caminho do "Fechar o app".
    encerramento.sair = [&tavelo] { tavelo.sair(); };
    SessaoDoDesktop sessao;
    sessao.ligar(tavelo.saida());
    QObject::connect(&instancia, &InstanciaDoLinux::trazerParaFrente, &tavelo,
                     [&tavelo] { tavelo.delegado().reabrir(); });
    interface.mostrar();
    tavelo.delegado().partiu(RegistroDoMac::partidaDeLogin(argumentos));
    return app.exec();
}

} // namespace Partida

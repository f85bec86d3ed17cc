// Capturas das telas: desenha cada componente e os cartões de aviso nas
// aparências clara e escura e grava um PNG por cena e aparência.
//
//   capturas-das-telas <pasta>
//
// Precisa de uma tela (Xvfb serve: xvfb-run -a capturas-das-telas /tmp/capturas).

#include "telas/Aparencia.h"
#include "telas/Telas.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTextStream>
#include <QThread>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tavelo_TelasPlugin)

namespace {

const QStringList cenas{
    QStringLiteral("componentes"), QStringLiteral("controles"),       QStringLiteral("painel"),
    QStringLiteral("avisos"),      QStringLiteral("janela-com-menu"), QStringLiteral("janela-de-entrada"),
    QStringLiteral("orbita"),      QStringLiteral("pagina"),
};

// Deixa o laço rodar até a janela estar exposta e as animações pararem.
void esperar(QQuickView& vista, int ms) {
    QElapsedTimer relogio;
    relogio.start();
    while (relogio.elapsed() < ms || !vista.isExposed()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
        if (relogio.elapsed() > 10000)
            break;
    }
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QTextStream erro(stderr);
    const QStringList argumentos = app.arguments();
    if (argumentos.size() != 2) {
        erro << "uso: capturas-das-telas <pasta>\n";
        return 2;
    }
    QDir pasta(argumentos.at(1));
    if (!pasta.mkpath(QStringLiteral("."))) {
        erro << "não foi possível criar a pasta " << pasta.path() << '\n';
        return 1;
    }
    Telas::iniciar();

    QQuickView vista;
    vista.engine()->addImportPath(QStringLiteral("qrc:/"));
    // Um aviso do QML (propriedade sem valor, tipo que falta) reprova as capturas.
    int avisos = 0;
    QObject::connect(vista.engine(), &QQmlEngine::warnings, [&avisos](const QList<QQmlError>& lista) {
        avisos += lista.size();
    });
    vista.setResizeMode(QQuickView::SizeViewToRootObject);
    vista.setColor(Qt::transparent);
    vista.setSource(QUrl(QStringLiteral("qrc:/capturas/Vitrine.qml")));
    if (vista.status() != QQuickView::Ready) {
        for (const auto& e : vista.errors())
            erro << e.toString() << '\n';
        return 1;
    }
    vista.show();

    int gravadas = 0;
    for (const bool escura : {false, true}) {
        Aparencia::instancia().forcar(escura);
        for (const QString& cena : cenas) {
            vista.rootObject()->setProperty("cena", cena);
            esperar(vista, 300);
            const QImage imagem = vista.grabWindow();
            const QString arquivo =
                pasta.filePath(cena + (escura ? QStringLiteral("-escura.png") : QStringLiteral("-clara.png")));
            if (imagem.isNull() || !imagem.save(arquivo)) {
                erro << "não foi possível gravar " << arquivo << '\n';
                return 1;
            }
            ++gravadas;
        }
    }
    if (avisos > 0) {
        erro << avisos << " avisos do QML nas capturas\n";
        return 1;
    }
    QTextStream(stdout) << gravadas << " capturas em " << pasta.absolutePath() << '\n';
    return 0;
}

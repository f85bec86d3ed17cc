// As janelas do app são desenhadas em software, a menos que o ambiente escolha outro renderizador.
#include "Partida.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTest>

class TesteDesenho : public QObject {
    Q_OBJECT

private slots:
    // An empty QT_QUICK_BACKEND still counts as nothing chosen. A non-empty value in either
    // variable leaves the choice to the environment.
    void escolhaPeloAmbiente_data() {
        QTest::addColumn<QString>("variavel");
        QTest::addColumn<QString>("valor");
        QTest::addColumn<bool>("software");
        QTest::newRow("nada escolhido") << QString() << QString() << true;
        QTest::newRow("QT_QUICK_BACKEND vazio") << QStringLiteral("QT_QUICK_BACKEND") << QString() << true;
        QTest::newRow("QT_QUICK_BACKEND") << QStringLiteral("QT_QUICK_BACKEND") << QStringLiteral("rhi") << false;
        QTest::newRow("QSG_RHI_BACKEND") << QStringLiteral("QSG_RHI_BACKEND") << QStringLiteral("opengl") << false;
    }
    void escolhaPeloAmbiente() {
        QFETCH(QString, variavel);
        QFETCH(QString, valor);
        QFETCH(bool, software);
        // Starts from an empty environment rather than the process one, so only the row's variable
        // is seen.
        QProcessEnvironment ambiente;
        if (!variavel.isEmpty())
            ambiente.insert(variavel, valor);
        QCOMPARE(Partida::desenhoEmSoftware(ambiente), software);
    }

    // Uma janela de verdade, criada depois da escolha, desenha pelo renderizador em software.
    void janelaDesenhaEmSoftware() {
        // On xcb the default API must not already be Software. Otherwise the final check would
        // pass even if prepararODesenho did nothing.
        if (QGuiApplication::platformName() == QStringLiteral("xcb"))
            QVERIFY(QQuickWindow::graphicsApi() != QSGRendererInterface::Software);
        Partida::prepararODesenho(QProcessEnvironment());
        QQuickWindow janela;
        janela.resize(200, 100);
        janela.setColor(Qt::white);
        QSignalSpy desenhou(&janela, &QQuickWindow::frameSwapped);
        janela.show();
        // frameSwapped may already have fired before waiting began, so an earlier count also
        // passes.
        QVERIFY(desenhou.wait(10000) || desenhou.count() > 0);
        QVERIFY(janela.rendererInterface() != nullptr);
        QCOMPARE(janela.rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    }
};

int main(int argc, char** argv) {
    // Sem tela (fora do CI), a plataforma offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
    // Both variables are cleared so the run's own environment cannot steer prepararODesenho to
    // another renderer.
    qunsetenv("QT_QUICK_BACKEND");
    qunsetenv("QSG_RHI_BACKEND");
    QGuiApplication app(argc, argv);
    TesteDesenho t;
    return QTest::qExec(&t, argc, argv);
}

#include "teste_desenho.moc"

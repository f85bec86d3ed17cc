/*
 * Shows one window with a message when the build has no valid address, using its own QML engine
 * that lives as long as this object.
 */
#include "EnderecoInvalidoApp.h"

#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QUrl>

// Links the static QML plugin so the qrc load below finds its module.
Q_IMPORT_QML_PLUGIN(Tavelo_TelasPlugin)

EnderecoInvalidoApp::EnderecoInvalidoApp(QString mensagem)
    : mensagem_(std::move(mensagem)), motor_(std::make_unique<QQmlApplicationEngine>()) {}

EnderecoInvalidoApp::~EnderecoInvalidoApp() = default;

void EnderecoInvalidoApp::mostrar() {
    motor_->addImportPath(QStringLiteral("qrc:/"));
    // Set before load, so the root gets the message when it is created.
    motor_->setInitialProperties({{QStringLiteral("mensagem"), mensagem_}});
    motor_->load(QUrl(QStringLiteral("qrc:/Tavelo/Telas/EnderecoInvalido.qml")));
    // Only window roots are shown; if loading failed, the list is empty and nothing appears.
    for (QObject* raiz : motor_->rootObjects()) {
        if (auto* janela = qobject_cast<QQuickWindow*>(raiz)) {
            janela->show();
            janela->raise();
            janela->requestActivate();
        }
    }
}

#include "SessaoDoDesktop.h"

#include "SaidaDoApp.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QSessionManager>

namespace {
const QString caminhoDoGerente = QStringLiteral("/org/gnome/SessionManager");
const QString interfaceDoGerente = QStringLiteral("org.gnome.SessionManager");
} // namespace

SessaoDoDesktop::SessaoDoDesktop(QDBusConnection barramento, QObject* pai)
    : QObject(pai), barramento_(std::move(barramento)) {}

SessaoDoDesktop::~SessaoDoDesktop() {
    if (cliente_.isEmpty() || !barramento_.isConnected())
        return;
    // Saindo por conta própria: o gerenciador não espera mais resposta deste cliente.
    QDBusMessage tirar = QDBusMessage::createMethodCall(servico, caminhoDoGerente, interfaceDoGerente,
                                                        QStringLiteral("UnregisterClient"));
    tirar << QVariant::fromValue(QDBusObjectPath(cliente_));
    barramento_.call(tirar, QDBus::NoBlock);
}

void SessaoDoDesktop::ligar(SaidaDoApp& saida, const QString& idDoApp) {
    saida_ = &saida;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, &SessaoDoDesktop::aoGuardarSessao,
                Qt::DirectConnection);
    }
    if (!barramento_.isConnected())
        return;
    QDBusMessage registrar = QDBusMessage::createMethodCall(servico, caminhoDoGerente, interfaceDoGerente,
                                                            QStringLiteral("RegisterClient"));
    // O id de partida que o gerenciador deu à entrada de início da sessão, se veio por ela.
    registrar << idDoApp << qEnvironmentVariable("DESKTOP_AUTOSTART_ID");
    qunsetenv("DESKTOP_AUTOSTART_ID");
    auto* espera = new QDBusPendingCallWatcher(barramento_.asyncCall(registrar, 5000), this);
    connect(espera, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> resposta = *w;
        // Sem gerenciador do GNOME (ou ele recusou): fica o SIGTERM do fim da sessão.
        if (resposta.isError())
            return;
        const QString caminho = resposta.value().path();
        if (caminho.isEmpty())
            return;
        // O nome do serviço na ligação faz o Qt aceitar os sinais só do dono dele.
        const bool ligado =
            barramento_.connect(servico, caminho, interfaceDoCliente, QStringLiteral("QueryEndSession"), this,
                                SLOT(perguntaDeFim(uint)))
            && barramento_.connect(servico, caminho, interfaceDoCliente, QStringLiteral("EndSession"), this,
                                   SLOT(fim(uint)))
            && barramento_.connect(servico, caminho, interfaceDoCliente, QStringLiteral("CancelEndSession"), this,
                                   SLOT(fimCancelado()))
            && barramento_.connect(servico, caminho, interfaceDoCliente, QStringLiteral("Stop"), this,
                                   SLOT(pararPedido()));
        if (!ligado)
            return;
        cliente_ = caminho;
        emit registrado();
    });
}

void SessaoDoDesktop::responder(bool pode) {
    if (cliente_.isEmpty())
        return;
    QDBusMessage resposta = QDBusMessage::createMethodCall(servico, cliente_, interfaceDoCliente,
                                                           QStringLiteral("EndSessionResponse"));
    resposta << pode << QString();
    barramento_.call(resposta, QDBus::NoBlock);
}

void SessaoDoDesktop::perguntaDeFim(uint) {
    // A sessão pode acabar: a gravação é guardada no EndSession que vem depois.
    responder(true);
}

void SessaoDoDesktop::fim(uint) {
    if (!saida_) {
        responder(true);
        return;
    }
    respondeuFim_ = false;
    // A resposta sai depois de a gravação estar no disco (ou do prazo da saída), logo antes
    // de o laço acabar.
    saida_->antesDeEncerrar = [eu = QPointer<SessaoDoDesktop>(this)] {
        if (eu && !eu->respondeuFim_) {
            eu->respondeuFim_ = true;
            eu->responder(true);
        }
    };
    saida_->sair();
}

void SessaoDoDesktop::fimCancelado() {
    // Uma saída já começada segue: a gravação já parou.
}

void SessaoDoDesktop::pararPedido() {
    if (saida_)
        saida_->sair();
}

void SessaoDoDesktop::aoGuardarSessao(QSessionManager& gerente) {
    // O app volta pela entrada de início da sessão, não pela restauração do XSMP.
    gerente.setRestartHint(QSessionManager::RestartNever);
    if (saida_)
        saida_->sair();
}

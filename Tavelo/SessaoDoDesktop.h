#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QString>

class QSessionManager;
class SaidaDoApp;

// O fim da sessão do desktop sai pelo caminho do "Fechar o app", com a gravação guardada
// antes de o desktop ir embora (no Wayland, o compositor que some leva o app na hora).
// - No GNOME (X11 e Wayland): cliente do org.gnome.SessionManager. EndSession para e guarda
//   e só então responde; QueryEndSession responde que pode; Stop sai. Os sinais só valem do
//   dono do nome org.gnome.SessionManager.
// - No X11 com XSMP (KDE, Xfce): o commitDataRequest do Qt começa a mesma saída.
// Sem gerenciador de sessão, nada a fazer: o SIGTERM do fim da sessão chega pelo
// EncerramentoPorSinal.
class SessaoDoDesktop : public QObject {
    Q_OBJECT
public:
    static inline const QString servico = QStringLiteral("org.gnome.SessionManager");
    static inline const QString interfaceDoCliente = QStringLiteral("org.gnome.SessionManager.ClientPrivate");

    explicit SessaoDoDesktop(QDBusConnection barramento = QDBusConnection::sessionBus(), QObject* pai = nullptr);
    ~SessaoDoDesktop() override;

    // Registra o app no gerenciador de sessão (sem esperar a resposta) e liga o XSMP.
    void ligar(SaidaDoApp& saida, const QString& idDoApp = QStringLiteral(TAVELO_ID_DO_APP));

    // O caminho do cliente no gerenciador; vazio até registrar (para os testes).
    const QString& cliente() const { return cliente_; }

signals:
    void registrado();

private slots:
    void perguntaDeFim(uint flags);
    void fim(uint flags);
    void fimCancelado();
    void pararPedido();

private:
    void responder(bool pode);
    void aoGuardarSessao(QSessionManager& gerente);

    QDBusConnection barramento_;
    QPointer<SaidaDoApp> saida_;
    QString cliente_;
    bool respondeuFim_ = false;
};

#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// Os avisos pelo servidor de notificações do desktop (org.freedesktop.Notifications),
// onde o app não pode pôr uma janela no canto (GNOME no Wayland): um aviso por vez,
// cada novo no lugar do anterior (o mesmo id, replaces_id), os botões como ações e o
// texto atualizado no lugar. Um aviso que fica até a resposta vai com urgência
// crítica (o GNOME o deixa na tela); quem some no tempo é fechado por quem chamou.
// Nenhuma chamada espera: o id chega na resposta, e o que mudou antes dela vai depois.
class AvisosNoSistema : public QObject {
    Q_OBJECT
public:
    struct Aviso {
        QString titulo;
        QString texto;
        QStringList acoes;
        bool fica = false;  // só some com a resposta ou quando quem chamou o fecha

        friend bool operator==(const Aviso&, const Aviso&) = default;
    };

    static inline const QString servico = QStringLiteral("org.freedesktop.Notifications");

    explicit AvisosNoSistema(QDBusConnection barramento, QObject* pai = nullptr);

    // `novo`: mostra o aviso no lugar do anterior; senão, atualiza o aberto (nada se fechado).
    void mostrar(const Aviso& aviso, bool novo);
    void fechar();
    bool naTela() const { return aberto_; }
    std::optional<uint> id() const { return id_; }

signals:
    // Um botão do aviso, pelo índice em `acoes`.
    void acionada(int indice);
    // O servidor não respondeu ou não existe: quem usa mostra de outro jeito.
    void semServidor();

private slots:
    void acaoInvocada(uint id, const QString& chave);
    void fechada(uint id, uint motivo);

private:
    void enviar();

    QDBusConnection barramento_;
    std::optional<uint> id_;
    std::optional<Aviso> atual_;
    std::optional<Aviso> enviado_;
    bool esperando_ = false;
    bool aberto_ = false;
    bool fecharAoChegar_ = false;
};

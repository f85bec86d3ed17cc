#pragma once

#include <QObject>
#include <QQmlEngine>

#include <optional>

#include <QDBusVariant>

// A aparência clara ou escura das telas. Segue o esquema de cores do desktop
// (a chave "color-scheme" de org.freedesktop.appearance no portal de
// configurações, lida sem bloquear e acompanhada pelo sinal SettingChanged);
// sem preferência do desktop, vale a paleta do aplicativo (janela escura →
// aparência escura). Pode ser forçada: `forcar()` ou, para testes e capturas,
// a variável TAVELO_APARENCIA=clara|escura lida na criação. Um objeto por
// processo, da thread principal; `escuraMudou` só quando o valor muda de fato.
class Aparencia : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool escura READ escura NOTIFY escuraMudou)

public:
    static Aparencia& instancia();
    // Fábrica do singleton do QML: a mesma instância, que o motor não apaga.
    static Aparencia* create(QQmlEngine*, QJSEngine*);

    bool escura() const { return escura_; }

    // Força a aparência (true = escura); nullopt volta a seguir o desktop.
    void forcar(std::optional<bool> escura);
    std::optional<bool> forcada() const { return forcada_; }

    // Valor do "color-scheme" do portal: 1 prefere escuro, 2 prefere claro,
    // outros sem preferência.
    static std::optional<bool> doEsquema(quint32 esquema);

signals:
    void escuraMudou();

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private slots:
    void configuracaoMudou(const QString& grupo, const QString& chave, const QDBusVariant& valor);

private:
    Aparencia();
    void lerDoPortal();
    void recalcular();
    bool paletaEscura() const;

    std::optional<bool> forcada_;
    std::optional<bool> doDesktop_;
    bool escura_ = false;
};

#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class QDBusMessage;

// Quem desenha a bandeja, para o menu do ícone só obedecer a ele: os hosts que o vigia
// (org.kde.StatusNotifierWatcher) lista em RegisteredStatusNotifierHosts, resolvidos aos
// donos (nomes únicos) no barramento. Os vigias do GNOME e do KDE não têm essa lista: então
// valem o dono do próprio vigia (no GNOME a barra é o vigia; a extensão recusa outros hosts)
// e os donos dos nomes de host registrados por convenção (org.kde.StatusNotifierHost-<pid>,
// o do plasmashell). Sem nenhum host no barramento (um proxy XEmbed, nenhuma barra), qualquer
// remetente passa: aí só a confirmação das ações destrutivas guarda o app.
//
// Nada espera o barramento na thread principal: o retrato é refeito com chamadas assíncronas
// (prazo de 2 s cada) quando chega um remetente que ele não conhece.
class HostsDaBandeja : public QObject {
    Q_OBJECT
public:
    static inline const QString vigia = QStringLiteral("org.kde.StatusNotifierWatcher");

    explicit HostsDaBandeja(QDBusConnection barramento, QObject* pai = nullptr);

    // Responde se `remetente` (o nome único de quem chamou) pode acionar o menu: na hora,
    // quando ele é um host conhecido; senão, depois de refazer o retrato dos hosts.
    void conferir(const QString& remetente, std::function<void(bool)> resposta);

    // Um nome de host pela convenção da especificação: org.kde ou org.freedesktop
    // .StatusNotifierHost-<algo>.
    static bool nomeDeHost(const QString& nome);
    // Os donos já conhecidos (para os testes).
    const QSet<QString>& donos() const { return donos_; }

private:
    struct Retrato;
    void atualizar();
    void resolver(const std::shared_ptr<Retrato>& retrato);
    void concluir(QSet<QString> donos);
    void chamar(const QDBusMessage& pedido, std::function<void(const QDBusMessage&)> resposta);

    QDBusConnection barramento_;
    QSet<QString> donos_;
    bool retratado_ = false;
    bool atualizando_ = false;
    QList<std::pair<QString, std::function<void(bool)>>> pendentes_;
};

#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>

#include <optional>

// O vigia da bandeja (org.kde.StatusNotifierWatcher) no papel da barra: guarda quem se
// registrou e, quando `hosts` tem valor, os lista em RegisteredStatusNotifierHosts (os
// vigias do GNOME e do KDE não têm essa propriedade; sem valor, ela não existe aqui).
class VigiaFalso : public QDBusVirtualObject {
public:
    static inline const QString nome = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString caminho = QStringLiteral("/StatusNotifierWatcher");

    QStringList registrados;  // os serviços pedidos em RegisterStatusNotifierItem
    QStringList remetentes;   // quem pediu
    std::optional<QStringList> hosts;

    // O objeto e o nome do vigia na conexão.
    bool publicar(QDBusConnection& conexao) {
        return conexao.registerVirtualObject(caminho, this) && conexao.registerService(nome);
    }
    void retirar(QDBusConnection& conexao) {
        conexao.unregisterService(nome);
        conexao.unregisterObject(caminho);
    }

    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"org.kde.StatusNotifierWatcher\">"
                              "<method name=\"RegisterStatusNotifierItem\"><arg type=\"s\" direction=\"in\"/></method>"
                              "</interface>");
    }

    bool handleMessage(const QDBusMessage& pedido, const QDBusConnection& conexao) override {
        if (pedido.interface() == nome && pedido.member() == QLatin1String("RegisterStatusNotifierItem")) {
            registrados << pedido.arguments().value(0).toString();
            remetentes << pedido.service();
            conexao.send(pedido.createReply());
            return true;
        }
        if (pedido.interface() == QLatin1String("org.freedesktop.DBus.Properties")
            && pedido.member() == QLatin1String("Get")
            && pedido.arguments().value(1).toString() == QLatin1String("RegisteredStatusNotifierHosts") && hosts) {
            conexao.send(pedido.createReply(QVariant::fromValue(QDBusVariant(*hosts))));
            return true;
        }
        conexao.send(pedido.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("Não existe aqui.")));
        return true;
    }
};

#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// Um projeto da pessoa no Portal: a chave enviada com a gravação e o nome mostrado.
struct ProjetoDoApp {
    QString chave;
    QString nome;

    friend bool operator==(const ProjetoDoApp&, const ProjetoDoApp&) = default;

    QJsonObject json() const {
        return QJsonObject{{QStringLiteral("chave"), chave}, {QStringLiteral("nome"), nome}};
    }

    // Os dois membros são obrigatórios e de texto; membros desconhecidos são ignorados.
    static std::optional<ProjetoDoApp> deJson(const QJsonValue& valor) {
        if (!valor.isObject())
            return std::nullopt;
        const QJsonObject o = valor.toObject();
        const QJsonValue chave = o.value(QStringLiteral("chave"));
        const QJsonValue nome = o.value(QStringLiteral("nome"));
        if (!chave.isString() || !nome.isString())
            return std::nullopt;
        return ProjetoDoApp{chave.toString(), nome.toString()};
    }
};

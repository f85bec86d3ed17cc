#pragma once

#include "atualizacao/VersaoDoApp.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

// O que o Portal publica sobre o app: a versão mais nova e a mínima aceita.
struct VersaoPublicada {
    std::optional<VersaoDoApp> versao;
    std::optional<VersaoDoApp> minima;

    static inline const QString rota = QStringLiteral("api/atualizacao");
    // Parâmetros da consulta, nesta ordem: app=tavelo, sistema=<o desta montagem>.
    static QList<std::pair<QString, QString>> parametros(const QString& sistema) {
        return {{QStringLiteral("app"), QStringLiteral("tavelo")}, {QStringLiteral("sistema"), sistema}};
    }

    friend bool operator==(const VersaoPublicada&, const VersaoPublicada&) = default;

    // Decodifica o corpo publicado para o sistema pedido; ausente quando não serve
    // (JSON ilegível, outro app ou outro sistema, número de versão que não é versão).
    static std::optional<VersaoPublicada> interpretar(const QByteArray& dados, const QString& sistema);
};

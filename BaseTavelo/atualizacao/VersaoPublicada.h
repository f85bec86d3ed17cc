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
    // Parâmetros da consulta, nesta ordem: app=tavelo, sistema=macos.
    static QList<std::pair<QString, QString>> parametros() {
        return {{QStringLiteral("app"), QStringLiteral("tavelo")}, {QStringLiteral("sistema"), QStringLiteral("macos")}};
    }

    friend bool operator==(const VersaoPublicada&, const VersaoPublicada&) = default;

    // Decodifica o corpo publicado; ausente quando não serve (JSON ilegível,
    // outro app ou sistema, número de versão que não é versão).
    static std::optional<VersaoPublicada> interpretar(const QByteArray& dados);
};

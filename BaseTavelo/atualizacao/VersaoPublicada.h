#pragma once

#include "atualizacao/VersaoDoApp.h"

#include <QByteArray>
#include <QString>
#include <optional>

// O que o Portal publica sobre o app: a versão mais nova e a mínima aceita.
struct VersaoPublicada {
    std::optional<VersaoDoApp> versao;
    std::optional<VersaoDoApp> minima;

    static inline const QString rota = QStringLiteral("api/atualizacao");

    friend bool operator==(const VersaoPublicada&, const VersaoPublicada&) = default;

    // Decodifica o corpo publicado; ausente quando não serve.
    static std::optional<VersaoPublicada> interpretar(const QByteArray& dados);
};

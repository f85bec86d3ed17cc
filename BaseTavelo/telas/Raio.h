#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Raios dos cantos arredondados, em pontos. Em uso: 12 em botões, campos,
// linhas e avisos; 16 em cartões e painéis.
struct Raio {
    static constexpr double campo = 12;
    static constexpr double card = 16;
    static constexpr double folha = 20;
    static constexpr double modal = 24;
    static constexpr double pilula = 999;

    // Os raios pelo nome, nesta ordem.
    static QList<QPair<QString, double>> todos() {
        return {{QStringLiteral("campo"), campo}, {QStringLiteral("card"), card},
                {QStringLiteral("folha"), folha}, {QStringLiteral("modal"), modal},
                {QStringLiteral("pilula"), pilula}};
    }
};

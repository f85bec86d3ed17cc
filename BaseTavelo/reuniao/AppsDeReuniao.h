#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// Catálogo dos apps de reunião e navegadores conhecidos: identificador → nome mostrado.
class AppsDeReuniao {
public:
    struct Linha {
        QStringView identificador;
        QStringView nome;
    };

    // As 18 linhas, consultadas nesta ordem.
    static const std::array<Linha, 18>& conhecidos();

    // Nome mostrado do app cujo identificador é `id` (ou começa com o de uma linha seguido
    // de "."), ou nada se não é um app de reunião conhecido. Comparação exata.
    static std::optional<QString> nome(QStringView id);
};

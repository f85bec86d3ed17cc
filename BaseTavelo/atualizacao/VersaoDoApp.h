#pragma once

#include <QList>
#include <QString>
#include <compare>
#include <optional>

// Número de versão de 1 a 4 partes; compara completando com zeros.
struct VersaoDoApp {
    QList<int> numeros;

    // Ausente quando o texto não é uma versão.
    static std::optional<VersaoDoApp> deTexto(const QString& texto);
    // A versão deste app, lida do arquivo de informações da montagem.
    static std::optional<VersaoDoApp> doApp();

    QString texto() const;

    friend bool operator==(const VersaoDoApp& a, const VersaoDoApp& b);
    friend std::strong_ordering operator<=>(const VersaoDoApp& a, const VersaoDoApp& b);
};

#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <compare>
#include <optional>

// Número de versão de 1 a 4 partes; compara completando com zeros.
struct VersaoDoApp {
    QList<qint64> numeros;

    // Ausente quando o texto não é uma versão: tira espaços e tabulações das
    // pontas; de 1 a 4 partes separadas por ".", cada uma só com dígitos ASCII
    // e cabendo num inteiro de 64 bits.
    static std::optional<VersaoDoApp> deTexto(const QString& texto);
    // A versão deste app, lida do arquivo de informações da montagem.
    static std::optional<VersaoDoApp> doApp();
    // A versão de "CFBundleShortVersionString" de umas informações (ausente se
    // falta, não é texto ou não é versão).
    static std::optional<VersaoDoApp> deInformacoes(const QJsonObject& informacoes);

    // Os números em decimal separados por "." (01.2 vira 1.2).
    QString texto() const;

    friend bool operator==(const VersaoDoApp& a, const VersaoDoApp& b);
    friend std::strong_ordering operator<=>(const VersaoDoApp& a, const VersaoDoApp& b);
};

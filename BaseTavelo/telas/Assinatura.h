#pragma once

#include <QString>

// A assinatura do produto (a vista é Assinatura.qml).
struct Assinatura {
    // O nome da plataforma escrito ao lado da marca.
    static inline const QString nome = QStringLiteral("Quorvo");
};

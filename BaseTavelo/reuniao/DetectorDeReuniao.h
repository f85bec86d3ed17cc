#pragma once

#include "reuniao/EventoDeReuniao.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// Máquina de estados pura: recebe os apps de reunião no microfone e a hora da checagem,
// e diz quando uma reunião começa ou termina.
struct DetectorDeReuniao {
    // Silêncio contínuo no microfone que encerra uma reunião, em segundos.
    static constexpr double tolerancia = 2.0;

    std::optional<QString> app;
    std::optional<QDateTime> semUsoDesde;

    std::optional<EventoDeReuniao> atualizar(const QStringList& apps, const QDateTime& agora);
};

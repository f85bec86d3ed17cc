#include "reuniao/DetectorDeReuniao.h"

std::optional<EventoDeReuniao> DetectorDeReuniao::atualizar(const QStringList& apps, const QDateTime& agora) {
    if (!app) {
        if (apps.isEmpty()) return std::nullopt;
        app = apps.first();
        return EventoDeReuniao::comecou(*app);
    }
    if (!apps.isEmpty()) {
        // Qualquer app conhecido no microfone mantém a reunião, que continua com o seu app.
        semUsoDesde.reset();
        return std::nullopt;
    }
    const QDateTime desde = semUsoDesde.value_or(agora);
    semUsoDesde = desde;
    if (static_cast<double>(desde.msecsTo(agora)) / 1000.0 >= tolerancia) {
        EventoDeReuniao fim = EventoDeReuniao::terminou(*app);
        semUsoDesde.reset();
        app.reset();
        return fim;
    }
    return std::nullopt;
}

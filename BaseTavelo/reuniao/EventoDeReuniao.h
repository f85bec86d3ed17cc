#pragma once

#include <QString>

// Começo ou fim de uma reunião, com o nome mostrado do app.
struct EventoDeReuniao {
    enum class Tipo { comecou, terminou };

    Tipo tipo = Tipo::comecou;
    QString app;

    static EventoDeReuniao comecou(QString app) { return {Tipo::comecou, std::move(app)}; }
    static EventoDeReuniao terminou(QString app) { return {Tipo::terminou, std::move(app)}; }

    friend bool operator==(const EventoDeReuniao&, const EventoDeReuniao&) = default;
};

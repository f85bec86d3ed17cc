#pragma once

#include "guarda/DadosDaGravacao.h"
#include "guarda/SituacaoDoEnvio.h"

#include <QTimeZone>

// Uma gravação como listada: o registro e o tamanho do ID.audio no disco (cifrado).
struct Gravacao {
    DadosDaGravacao dados;
    qint64 tamanho = 0;

    friend bool operator==(const Gravacao&, const Gravacao&) = default;

    QUuid id() const { return dados.id; }
    // "Gravação de 14/03/2025 09:30" no fuso dado.
    QString titulo(const QTimeZone& fuso) const;
    // O app de reunião que causou a gravação, ou "Iniciada no app".
    QString origem() const;
    // Segundos entre o início e o fim (0 sem fim).
    double duracao() const;
    // Se o projeto ainda pode mudar (nada enviado nem em envio).
    bool projetoMuda() const;
    SituacaoDoEnvio envio() const;
    // Endereço da gravação no Portal dado, só quando enviada.
    std::optional<QUrl> noPortal(const QUrl& portal) const;
    // Se foi feita para outro Portal (dois ausentes são iguais).
    bool deOutroPortal(const std::optional<QUrl>& portal) const;
    // Se, enviada, já passou do prazo de guarda.
    bool venceu(int prazoDeGuardaDias, const QDateTime& agora) const;
};

#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <optional>

// O registro do envio de uma gravação, guardado sob "envio" nos dados dela.
struct EnvioDaGravacao {
    enum class Codigo { aguardando, enviando, enviada, falhou, apagada, ausente };

    Codigo situacao = Codigo::aguardando;
    std::optional<QString> motivo;
    std::optional<QUuid> idNoPortal;
    std::optional<QDateTime> enviadaEm;

    friend bool operator==(const EnvioDaGravacao&, const EnvioDaGravacao&) = default;

    static QString texto(Codigo codigo);
    static std::optional<Codigo> codigoDe(const QString& texto);

    QJsonObject json() const;
    // Ausente se faltar "situacao", se ela for desconhecida ou se um valor estiver malformado.
    static std::optional<EnvioDaGravacao> deJson(const QJsonValue& valor);
};

#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QUuid>
#include <optional>

// Textos dos registros da guarda: datas ISO 8601 em UTC com "Z" e segundos inteiros,
// UUIDs na forma canônica em maiúsculas.
namespace FormatoJson {

QString textoDaData(const QDateTime& data);        // frações de segundo descartadas
std::optional<QDateTime> dataDoTexto(const QJsonValue& valor);   // só "AAAA-MM-DDTHH:MM:SSZ"

QString textoDoUuid(const QUuid& id);
std::optional<QUuid> uuidDoTexto(QStringView texto);   // 8-4-4-4-12, qualquer caixa, sem chaves
std::optional<QUuid> uuidDoTexto(const QJsonValue& valor);

}  // namespace FormatoJson

#pragma once

#include <QList>
#include <optional>

namespace InstanciaUnica {

// O primeiro identificador da lista, na ordem dela, que não é o atual.
std::optional<qint32> outra(const QList<qint32>& entre, qint32 atual);

} // namespace InstanciaUnica

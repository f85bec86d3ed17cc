/*
 * Picks the first identifier in the list that is not the current one; an empty list, or one
 * holding only the current id, gives nothing.
 */
#include "inicio/InstanciaUnica.h"

namespace InstanciaUnica {

std::optional<qint32> outra(const QList<qint32>& entre, qint32 atual) {
    for (qint32 pid : entre)
        if (pid != atual)
            return pid;
    return std::nullopt;
}

} // namespace InstanciaUnica

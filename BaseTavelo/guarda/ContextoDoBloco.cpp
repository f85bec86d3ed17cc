/*
 * Builds block contexts as the id prefix, made once in the constructor, plus the index in decimal.
 * Digits come out least significant first into 20 chars (enough for any quint64) and are copied
 * back reversed, so 120 gives "120".
 */
#include "guarda/ContextoDoBloco.h"

#include "guarda/FormatoJson.h"

ContextoDoBloco::ContextoDoBloco(const QUuid& id) : prefixo_(FormatoJson::textoDoUuid(id).toUtf8() + ':') {}

QByteArray ContextoDoBloco::operator()(quint64 indice) const {
    char numero[20];
    qsizetype n = 0;
    do {
        numero[n++] = char('0' + indice % 10);
        indice /= 10;
    } while (indice != 0);
    QByteArray contexto(prefixo_.size() + n, Qt::Uninitialized);
    char* p = std::copy(prefixo_.cbegin(), prefixo_.cend(), contexto.data());
    while (n > 0)
        *p++ = numero[--n];
    return contexto;
}

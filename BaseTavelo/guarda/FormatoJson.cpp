/*
 * Converts dates and UUIDs to and from the fixed text forms used in the guard's records, and
 * refuses anything that does not match the form exactly. Date text is parsed by hand: separators
 * are checked by position, the digit runs are read by numero, and QDate and QTime then check the
 * ranges. UUID text is checked character by character before QUuid parses it, and the QJsonValue
 * overloads only add the string-type check.
 */
#include "guarda/FormatoJson.h"

namespace FormatoJson {

namespace {

// Número de `n` dígitos ASCII a partir de `p`, ou -1.
int numero(QStringView t, qsizetype p, qsizetype n) {
    // Accumulates in base 10 from left to right, so "2025" gives 2, 20, 202, then 2025. Callers
    // must keep p+n inside t, which dataDoTexto ensures by requiring exactly 20 characters first.
    int v = 0;
    for (qsizetype i = p; i < p + n; ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

bool hexa(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

}  // namespace

QString textoDaData(const QDateTime& data) {
    const qint64 segundos = data.toSecsSinceEpoch();   // arredonda para baixo
    return QDateTime::fromSecsSinceEpoch(segundos, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

std::optional<QDateTime> dataDoTexto(const QJsonValue& valor) {
    if (!valor.isString())
        return std::nullopt;
    const QString texto = valor.toString();
    const QStringView t(texto);
    // Checks the separators at fixed offsets: "2025-03-14T09:30:00Z" has '-' at 4 and 7, 'T' at
    // 10, ':' at 13 and 16, and 'Z' at 19.
    if (t.size() != 20 || t[4] != u'-' || t[7] != u'-' || t[10] != u'T' || t[13] != u':'
        || t[16] != u':' || t[19] != u'Z')
        return std::nullopt;
    // A field with a non-digit yields -1, which makes the QDate or QTime invalid so the check
    // below refuses it.
    const QDate dia(numero(t, 0, 4), numero(t, 5, 2), numero(t, 8, 2));
    const QTime hora(numero(t, 11, 2), numero(t, 14, 2), numero(t, 17, 2));
    // The year must be at least 1, and the date and time must be real calendar values, so
    // "2025-02-30" and "24:00:00" are refused.
    if (numero(t, 0, 4) < 1 || !dia.isValid() || !hora.isValid())
        return std::nullopt;
    return QDateTime(dia, hora, Qt::UTC);
}

QString textoDoUuid(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidDoTexto(QStringView texto) {
    if (texto.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        // Hyphens at 8, 13, 18 and 23 give the 8-4-4-4-12 groups, and every other position must be
        // a hex digit in either case, so braces or other layouts are refused before
        // QUuid::fromString runs.
        const bool hifen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hifen ? texto[i] != u'-' : !hexa(texto[i].unicode()))
            return std::nullopt;
    }
    return QUuid::fromString(texto);
}

std::optional<QUuid> uuidDoTexto(const QJsonValue& valor) {
    if (!valor.isString())
        return std::nullopt;
    return uuidDoTexto(QStringView(valor.toString()));
}

}  // namespace FormatoJson

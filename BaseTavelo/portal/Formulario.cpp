/*
 * Builds a multipart/form-data upload body in memory: the text fields in the order given, then one
 * audio file part, all separated by the boundary held by the object. It also formats instants as
 * UTC text with milliseconds.
 */
#include "portal/Formulario.h"

#include <QTimeZone>
#include <QUuid>

Formulario::Formulario()
    : fronteira_(QStringLiteral("tavelo-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()) {}

QString Formulario::instante(const QDateTime& quando) {
    // Converting with toUTC first means 10:00:00.000 at -03:00 prints as 13:00:00.000Z.
    return quando.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

QByteArray Formulario::corpo(const QList<std::pair<QString, QString>>& campos, QByteArray arquivo) const {
    static const QByteArray crlf = QByteArrayLiteral("\r\n");
    const QByteArray b = fronteira_.toUtf8();
    QByteArray cabeca;
    for (const auto& [nome, valor] : campos) {
        cabeca += "--" + b + crlf;
        cabeca += "Content-Disposition: form-data; name=\"" + nome.toUtf8() + "\"" + crlf + crlf;
        cabeca += valor.toUtf8() + crlf;
    }
    cabeca += "--" + b + crlf;
    cabeca += QByteArrayLiteral("Content-Disposition: form-data; name=\"file\"; filename=\"gravacao.m4a\"") + crlf;
    cabeca += QByteArrayLiteral("Content-Type: audio/mp4") + crlf + crlf;
    const QByteArray cauda = crlf + "--" + b + "--" + crlf;

    // No lugar: prepend e append do QByteArray usam a folga das pontas sem realocar.
    if (arquivo.isDetached() && arquivo.data_ptr().freeSpaceAtBegin() >= cabeca.size()
        && arquivo.data_ptr().freeSpaceAtEnd() >= cauda.size()) {
        arquivo.prepend(cabeca);
        arquivo.append(cauda);
        return arquivo;
    }
    QByteArray saida;
    saida.reserve(cabeca.size() + arquivo.size() + cauda.size());
    saida += cabeca;
    saida += arquivo;
    saida += cauda;
    return saida;
}

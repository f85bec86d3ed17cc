#include "portal/Formulario.h"

#include <QTimeZone>
#include <QUuid>

Formulario::Formulario()
    : fronteira_(QStringLiteral("tavelo-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()) {}

QString Formulario::instante(const QDateTime& quando) {
    return quando.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

QByteArray Formulario::corpo(const QList<std::pair<QString, QString>>& campos, const QByteArray& arquivo) const {
    static const QByteArray crlf = QByteArrayLiteral("\r\n");
    const QByteArray b = fronteira_.toUtf8();
    QByteArray saida;
    qsizetype tamanho = arquivo.size() + 256;
    for (const auto& [nome, valor] : campos)
        tamanho += nome.size() * 3 + valor.size() * 3 + 96 + b.size();
    saida.reserve(tamanho);
    for (const auto& [nome, valor] : campos) {
        saida += "--" + b + crlf;
        saida += "Content-Disposition: form-data; name=\"" + nome.toUtf8() + "\"" + crlf + crlf;
        saida += valor.toUtf8() + crlf;
    }
    saida += "--" + b + crlf;
    saida += QByteArrayLiteral("Content-Disposition: form-data; name=\"file\"; filename=\"gravacao.m4a\"") + crlf;
    saida += QByteArrayLiteral("Content-Type: audio/mp4") + crlf + crlf;
    saida += arquivo;
    saida += crlf + "--" + b + "--" + crlf;
    return saida;
}

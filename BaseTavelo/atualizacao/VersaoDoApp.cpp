/*
 * Parses dotted version text into up to four 64-bit numbers, reads this app's own version from the
 * build's information object, and compares versions. Both equality and ordering first pad the
 * shorter list with trailing zeros, so "1.2" equals "1.2.0" and sorts below "1.2.1". Turning a
 * version back into text prints each number in plain decimal, so leading zeros in the input are
 * lost.
 */
#include "atualizacao/VersaoDoApp.h"

#include "inicio/Informacoes.h"

#include <QStringList>
#include <limits>

namespace {

// As duas listas do mesmo tamanho, a menor completada com zeros no fim.
std::pair<QList<qint64>, QList<qint64>> alinhadas(const VersaoDoApp& a, const VersaoDoApp& b) {
    QList<qint64> x = a.numeros;
    QList<qint64> y = b.numeros;
    while (x.size() < y.size())
        x.append(0);
    while (y.size() < x.size())
        y.append(0);
    return {x, y};
}

// Rejects an empty part, which is what "1..2", a trailing "." or a blank text produce.
std::optional<qint64> numero(const QString& parte) {
    if (parte.isEmpty())
        return std::nullopt;
    qint64 valor = 0;
    for (const QChar c : parte) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        const qint64 digito = c.unicode() - u'0';
        // Checks before multiplying that valor * 10 + digito cannot pass the qint64 maximum
        // (9223372036854775807): "9223372036854775807" is accepted, while "9223372036854775808"
        // fails on its last digit.
        if (valor > (std::numeric_limits<qint64>::max() - digito) / 10)
            return std::nullopt;
        valor = valor * 10 + digito;
    }
    return valor;
}

} // namespace

std::optional<VersaoDoApp> VersaoDoApp::deTexto(const QString& texto) {
    qsizetype inicio = 0;
    qsizetype fim = texto.size();
    // Only spaces and tabs are trimmed; a newline stays in the text and makes its part fail.
    const auto branco = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (inicio < fim && branco(texto.at(inicio)))
        ++inicio;
    while (fim > inicio && branco(texto.at(fim - 1)))
        --fim;
    // KeepEmptyParts keeps empty parts, so numero sees them and rejects them instead of letting
    // them be skipped.
    const QStringList partes = texto.mid(inicio, fim - inicio).split(QLatin1Char('.'), Qt::KeepEmptyParts);
    // Five or more parts, as in "1.2.3.4.5", are not a version.
    if (partes.isEmpty() || partes.size() > 4)
        return std::nullopt;
    VersaoDoApp versao;
    for (const QString& parte : partes) {
        const auto n = numero(parte);
        if (!n)
            return std::nullopt;
        versao.numeros.append(*n);
    }
    return versao;
}

std::optional<VersaoDoApp> VersaoDoApp::deInformacoes(const QJsonObject& informacoes) {
    const QJsonValue valor = informacoes.value(QStringLiteral("CFBundleShortVersionString"));
    if (!valor.isString())
        return std::nullopt;
    return deTexto(valor.toString());
}

std::optional<VersaoDoApp> VersaoDoApp::doApp() {
    return deInformacoes(Informacoes::daMontagem());
}

QString VersaoDoApp::texto() const {
    QStringList partes;
    for (const qint64 n : numeros)
        partes.append(QString::number(n));
    return partes.join(QLatin1Char('.'));
}

bool operator==(const VersaoDoApp& a, const VersaoDoApp& b) {
    const auto [x, y] = alinhadas(a, b);
    return x == y;
}

std::strong_ordering operator<=>(const VersaoDoApp& a, const VersaoDoApp& b) {
    const auto [x, y] = alinhadas(a, b);
    for (qsizetype i = 0; i < x.size(); ++i) {
        if (x[i] != y[i])
            return x[i] <=> y[i];
    }
    return std::strong_ordering::equal;
}

/*
 * Builds up to two uppercase initials from a display name, skipping words that do not start with a
 * letter.
 */
#include "telas/ContaNoRodape.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace {

// O primeiro caractere visível de uma palavra (com os acentos que o acompanham).
QString primeiroCaractere(const QString& palavra) {
    QTextBoundaryFinder limites(QTextBoundaryFinder::Grapheme, palavra);
    // Cuts at a grapheme boundary so a letter and its combining accent stay together. If no
    // boundary is found, it takes a single UTF-16 unit.
    const qsizetype fim = limites.toNextBoundary();
    return palavra.left(fim > 0 ? fim : 1);
}

bool comecaPorLetra(const QString& palavra) {
    // Two UTF-16 units cover a surrogate pair, so a letter outside the BMP is still recognised.
    const auto codigos = palavra.left(2).toUcs4();
    return !codigos.isEmpty() && QChar::isLetter(codigos.front());
}

} // namespace

QString ContaNoRodape::iniciais(const QString& titulo) {
    static const QRegularExpression espacos(QStringLiteral("\\s+"));
    QStringList palavras;
    for (const QString& palavra : titulo.split(espacos, Qt::SkipEmptyParts)) {
        if (comecaPorLetra(palavra))
            palavras << palavra;
    }
    if (palavras.isEmpty())
        return QStringLiteral("?");
    // For example, "ana de souza" gives "AS", and "42 maria" gives "M".
    QString resultado = primeiroCaractere(palavras.front());
    if (palavras.size() >= 2)
        resultado += primeiroCaractere(palavras.back());
    return resultado.toUpper();
}

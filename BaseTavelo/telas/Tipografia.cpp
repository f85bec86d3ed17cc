/*
 * Builds Qt fonts from the type scale and reads the desktop's default text size. Familia maps a
 * numeric weight to a style name through a fixed table, and fonte turns an Estilo into a QFont
 * with a rounded pixel size and absolute letter spacing. The system size is computed once and
 * cached, but only after the GUI application exists.
 */
#include "telas/Tipografia.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

const QMap<int, QString>& Familia::estilos() {
    static const QMap<int, QString> nomes{
        {400, QStringLiteral("Regular")},
        {500, QStringLiteral("Medium")},
        {600, QStringLiteral("SemiBold")},
    };
    return nomes;
}

QString Familia::postScript(int peso) const {
    const auto& nomes = estilos();
    auto escolhido = nomes.constBegin();
    // Keeps the nearest table weight. Only a strictly smaller distance replaces the current
    // choice, so ties keep the lighter entry: 450 gives Regular.
    for (auto i = nomes.constBegin(); i != nomes.constEnd(); ++i) {
        if (std::abs(i.key() - peso) < std::abs(escolhido.key() - peso))
            escolhido = i;
    }
    QString semEspacos = nome;
    semEspacos.remove(QLatin1Char(' '));
    return semEspacos + QLatin1Char('-') + escolhido.value();
}

QFont Familia::fonte(const Estilo& estilo) const {
    QFont f(nome);
    f.setWeight(static_cast<QFont::Weight>(estilo.peso));
    // Rounds to the nearest pixel and never goes below 1, so a size of 0.3 still yields 1.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(estilo.tamanho))));
    f.setLetterSpacing(QFont::AbsoluteSpacing, estilo.espacamento());
    f.setStyleHint(nome == Tipografia::mono.nome ? QFont::Monospace : QFont::SansSerif);
    return f;
}

double Tipografia::tamanhoDoSistema() {
    static std::optional<double> lido;
    if (lido)
        return *lido;
    // Before a QGuiApplication exists, 13 is returned without being cached, so a later call can
    // still read the real size.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 13;
    const QFont sistema = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    double tamanho = 0;
    if (sistema.pixelSize() > 0) {
        tamanho = sistema.pixelSize();
    } else if (sistema.pointSizeF() > 0) {
        // Pontos tipográficos do desktop viram pixels lógicos pelo DPI lógico da tela.
        const QScreen* tela = QGuiApplication::primaryScreen();
        const double dpi = tela ? tela->logicalDotsPerInchY() : 96.0;
        // Points become pixels by dpi/72: a 10 pt font on a 96 dpi screen gives 10 × 96 / 72 ≈
        // 13.3.
        tamanho = sistema.pointSizeF() * (dpi > 0 ? dpi : 96.0) / 72.0;
    }
    lido = tamanho > 0 ? tamanho : 13.0;
    return *lido;
}

#include "telas/Fontes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>

namespace Fontes {

namespace {
bool registradas = false;
QStringList familiasRegistradas;
} // namespace

void registrar() {
    if (registradas || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    registradas = true;
    const QDir pasta(QStringLiteral(":/Fontes"));
    const QStringList arquivos = pasta.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name);
    for (const QString& arquivo : arquivos) {
        const int id = QFontDatabase::addApplicationFont(pasta.filePath(arquivo));
        if (id < 0)
            continue;
        for (const QString& familia : QFontDatabase::applicationFontFamilies(id)) {
            if (!familiasRegistradas.contains(familia))
                familiasRegistradas << familia;
        }
    }
}

QStringList familias() {
    return familiasRegistradas;
}

} // namespace Fontes

/*
 * Registers the bundled TrueType fonts with Qt once per process and records which families and
 * which in-executable byte ranges resulted.
 */
#include "telas/Fontes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>

namespace Fontes {

namespace {
bool registradas = false;
QStringList familiasRegistradas;
QList<QByteArrayView> dadosNoExecutavel;
} // namespace

void registrar() {
    // Without a QGuiApplication it returns before setting registradas, so a later call, once the
    // app exists, still does the work.
    if (registradas || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    registradas = true;
    const QDir pasta(QStringLiteral(":/Fontes"));
    const QStringList arquivos = pasta.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name);
    for (const QString& arquivo : arquivos) {
        // Sem compressão, a fonte é lida direto do executável (fromRawData): sem cópia no
        // heap, e as páginas dela voltam ao sistema com as outras quando nada aparece.
        const QResource recurso(pasta.filePath(arquivo));
        // Only an uncompressed resource with a data pointer is handed over as raw bytes; any other
        // goes through its resource path so Qt reads it itself.
        const bool direto = recurso.compressionAlgorithm() == QResource::NoCompression && recurso.data();
        const auto* bytes = reinterpret_cast<const char*>(recurso.data());
        const int id = direto ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(bytes, recurso.size()))
                              : QFontDatabase::addApplicationFont(pasta.filePath(arquivo));
        // A file Qt rejects is skipped and recorded nowhere.
        if (id < 0)
            continue;
        if (direto)
            dadosNoExecutavel << QByteArrayView(bytes, recurso.size());
        for (const QString& familia : QFontDatabase::applicationFontFamilies(id)) {
            // A family reported by several files is kept once, in first-seen order.
            if (!familiasRegistradas.contains(familia))
                familiasRegistradas << familia;
        }
    }
}

QStringList familias() {
    return familiasRegistradas;
}

QList<QByteArrayView> dados() {
    return dadosNoExecutavel;
}

} // namespace Fontes

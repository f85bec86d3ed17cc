// Escreve os ícones simbólicos da bandeja (parado e gravando) na pasta dada, com os
// nomes do tema: o desenho da marca e a cor do ponto vêm do código das telas.
#include "IconeDaBandeja.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

int main(int argc, char** argv) {
    if (argc != 2) {
        QTextStream(stderr) << "uso: icones-da-bandeja PASTA\n";
        return 2;
    }
    const QDir pasta(QString::fromLocal8Bit(argv[1]));
    if (!pasta.mkpath(QStringLiteral(".")))
        return 1;
    for (bool gravando : {false, true}) {
        QFile arquivo(pasta.filePath(IconeDaBandeja::nome(gravando) + QStringLiteral(".svg")));
        if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Truncate) || arquivo.write(IconeDaBandeja::svg(gravando)) < 0) {
            QTextStream(stderr) << "não consegui escrever " << arquivo.fileName() << '\n';
            return 1;
        }
    }
    return 0;
}

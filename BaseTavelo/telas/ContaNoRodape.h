#pragma once

#include <QString>

// O rodapé da barra lateral (a vista é ContaNoRodape.qml).
struct ContaNoRodape {
    // As iniciais de um nome: as palavras separadas por espaços, sem as vazias,
    // ficam só as que começam por letra; nenhuma → "?"; senão a primeira letra
    // da primeira e, havendo duas ou mais, a da última, em maiúsculas.
    static QString iniciais(const QString& titulo);
};

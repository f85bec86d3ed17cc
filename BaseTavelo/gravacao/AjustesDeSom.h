#pragma once

#include <QString>
#include <QStringList>

// A configuração de som da área de trabalho que os alertas e a seção Gravação oferecem
// abrir: um programa achado no PATH (caminho absoluto) e argumentos fixos, lançado sem shell.
struct AjustesDeSom {
    QString programa;
    QStringList argumentos;

    friend bool operator==(const AjustesDeSom&, const AjustesDeSom&) = default;
};

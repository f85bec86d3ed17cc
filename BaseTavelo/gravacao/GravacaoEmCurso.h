#pragma once

#include <QCoro/QCoroTask>

// Uma gravação que pode estar em andamento: a atualização do app espera o fim
// dela antes de instalar. O gravador a implementa.
class GravacaoEmCurso {
public:
    virtual ~GravacaoEmCurso() = default;

    virtual bool gravando() const = 0;
    // Volta quando não há gravação em andamento e a última foi guardada.
    virtual QCoro::Task<> terminada() = 0;
};

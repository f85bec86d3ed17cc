#pragma once

#include <QCoro/QCoroTask>

// Uma gravação que pode estar em andamento ou começando: a atualização do app espera
// o fim dela antes de instalar. O gravador a implementa.
class GravacaoEmCurso {
public:
    virtual ~GravacaoEmCurso() = default;

    virtual bool gravando() const = 0;
    // Uma partida em curso (as fontes já correm; a chave pode levar até o prazo do chaveiro).
    virtual bool partindo() const = 0;
    // Volta quando não há gravação em andamento nem partindo, e a última foi guardada.
    virtual QCoro::Task<> terminada() = 0;
};

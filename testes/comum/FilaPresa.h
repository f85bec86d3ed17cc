#pragma once

// Segura a fila "taveloapp.guarda" até soltar() (ou o fim do objeto, também quando uma
// comparação falha e o teste sai antes).

#include "tarefas/FilaSerial.h"

#include <QSemaphore>

#include <memory>

struct FilaPresa {
    std::shared_ptr<QSemaphore> sinal = std::make_shared<QSemaphore>();
    bool solta = false;
    FilaPresa() {
        FilaSerial::daGuarda().enviar([s = sinal] { s->acquire(); });
    }
    void soltar() {
        if (!solta) {
            solta = true;
            sinal->release();
        }
    }
    ~FilaPresa() { soltar(); }
    FilaPresa(const FilaPresa&) = delete;
    FilaPresa& operator=(const FilaPresa&) = delete;
};

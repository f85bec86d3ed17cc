#pragma once

#include "guarda/EscritaCifrada.h"

#include <QByteArray>

#include <memory>
#include <mutex>
#include <vector>

// A saída do codificador enquanto o arquivo selado da gravação ainda não existe (a
// chave e o primeiro registro vêm depois de as fontes começarem): os segmentos ficam
// na memória, nunca no disco, e vão para o arquivo, na ordem, quando ele é ligado.
// Segura entre a thread do escritor de áudio e a fila da guarda.
class EscritaAdiada {
public:
    // Da thread do escritor: o segmento vai para o arquivo ligado, ou espera na memória.
    // false quando o arquivo recusou este segmento ou um anterior.
    bool acrescentar(const QByteArray& segmento);
    // Liga o arquivo e escreve nele o que esperava; false se algum segmento foi recusado.
    bool ligar(std::shared_ptr<EscritaCifrada> escrita);
    // Esquece o que esperava; nada mais vai a arquivo algum.
    void descartar();

    bool ligada() const;
    std::size_t segmentosEsperando() const;

private:
    mutable std::mutex trava_;
    std::shared_ptr<EscritaCifrada> escrita_;
    std::vector<QByteArray> esperando_;
    bool recusou_ = false;
    bool descartada_ = false;
};

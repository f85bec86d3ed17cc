#pragma once

#include "guarda/Cofre.h"
#include "guarda/ContextoDoBloco.h"

#include <QString>
#include <QUuid>
#include <mutex>

// Grava o áudio de uma gravação, selando cada pedaço como o próximo bloco.
// Compartilhada entre a thread do escritor de áudio, a fila da guarda e a
// thread principal: todo acesso ao arquivo, ao índice e à falha é sob a trava.
class EscritaCifrada {
public:
    // Cria o arquivo só com o cabeçalho (0600), substituindo outro de mesmo nome.
    // Lança FalhaDeGravacao se não der para criar o arquivo.
    EscritaCifrada(const QString& caminho, const QUuid& id, Cofre cofre);
    ~EscritaCifrada();
    EscritaCifrada(const EscritaCifrada&) = delete;
    EscritaCifrada& operator=(const EscritaCifrada&) = delete;

    // Sela e grava o pedaço numa escrita só. true quando o bloco está no disco.
    // Depois da primeira falha, devolve false sem escrever nada. Nunca lança.
    bool acrescentar(const QByteArray& pedaco);
    // Fecha o arquivo; nunca falha.
    void fechar();

    bool escreveu() const;
    bool falhou() const;

private:
    mutable std::mutex trava_;
    int arquivo_ = -1;
    ContextoDoBloco contexto_;
    Cofre cofre_;
    quint64 indice_ = 0;
    bool falhou_ = false;
    QByteArray bloco_;     // reaproveitado entre pedaços
};

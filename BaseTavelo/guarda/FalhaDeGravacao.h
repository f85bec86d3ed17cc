#pragma once

#include "Falha.h"

// Erro da guarda de gravações e do formato cifrado.
class FalhaDeGravacao : public Falha {
public:
    explicit FalhaDeGravacao(QString mensagem) : Falha(std::move(mensagem)) {}

    const QString& mensagem() const noexcept { return descricao(); }

    friend bool operator==(const FalhaDeGravacao& a, const FalhaDeGravacao& b) {
        return a.mensagem() == b.mensagem();
    }
};

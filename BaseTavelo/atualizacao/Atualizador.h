#pragma once

// O motor de atualização da plataforma, visto pelo núcleo. A casca o implementa.
class Atualizador {
public:
    virtual ~Atualizador() = default;

    // Liga o motor e permite verificações; lança Falha se o motor não sobe.
    virtual void ligar() = 0;
    // Deixa de permitir verificações.
    virtual void desligar() = 0;
    // Começa uma verificação em segundo plano agora.
    virtual void verificar() = 0;
};

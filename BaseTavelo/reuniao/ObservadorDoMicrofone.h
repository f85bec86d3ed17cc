#pragma once

#include <functional>

// Avisa quando o uso do microfone pode ter mudado. aoMudar roda na thread principal;
// depois de desligar() nenhuma chamada chega. Um observador que nunca chama é válido.
class ObservadorDoMicrofone {
public:
    virtual ~ObservadorDoMicrofone() = default;

    virtual void ligar(std::function<void()> aoMudar) = 0;
    virtual void desligar() = 0;
};

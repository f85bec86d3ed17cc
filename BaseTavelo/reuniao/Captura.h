#pragma once

#include <functional>

class Conta;
class Gravador;
class Vigia;

// Liga gravador, vigia e conta, uma vez, na composição: o gravador só grava com
// a conta conectada, marca as gravações com o endereço do Portal e segue o
// prazo de guarda da configuração; o vigia roda enquanto a conta estiver
// conectada; na saída da conta, a gravação em andamento para e fica guardada.
// As funções ligadas seguram gravador e vigia sem mantê-los vivos.
struct Captura {
    static void ligar(Gravador& gravador, Vigia& vigia, Conta& conta, std::function<void()> aoEntrar = {},
                      std::function<void()> aoCair = {}, std::function<void()> aoConfigurar = {});
};

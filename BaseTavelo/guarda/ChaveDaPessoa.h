#pragma once

#include "guarda/ArmazemDoChaveiro.h"
#include "guarda/Chaveiro.h"
#include "guarda/Cofre.h"
#include "guarda/Guarda.h"

#include <functional>
#include <memory>
#include <optional>

// O provedor de chave do gravador: o Cofre da pessoa conectada, lido do
// chaveiro a cada chamada (nada fica guardado entre chamadas).
class ChaveDaPessoa {
public:
    // Identificador da pessoa conectada; ausente sem ninguém.
    using Usuario = std::function<std::optional<QString>()>;

    // Sem usuário: Alerta::semChave. Senão a chave mestra de `servico` no `lugar`,
    // que só pode ser criada enquanto a guarda não tem áudio cifrado, e dela o
    // Cofre da pessoa. Erros do chaveiro passam como vêm.
    static Cofre obter(const std::optional<QString>& usuario, const Guarda& guarda, const LugarDoChaveiro& lugar,
                       ArmazemDoChaveiro& armazem, const QString& servico = Chaveiro::servicoPadrao);

    // A função que a composição entrega ao Gravador, por exemplo:
    //   ChaveDaPessoa::provedor([&conta] { return conta.usuario(); }, Guarda::padrao(), lugar,
    //                           std::make_shared<ChaveiroDoSistema>())
    static std::function<Cofre()> provedor(Usuario usuario, Guarda guarda, LugarDoChaveiro lugar,
                                           std::shared_ptr<ArmazemDoChaveiro> armazem,
                                           QString servico = Chaveiro::servicoPadrao);
};

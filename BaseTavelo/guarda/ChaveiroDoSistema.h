#pragma once

#include "guarda/ArmazemDoChaveiro.h"

#include <chrono>

// O chaveiro da sessão pelo Secret Service (gnome-keyring, KWallet…), via
// libsecret. Cada item é um segredo binário do esquema "taveloapp.Chaveiro"
// com os atributos service, account e lugar (mais grupo na proteção de dados),
// e toda consulta nomeia todos eles: o serviço casa qualquer item que tenha ao
// menos os atributos pedidos. As operações rodam uma de cada vez numa thread
// própria do processo ("taveloapp.chaveiro"), cada uma com a sua conexão; quem
// chama espera no máximo o prazo: se o serviço não responde (ou um pedido de
// destrancar fica sem resposta) até lá, a espera acaba em
// FalhaDoChaveiro::semResposta, a operação é cancelada e o resultado que ainda
// vier dela é descartado.
class ChaveiroDoSistema : public ArmazemDoChaveiro {
public:
    static constexpr std::chrono::milliseconds prazoPadrao{30000};

    explicit ChaveiroDoSistema(std::chrono::milliseconds prazo = prazoPadrao) : prazo_(prazo) {}

    std::optional<QByteArray> ler(const QString& servico, const QString& conta,
                                  const LugarDoChaveiro& lugar) override;
    void gravar(const QByteArray& dados, const QString& servico, const QString& conta,
                const LugarDoChaveiro& lugar) override;
    void apagar(const QString& servico, const QString& conta,
                const LugarDoChaveiro& lugar) noexcept override;

private:
    std::chrono::milliseconds prazo_;
};

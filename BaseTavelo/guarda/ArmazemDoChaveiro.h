#pragma once

#include "guarda/LugarDoChaveiro.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Armazém de itens do chaveiro (senhas genéricas com serviço, conta e lugar).
// ler e gravar lançam FalhaDoChaveiro; apagar nunca falha.
class ArmazemDoChaveiro {
public:
    virtual ~ArmazemDoChaveiro() = default;

    // Os dados do item; ausente quando não há o item.
    virtual std::optional<QByteArray> ler(const QString& servico, const QString& conta,
                                          const LugarDoChaveiro& lugar) = 0;
    // Cria o item ou troca os dados dele.
    virtual void gravar(const QByteArray& dados, const QString& servico, const QString& conta,
                        const LugarDoChaveiro& lugar) = 0;
    // Remove o item; a situação é ignorada.
    virtual void apagar(const QString& servico, const QString& conta,
                        const LugarDoChaveiro& lugar) noexcept = 0;
};

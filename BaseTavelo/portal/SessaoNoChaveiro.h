#pragma once

#include "guarda/ArmazemDoChaveiro.h"
#include "guarda/LugarDoChaveiro.h"
#include "portal/GuardaDaSessao.h"
#include "tarefas/FilaSerial.h"

#include <QString>
#include <memory>

// A sessão do Portal num item do chaveiro: conta "sessao-do-portal", conteúdo
// exatamente os bytes UTF-8 do token de renovação. O chaveiro é consultado
// numa fila própria ("taveloapp.sessao"), nunca na thread principal.
class SessaoNoChaveiro : public GuardaDaSessao {
public:
    static inline const QString conta = QStringLiteral("sessao-do-portal");

    SessaoNoChaveiro(QString servico, LugarDoChaveiro lugar, std::shared_ptr<ArmazemDoChaveiro> armazem);

    QCoro::Task<std::optional<QString>> ler() override;
    QCoro::Task<> guardar(QString renovacao) override;
    QCoro::Task<> apagar() override;

    const QString& servico() const { return servico_; }
    const LugarDoChaveiro& lugar() const { return lugar_; }

private:
    QString servico_;
    LugarDoChaveiro lugar_;
    std::shared_ptr<ArmazemDoChaveiro> armazem_;
    std::shared_ptr<FilaSerial> fila_;
};

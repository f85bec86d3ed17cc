#pragma once

#include "portal/SessaoDoPortal.h"

#include <QCoro/QCoroTask>
#include <QString>

// Troca e renovação de tokens e saída. As operações que falham lançam FalhaDeConta.
class ServicoDoPortal {
public:
    virtual ~ServicoDoPortal() = default;

    virtual QCoro::Task<SessaoDoPortal> trocar(QString codigo, QString verificador, QString retorno) = 0;
    virtual QCoro::Task<SessaoDoPortal> renovar(QString renovacao) = 0;
    // Nunca falha.
    virtual QCoro::Task<void> sair(QString acesso) = 0;
};

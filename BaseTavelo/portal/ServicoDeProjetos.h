#pragma once

#include "portal/ProjetoDoApp.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

// A lista de projetos da pessoa, na ordem do Portal. Falhas lançam FalhaDeConta.
class ServicoDeProjetos {
public:
    virtual ~ServicoDeProjetos() = default;

    virtual QCoro::Task<QList<ProjetoDoApp>> projetos(QString acesso) = 0;
};

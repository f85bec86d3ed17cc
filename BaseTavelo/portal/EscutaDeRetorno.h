#pragma once

#include "Falha.h"

#include <QCoro/QCoroTask>
#include <QUrl>
#include <QtGlobal>

// A espera pelo retorno terminou porque a escuta foi fechada.
class EsperaCancelada : public Falha {
public:
    EsperaCancelada() : Falha(QStringLiteral("A espera pelo retorno do navegador foi cancelada.")) {}
};

// A escuta em 127.0.0.1 que recebe a volta do navegador, uma por entrada.
class EscutaDeRetorno {
public:
    virtual ~EscutaDeRetorno() = default;

    // Passa a escutar numa porta escolhida pelo sistema e devolve a porta.
    // Lança FalhaDeConta::semConexao() (ou o erro da criação) quando não dá.
    virtual QCoro::Task<quint16> abrir(QString estado) = 0;
    // O endereço completo do primeiro retorno válido (com o estado esperado).
    // Lança EsperaCancelada quando a escuta é fechada antes.
    virtual QCoro::Task<QUrl> esperar() = 0;
    // Para de escutar e acorda um esperar() pendente com EsperaCancelada.
    // Pode ser chamado de novo, e depois de um retorno só fecha a porta.
    virtual void fechar() = 0;
};

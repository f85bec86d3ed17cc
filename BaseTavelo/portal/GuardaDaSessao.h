#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// Onde a conta guarda o token de renovação da sessão do Portal (só ele: o
// token de acesso vive na memória). As operações rodam fora da thread
// principal e são feitas na ordem em que foram pedidas.
class GuardaDaSessao {
public:
    virtual ~GuardaDaSessao() = default;

    // O texto guardado; ausente só quando não há o item. Um erro de leitura (chaveiro
    // trancado, sem resposta no prazo) lança: a sessão continua, e a leitura volta depois.
    virtual QCoro::Task<std::optional<QString>> ler() = 0;
    // Guarda o texto; lança quando não consegue.
    virtual QCoro::Task<> guardar(QString renovacao) = 0;
    // Remove o texto; nunca falha. Quem não precisa esperar pode ignorar a tarefa:
    // o pedido já está na fila, antes de qualquer outro feito depois.
    virtual QCoro::Task<> apagar() = 0;
};

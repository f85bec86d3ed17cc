#pragma once

#include "portal/EscutaDeRetorno.h"

#include <QPointer>
#include <chrono>
#include <memory>

class QThread;
class TrabalhadorDaEscuta;

// A escuta da volta do navegador: um QTcpServer em 127.0.0.1, porta escolhida
// pelo sistema, na própria thread "taveloapp.retorno". Todo o estado dela
// (servidor, conexões, o primeiro resultado, a espera pendente) só é tocado
// nessa thread. Uma por entrada; a primeira volta válida vale, as seguintes
// recebem a página e não mudam nada. Contra um processo local que abra
// conexões sem parar: no máximo `maiorNumeroDeConexoes` ficam abertas (quando
// chega outra, sai a parada mais antiga, depois a de meio pedido mais antiga,
// nunca uma que já mandou a linha do pedido nem uma que ainda não teve
// `carenciaDoPedido` para mandá-la: sem nenhuma que possa sair, as novas
// esperam na fila do sistema) e uma conexão que não manda o pedido em
// `prazoDoPedido` é fechada.
class EscutaLocal : public EscutaDeRetorno {
public:
    static constexpr int maiorNumeroDeConexoes = 16;
    static constexpr std::chrono::milliseconds carenciaDoPedido{100};
    static constexpr std::chrono::milliseconds prazoPadrao{10000};

    explicit EscutaLocal(std::chrono::milliseconds prazoDoPedido = prazoPadrao);
    ~EscutaLocal() override;
    EscutaLocal(const EscutaLocal&) = delete;
    EscutaLocal& operator=(const EscutaLocal&) = delete;

    QCoro::Task<quint16> abrir(QString estado) override;
    QCoro::Task<QUrl> esperar() override;
    void fechar() override;

private:
    std::unique_ptr<QThread> thread_;
    QPointer<TrabalhadorDaEscuta> trabalhador_;
};

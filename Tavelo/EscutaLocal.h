#pragma once

#include "portal/EscutaDeRetorno.h"

#include <QPointer>
#include <memory>

class QThread;
class TrabalhadorDaEscuta;

// A escuta da volta do navegador: um QTcpServer em 127.0.0.1, porta escolhida
// pelo sistema, na própria thread "taveloapp.retorno". Todo o estado dela
// (servidor, conexões, o primeiro resultado, a espera pendente) só é tocado
// nessa thread. Uma por entrada; a primeira volta válida vale, as seguintes
// recebem a página e não mudam nada.
class EscutaLocal : public EscutaDeRetorno {
public:
    EscutaLocal();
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

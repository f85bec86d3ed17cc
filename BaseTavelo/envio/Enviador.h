#pragma once

#include "guarda/EnvioDaGravacao.h"
#include "guarda/Gravacao.h"
#include "portal/ServicoDeEnvio.h"
#include "tarefas/Tarefa.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QUuid>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Conta;
class Gravador;

// A fila de envio: leva ao Portal, uma por vez e da mais antiga para a mais nova,
// as gravações guardadas deste Portal que esperam envio, guarda o resultado de
// cada uma no registro dela (pelo gravador) e, em problema passageiro, pausa com
// espera crescente. Também confere se o Portal ainda tem o que aceitou. Vive na
// thread principal; só a leitura e a decifração do áudio (numa thread de
// trabalho) e a transferência (no cliente do Portal) saem dela.
class Enviador : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool rodando READ rodando NOTIFY filaMudou)
    Q_PROPERTY(int falhasSeguidas READ falhasSeguidas NOTIFY filaMudou)

public:
    // Como esperar numa pausa: termina depois da duração ou, sem erro, logo que
    // a tarefa da pausa for cancelada.
    using Esperar = std::function<QCoro::Task<>(std::chrono::milliseconds, Cancelamento)>;
    // Gravação e, num envio recusado, o motivo.
    using AoConcluir = std::function<void(const Gravacao&, std::optional<QString>)>;

    static inline const QString textoSemAudio = QStringLiteral("Não foi possível abrir o áudio desta gravação.");
    static inline const QString textoIdEmUso =
        QStringLiteral("O Portal já tem outra gravação com este identificador.");

    // `esperar` vazio: dorme no relógio monotônico. Já devolve à fila os envios
    // interrompidos (o que estava "enviando" volta a "aguardando").
    Enviador(Gravador& gravador, Conta& conta, std::shared_ptr<ServicoDeEnvio> servico, Esperar esperar = {},
             QObject* pai = nullptr);
    ~Enviador() override;

    // Garante que a fila rode; cancela uma pausa em curso e zera as falhas seguidas.
    void verificar();
    // Confere uma vez, uma gravação por vez, se o Portal ainda tem as enviadas.
    QCoro::Task<> conferir();
    // Ações da pessoa: só numa gravação que falhou / que o Portal não tem.
    void tentarDeNovo(const Gravacao& gravacao);
    void enviarDeNovo(const Gravacao& gravacao);

    // 30 s × 2^(n − 1), no máximo 1 800 s.
    static std::chrono::seconds espera(int depoisDe);

    AoConcluir aoConcluir;
    std::function<bool()> envioBloqueado = [] { return false; };

    // Estado (para as telas e os testes).
    bool rodando() const { return fila_.has_value(); }
    int falhasSeguidas() const { return falhasSeguidas_; }
    bool conferindo() const { return conferindo_; }
    const std::optional<Tarefa<>>& fila() const { return fila_; }
    const std::optional<Tarefa<>>& pausa() const { return pausa_; }
    // A última ação da pessoa (tentar ou enviar de novo), que guarda "aguardando" e roda a fila.
    const std::optional<Tarefa<>>& acaoDaPessoa() const { return acaoDaPessoa_; }
    const std::optional<Tarefa<>>& retomada() const { return retomada_; }

signals:
    void filaMudou();

private:
    QCoro::Task<> retomarInterrompidas();
    // Guarda "enviada" de uma gravação que o Portal recebeu; avisa quando guardou.
    QCoro::Task<bool> registrarRecebida(QUuid id);
    QCoro::Task<> laco();
    std::optional<Gravacao> proxima() const;
    QCoro::Task<bool> enviar(Gravacao gravacao);
    QCoro::Task<bool> pausar();
    // O registro pelo gravador; responde depois do disco.
    QCoro::Task<bool> registrar(QUuid id, EnvioDaGravacao::Codigo codigo, std::optional<QString> motivo,
                                std::optional<QUuid> idNoPortal);
    std::optional<Gravacao> atual(const QUuid& id) const;
    void recomecar(const Gravacao& gravacao, EnvioDaGravacao::Codigo exigido);
    bool conectada() const;
    bool doPortal(const Gravacao& gravacao) const;

    QPointer<Gravador> gravador_;
    QPointer<Conta> conta_;
    std::shared_ptr<ServicoDeEnvio> servico_;
    Esperar esperar_;
    std::optional<Tarefa<>> fila_;
    std::optional<Tarefa<>> retomada_;  // a devolução à fila feita na criação
    // Recebidas pelo Portal cujo "enviada" não chegou ao disco (com o id no Portal).
    QHash<QUuid, std::optional<QUuid>> recebidasSemRegistro_;
    bool deNovo_ = false;
    int falhasSeguidas_ = 0;
    bool conferindo_ = false;
    std::optional<Tarefa<>> pausa_;
    std::optional<Tarefa<>> acaoDaPessoa_;
};

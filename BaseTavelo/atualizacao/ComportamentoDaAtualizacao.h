#pragma once

#include "atualizacao/LigacaoDoAtualizador.h"
#include "gravacao/GravacaoEmCurso.h"
#include "tarefas/Tarefa.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// A máquina de estados da atualização: procura versão nova a cada seis horas
// enquanto a conta está conectada (e quando pedem), acompanha o download do
// motor e instala (o app fecha e abre de novo) só quando nenhuma gravação
// está em andamento. Uma versão pedida pelo Portal ou marcada como crítica
// instala assim que puder; as outras esperam "Reiniciar para atualizar".
// Vive na thread principal.
class ComportamentoDaAtualizacao : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ligado READ ligado NOTIFY ligadoMudou)
    Q_PROPERTY(bool esperandoGravacao READ esperandoGravacao NOTIFY esperandoGravacaoMudou)
    Q_PROPERTY(QString situacao READ textoDaSituacao NOTIFY situacaoMudou)
    Q_PROPERTY(QString versaoPronta READ textoDaVersaoPronta NOTIFY situacaoMudou)

public:
    struct Estado {
        // naoInstalou: a versão pronta não pôde ser trocada pela em uso; uma procura nova pode começar.
        enum class Caso { parado, procurando, baixando, pronta, emDia, falhou, naoInstalou };
        Caso caso = Caso::parado;
        QString versao;  // só em baixando e pronta
        bool feedNaoConfiavel = false;  // só em falhou: o feed veio sem assinatura que confira, vencido ou velho

        static Estado parado() { return {Caso::parado, {}}; }
        static Estado procurando() { return {Caso::procurando, {}}; }
        static Estado baixando(QString versao) { return {Caso::baixando, std::move(versao)}; }
        static Estado pronta(QString versao) { return {Caso::pronta, std::move(versao)}; }
        static Estado emDia() { return {Caso::emDia, {}}; }
        static Estado falhou(bool feedNaoConfiavel = false) { return {Caso::falhou, {}, feedNaoConfiavel}; }
        static Estado naoInstalou() { return {Caso::naoInstalou, {}}; }

        friend bool operator==(const Estado&, const Estado&) = default;
    };

    // Espera entre verificações; volta cedo (sem erro) quando a tarefa é cancelada.
    using Esperar = std::function<QCoro::Task<>(Cancelamento, std::chrono::milliseconds)>;

    static constexpr std::chrono::seconds intervalo{21600};

    // `esperar` vazio: o sono da tarefa no relógio monotônico.
    ComportamentoDaAtualizacao(LigacaoDoAtualizador& ligacao, GravacaoEmCurso& gravacao,
                               std::function<bool()> obrigatoria, std::function<bool()> versaoNovaPublicada,
                               Esperar esperar = {}, QObject* pai = nullptr);
    ~ComportamentoDaAtualizacao() override;

    const Estado& estado() const { return estado_; }
    bool esperandoGravacao() const { return esperandoGravacao_; }
    bool ligado() const { return ligacao_.ligado(); }
    std::optional<QString> versaoPronta() const;
    GravacaoEmCurso& gravacao() const { return gravacao_; }
    bool temInstalacao() const { return static_cast<bool>(instalacao_); }
    const std::optional<Tarefa<>>& ciclo() const { return ciclo_; }
    const std::optional<Tarefa<>>& espera() const { return espera_; }
    QString textoDaSituacao() const;
    QString textoDaVersaoPronta() const { return versaoPronta().value_or(QString()); }

    // A conta conectou ou desconectou (uma vez na partida, e a cada entrada e saída).
    void acompanhar(bool conectada);
    // A informação da porteira mudou (configuração nova, versão publicada lida).
    void reavaliar();
    // "Verificar atualizações".
    Q_INVOKABLE void verificarAgora() { procurar(); }
    // "Reiniciar para atualizar".
    Q_INVOKABLE void reiniciarParaAtualizar() { instalarQuandoPuder(); }

    // Eventos do motor (casca).
    void encontrou(const QString& versao);
    void naoEncontrou();
    // `feedNaoConfiavel`: a falha foi o feed recusado (a tela diz que ele não pôde ser conferido).
    void falhou(bool feedNaoConfiavel = false);
    void terminou(bool comFalha);
    void pronta(const QString& versao, bool critica, std::function<void()> instalar);
    // Antes de reabrir o app: com gravação em andamento, reabre quando ela
    // terminar e responde true; sem gravação, false (reabrir já).
    bool adiarReabertura(std::function<void()> reabrir);

signals:
    void situacaoMudou();
    void esperandoGravacaoMudou();
    void ligadoMudou();

private:
    void procurar();
    void instalarQuandoPuder();
    void mudar(Estado novo);
    void mudarEsperando(bool esperando);
    Tarefa<> iniciarCiclo();

    Estado estado_;
    bool esperandoGravacao_ = false;
    LigacaoDoAtualizador& ligacao_;
    GravacaoEmCurso& gravacao_;
    std::function<bool()> obrigatoria_;
    std::function<bool()> versaoNovaPublicada_;
    Esperar esperar_;
    std::function<void()> instalacao_;
    std::optional<Tarefa<>> ciclo_;
    std::optional<Tarefa<>> espera_;
};

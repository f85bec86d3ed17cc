#pragma once

#include "gravacao/ConexaoDoPulse.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Se o som da reunião sai num alto-falante (e o microfone o ouve de volta) ou num fone de
// ouvido, pelo que o servidor de som diz de cada sink: o tipo da porta ativa (o fone que se
// pluga numa placa "interna" muda a porta, não o aparelho) e, sem ele, o form factor do
// aparelho ("device.form_factor": o headset Bluetooth, a caixa de som). Acompanha na thread
// da sua conexão ("taveloapp.saida"), refazendo a consulta a cada mudança de sink ou do
// servidor; quem pergunta só lê um atômico, de qualquer thread. Nada espera o servidor.
class SaidaEmAltoFalante {
public:
    // Verdadeiro para alto-falante, falso para fone de ouvido, headset ou fone de mão, vazio
    // quando o sink não diz (um sink nulo, HDMI sem form factor).
    static std::optional<bool> doSink(const pa_sink_info& info);

    // Os nomes dos sinks que tocam a reunião, lidos na thread da conexão a cada consulta.
    using Sinks = std::function<std::vector<QByteArray>()>;
    // Hoje, o sink padrão (o que a captura do computador segue).
    static Sinks sinkPadrao();

    // Começa a acompanhar já, sem esperar a conexão.
    explicit SaidaEmAltoFalante(Sinks sinks = sinkPadrao());
    ~SaidaEmAltoFalante();
    SaidaEmAltoFalante(const SaidaEmAltoFalante&) = delete;
    SaidaEmAltoFalante& operator=(const SaidaEmAltoFalante&) = delete;

    // Se a remoção do eco deve rodar: algum sink da reunião é alto-falante ou não diz o que é
    // (tirar o eco que não há não estraga a voz). Verdadeiro até a primeira resposta.
    bool agora() const { return altoFalante_.load(std::memory_order_relaxed); }
    // Se já houve uma resposta do servidor.
    bool respondeu() const { return respondeu_.load(std::memory_order_acquire); }

private:
    struct Rodada;
    void aoFicarPronta();
    void consultar();
    static void aoEvento(pa_context*, pa_subscription_event_type_t, uint32_t, void* dados);
    static void aoSink(pa_context*, const pa_sink_info* info, int fim, void* dados);

    Sinks sinks_;
    std::atomic<bool> altoFalante_{true};
    std::atomic<bool> respondeu_{false};
    unsigned geracao_ = 0; // na thread do laço: só a rodada mais nova vale
    std::vector<std::unique_ptr<Rodada>> rodadas_;
    ConexaoDoPulse conexao_{"taveloapp.saida", "saida"}; // por último: para antes do resto sumir
};

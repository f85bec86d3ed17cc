#pragma once

#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include <pulse/pulseaudio.h>

// A saída do reprodutor: um fluxo de reprodução libpulse no sink padrão (PulseAudio ou o
// servidor pulse do PipeWire), em float de 32 bits intercalado. Nada aqui bloqueia quem
// chama: a conexão e o fluxo sobem na thread própria ("taveloapp.reprodutor"), e as
// respostas chegam pelos retornos, chamados nessa thread. Cada fluxo pertence a uma sessão
// (um número que o reprodutor dá a cada reprodução); o que é de outra sessão é ignorado.
class SaidaDoReprodutor {
public:
    // O fluxo da sessão ficou pronto (erro vazio) ou não subiu (erro em português).
    using Resposta = std::function<void(std::uint64_t sessao, QString erro)>;
    // Um pedaço da sessão saiu inteiro para o servidor; o último (fim) só depois de tocado
    // até o fim. Um fluxo que cai depois de pronto também conclui com fim.
    using Concluido = std::function<void(std::uint64_t sessao, bool fim)>;

    SaidaDoReprodutor(Resposta resposta, Concluido concluido);
    ~SaidaDoReprodutor();
    SaidaDoReprodutor(const SaidaDoReprodutor&) = delete;
    SaidaDoReprodutor& operator=(const SaidaDoReprodutor&) = delete;

    // Troca o fluxo por um novo desta sessão, com a taxa e os canais dados (conecta ao
    // servidor se preciso). Volta na hora; a resposta vem depois.
    void abrir(std::uint64_t sessao, int taxa, int canais);
    // Põe um pedaço na fila do fluxo da sessão (amostras intercaladas). De qualquer thread.
    void empurrar(std::uint64_t sessao, std::vector<float> amostras, bool fim);
    // Solta o fluxo e o que estava na fila; nada mais é concluído.
    void parar();

private:
    struct Pedaco {
        std::vector<float> amostras;
        std::size_t escritos = 0;  // bytes já entregues ao servidor
        bool fim = false;
    };

    // Com a trava (ou na thread do laço).
    void novoContexto();
    void soltarContexto();
    void criarFluxo();
    void soltarFluxo();
    void escrever();
    void falharPedido(const QString& erro);
    static void aoMudarContexto(pa_context* c, void* dados);
    static void aoMudarFluxo(pa_stream* s, void* dados);
    static void aoPedirDados(pa_stream* s, std::size_t bytes, void* dados);
    static void aoDrenar(pa_stream* s, int sucesso, void* dados);

    Resposta resposta_;
    Concluido concluido_;
    pa_threaded_mainloop* laco_ = nullptr;
    pa_context* contexto_ = nullptr;
    pa_stream* fluxo_ = nullptr;
    std::uint64_t sessao_ = 0;     // a do fluxo atual (ou do pedido de fluxo)
    bool pedido_ = false;          // abrir() espera o contexto ou o fluxo ficar pronto
    int taxa_ = 0;
    int canais_ = 0;
    std::deque<Pedaco> fila_;
};

#pragma once

#include "gravacao/Acumulador.h"
#include "gravacao/ConexaoDoPulse.h"
#include "gravacao/FonteDeAudio.h"

#include <pulse/pulseaudio.h>

#include <QByteArray>

#include <atomic>
#include <memory>

// Um fluxo de gravação no dispositivo padrão do servidor de som: a base do microfone e do
// áudio do computador, que só dizem qual dispositivo, em que formato e quando a fonte está
// disponível.
//
// As capturas do processo dividem uma conexão com o servidor e a thread dela
// ("taveloapp.captura"): a conexão sobe com a primeira captura que inicia e some quando a
// última para (parada, não custa nada). Ela se religa sozinha, também depois de o servidor
// reiniciar, e a cada conexão pronta se inscreve de novo nas mudanças do servidor, das fontes
// e dos sinks e religa todas as capturas; a inscrição, uma só, avisa cada uma delas.
//
// Cada captura pede ao servidor pedaços de 100 ms (PA_STREAM_ADJUST_LATENCY), para o começo e
// o fim da reunião chegarem ao arquivo, e entrega blocos de 100 ms (Acumulador), por menores
// que sejam os pedaços do servidor; ao parar, o que já chegou e o bloco incompleto entram. O
// fluxo tem prazo para ficar pronto; sem ele, a fonte fica indisponível e tenta de novo a cada
// 5 s. Um fluxo pronto que não entrega nada por 2 s (servidor parado, ou um dispositivo que
// sumiu e deixou o fluxo mudo) deixa a fonte indisponível até os dados voltarem, e ela confere o
// dispositivo a cada 5 s. Depois de uma falha, e quando o servidor responde o padrão com um nome
// de reserva ("@DEFAULT_SINK@"), o padrão é perguntado num cliente novo e curto: o pipewire-pulse
// às vezes deixa um cliente antigo com uma visão velha do padrão, sem aviso das trocas. Por isso,
// no PipeWire, com o fluxo de pé o padrão também é conferido num cliente novo a cada 5 s.
// iniciar() nunca espera o servidor; entregar roda na thread da conexão e nunca depois que
// parar() retorna.
//
// Uma subclasse chama parar() no próprio destrutor: as consultas ao servidor chamam as funções
// virtuais dela na thread da conexão.
class CapturaNoServidor : public FonteDeAudio {
public:
    // Pedaços pedidos ao servidor e blocos entregues ao misturador, em milissegundos.
    static constexpr int msPorPedaco = 100;
    static constexpr int msPorBloco = 100;
    // Prazo para o fluxo ficar pronto; depois dele, nova tentativa a cada intervaloDeReligarMs.
    static constexpr int prazoMs = ConexaoDoPulse::prazoPadraoMs;
    static constexpr int intervaloDeReligarMs = 5000;
    // Um fluxo pronto que não entrega nada por mais que isso (servidor parado) fica indisponível.
    static constexpr int silencioMaximoMs = 2000;
    // O vigia do silêncio (e da conferência do padrão no PipeWire) volta a cada tanto.
    static constexpr int vigiaMs = 1000;

    ~CapturaNoServidor() override;

    CapturaNoServidor(const CapturaNoServidor&) = delete;
    CapturaNoServidor& operator=(const CapturaNoServidor&) = delete;

    void iniciar(Entrega entregar) override;
    void parar() override;
    bool disponivel() const override { return disponivel_.load(std::memory_order_acquire); }

protected:
    // Quando a fonte se diz disponível; o resto (prazo, silêncio) vale para todas.
    struct Politica {
        // Antes de iniciar.
        bool disponivelAntesDeIniciar = false;
        // Sem fluxo, indisponível (menos enquanto a primeira tentativa não conclui, que conta
        // como disponível); senão só uma falha ou o silêncio a deixam indisponível, e parar não
        // mexe na disponibilidade.
        bool soComFluxo = false;
        // Mudanças desta facilidade (PA_SUBSCRIPTION_EVENT_SOURCE ou _SINK) religam uma
        // captura sem fluxo: talvez o dispositivo agora sirva.
        int facilidade = PA_SUBSCRIPTION_EVENT_SOURCE;
    };

    // O fluxo a montar: onde gravar e em que formato.
    struct Montagem {
        const char* dispositivo = nullptr;  // o nome da fonte (ou do monitor) no servidor
        const char* nomeDoFluxo = nullptr;
        pa_sample_spec formato{};  // float de 32 bits
        const pa_channel_map* mapa = nullptr;
    };

    explicit CapturaNoServidor(Politica politica);

    // Na thread da conexão. O dispositivo padrão desta fonte ("" sem ele).
    virtual QByteArray padrao(const pa_server_info& info) const = 0;
    // Na thread da conexão: consulta o dispositivo `nome` e responde com montar() para o que
    // servir e com fimDaConsulta() no fim da lista.
    virtual pa_operation* consultar(pa_context* contexto, const char* nome) = 0;
    void montar(const Montagem& montagem);
    void fimDaConsulta();

private:
    class Conexao;

    // Tudo abaixo roda na thread da conexão (ou com a trava).
    void ligar();
    void aoMudar(int facilidade);
    void comServidor(const pa_server_info* info);
    void perguntarNumClienteNovo();
    void aoMudarOAvulso(pa_context* c);
    void seguirCom(const QByteArray& nome);  // com o nome do dispositivo padrão ("" sem ele)
    void aoMudarOFluxo(pa_stream* s);
    void lerDoFluxo(pa_stream* s);
    void falhou();
    void desligar();
    void vigiar();
    bool mudo() const;  // um fluxo pronto sem dados há mais que silencioMaximoMs
    void cancelarConsulta();
    void marcar(bool disponivel) { disponivel_.store(disponivel, std::memory_order_release); }

    const Politica politica_;
    std::shared_ptr<Conexao> conexao_;
    std::unique_ptr<ConexaoDoPulse::Alarme> prazo_;
    std::unique_ptr<ConexaoDoPulse::Alarme> religar_;
    std::unique_ptr<ConexaoDoPulse::Alarme> vigia_;
    Entrega entregar_;
    pa_operation* consulta_ = nullptr;  // a consulta em curso (cancelada quando outra começa)
    pa_context* avulso_ = nullptr;  // o cliente novo que pergunta de novo pelo padrão
    bool conferirNumClienteNovo_ = false;  // a próxima consulta do padrão vai num cliente novo
    bool servidorPipeWire_ = false;  // o servidor pulse do PipeWire (pelo nome que ele dá)
    int voltasDoVigia_ = 0;  // segundos desde a última conferência do padrão num cliente novo
    pa_stream* fluxo_ = nullptr;
    bool fluxoPronto_ = false;
    bool partindo_ = false;  // a primeira tentativa ainda não concluiu
    pa_usec_t ultimoDado_ = 0;
    QByteArray atual_;  // o dispositivo padrão do fluxo
    Acumulador acumulador_;
    std::atomic<bool> disponivel_;
};

#pragma once

#include "gravacao/Canal.h"
#include "gravacao/LeituraDoAudio.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class FilaSerial;
class SaidaDoReprodutor;

// O reprodutor: toca uma gravação guardada (o .m4a já decifrado, só na memória) pelo
// servidor de som, escolhendo que lado da conversa ouvir. Um por app, uma gravação por vez.
//
// Lê e decodifica 10 segundos por vez na fila "taveloapp.reprodutor", com sempre um pedaço
// esperando atrás do que toca; cada pedaço que termina pede o próximo, e o último, quando
// acaba de tocar, deixa o reprodutor parado sozinho. Vive na thread principal, onde nada
// espera o servidor de som: a conexão e o fluxo sobem na thread da saída, com prazo.
class Reprodutor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString tocando READ textoDeTocando NOTIFY tocandoMudou)

public:
    static constexpr int segundosPorPedaco = 10;
    // Quanto tocar() espera o servidor de som aceitar o fluxo.
    static constexpr std::chrono::milliseconds prazoDoServidor{5000};

    explicit Reprodutor(QObject* pai = nullptr);
    ~Reprodutor() override;

    // A gravação que toca agora; nada quando parado.
    const std::optional<QUuid>& tocando() const { return tocando_; }
    QString textoDeTocando() const { return tocando_ ? tocando_->toString(QUuid::WithoutBraces) : QString(); }
    Canal canal() const { return canal_; }

    // Toca esta gravação do começo, com esta escolha de canal, trocando o que estiver tocando
    // (que para na hora). Lança FalhaDeGravacao quando o áudio não abre ou o servidor de som
    // não aceita o fluxo; então fica parado. Um tocar() ou parar() que chega antes de este
    // terminar vence: este volta sem tocar nada.
    QCoro::Task<> tocar(QUuid id, QByteArray audio, Canal canal);
    void parar();

    // O pedaço com os canais escolhidos: `ambos` o deixa como está; `microfone` (canal 1) e
    // `computador` (canal 2) copiam esse canal para todos. Sem o canal pedido, fica como está.
    static LeituraDoAudio::Pedaco selecionar(LeituraDoAudio::Pedaco pedaco, int canais, Canal canal);

signals:
    void tocandoMudou();
    // Um pedaço foi lido e posto na fila da saída (com quantos quadros).
    void pedacoAgendado(qint64 quadros);

    // Internos: respostas da saída, entregues na thread principal.
    void saidaRespondeu(quint64 sessao, QString erro);

private:
    void pararAgora();  // solta a saída e a leitura; tocando = nada
    void agendar();
    void concluido(std::uint64_t sessao, bool fim);
    void mudarTocando(std::optional<QUuid> id);

    std::unique_ptr<SaidaDoReprodutor> saida_;
    std::unique_ptr<FilaSerial> fila_;  // destruída antes da saída: os trabalhos pendentes ainda a acham
    std::optional<QUuid> tocando_;
    Canal canal_ = Canal::ambos;
    std::shared_ptr<LeituraDoAudio> leitura_;
    std::uint64_t sessao_ = 0;
    std::optional<std::uint64_t> esperandoSaida_;  // a sessão de um tocar() que espera o servidor
};

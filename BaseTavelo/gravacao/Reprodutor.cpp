#include "gravacao/Reprodutor.h"

#include "gravacao/SaidaDoReprodutor.h"
#include "guarda/FalhaDeGravacao.h"
#include "tarefas/FilaSerial.h"

#include <QCoro/QCoroSignal>
#include <QMetaObject>
#include <QPointer>

Reprodutor::Reprodutor(QObject* pai) : QObject(pai) {
    // Os retornos da saída rodam na thread dela; o trabalho segue na thread principal.
    // A saída morre (e para de chamar) antes do QObject, no destrutor abaixo.
    saida_ = std::make_unique<SaidaDoReprodutor>(
        [this](std::uint64_t sessao, QString erro) {
            QMetaObject::invokeMethod(
                this, [this, sessao, erro] { emit saidaRespondeu(sessao, erro); }, Qt::QueuedConnection);
        },
        [this](std::uint64_t sessao, bool fim) {
            QMetaObject::invokeMethod(this, [this, sessao, fim] { concluido(sessao, fim); }, Qt::QueuedConnection);
        });
    fila_ = std::make_unique<FilaSerial>(QStringLiteral("taveloapp.reprodutor"));
}

Reprodutor::~Reprodutor() {
    ++sessao_;
    fila_.reset();  // termina os trabalhos pendentes (a saída ignora os de sessões velhas)
    saida_.reset();
}

void Reprodutor::mudarTocando(std::optional<QUuid> id) {
    if (tocando_ == id) return;
    tocando_ = std::move(id);
    emit tocandoMudou();
}

void Reprodutor::pararAgora() {
    saida_->parar();
    leitura_.reset();
    if (esperandoSaida_) {
        // Acorda o tocar() que esperava o servidor: a sessão dele já não vale.
        const std::uint64_t sessao = *esperandoSaida_;
        esperandoSaida_.reset();
        emit saidaRespondeu(sessao, QString());
    }
    mudarTocando(std::nullopt);
}

void Reprodutor::parar() {
    ++sessao_;
    pararAgora();
}

QCoro::Task<> Reprodutor::tocar(QUuid id, QByteArray audio, Canal canal) {
    const std::uint64_t sessao = ++sessao_;
    pararAgora();
    QPointer<Reprodutor> eu(this);

    auto abrir = fila_->executar([audio = std::move(audio)]() mutable {
        return std::shared_ptr<LeituraDoAudio>(LeituraDoAudio::abrir(std::move(audio)));
    });
    std::shared_ptr<LeituraDoAudio> leitura = co_await abrir;  // o erro sai como veio
    if (!eu || sessao != sessao_) co_return;
    if (leitura->comprimento() <= 0) throw FalhaDeGravacao(QStringLiteral("Esta gravação não tem áudio."));

    // Liga a saída e espera o servidor aceitar o fluxo, com prazo.
    saida_->abrir(sessao, leitura->taxa(), leitura->canais());
    esperandoSaida_ = sessao;
    const auto limite = std::chrono::steady_clock::now() + prazoDoServidor;
    std::optional<QString> erro;
    for (;;) {
        const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
        if (resta.count() <= 0) break;
        auto espera = qCoro(this, &Reprodutor::saidaRespondeu, resta);
        auto resposta = co_await espera;
        if (!eu || sessao != sessao_) co_return;
        if (!resposta) break;  // prazo
        if (std::get<0>(*resposta) == sessao) {
            erro = std::get<1>(*resposta);
            break;
        }
    }
    esperandoSaida_.reset();
    if (!erro || !erro->isEmpty()) {
        saida_->parar();
        throw FalhaDeGravacao(erro ? *erro : QStringLiteral("O servidor de som não respondeu a tempo."));
    }

    leitura_ = std::move(leitura);
    canal_ = canal;
    mudarTocando(id);
    // Dois pedaços na fila: um toca enquanto o outro espera.
    agendar();
    agendar();
}

void Reprodutor::agendar() {
    if (!leitura_ || !tocando_) return;
    const std::uint64_t sessao = sessao_;
    const Canal canal = canal_;
    std::shared_ptr<LeituraDoAudio> leitura = leitura_;
    SaidaDoReprodutor* saida = saida_.get();
    QPointer<Reprodutor> eu(this);
    fila_->enviar([eu, sessao, canal, leitura, saida] {
        const std::int64_t maximo = std::int64_t(segundosPorPedaco) * leitura->taxa();
        std::optional<LeituraDoAudio::Pedaco> pedaco = leitura->ler(maximo);
        if (!pedaco) return;  // nada mais, ou a leitura falhou: os da fila tocam até o fim
        const qint64 quadros = pedaco->quadros;
        const bool fim = pedaco->fim;
        LeituraDoAudio::Pedaco escolhido = selecionar(std::move(*pedaco), leitura->canais(), canal);
        saida->empurrar(sessao, std::move(escolhido.amostras), fim);
        if (Reprodutor* alvo = eu.data()) {
            QMetaObject::invokeMethod(
                alvo,
                [eu, sessao, quadros] {
                    Reprodutor* r = eu.data();
                    if (r && r->sessao_ == sessao) emit r->pedacoAgendado(quadros);
                },
                Qt::QueuedConnection);
        }
    });
}

void Reprodutor::concluido(std::uint64_t sessao, bool fim) {
    if (sessao != sessao_ || !tocando_) return;  // de uma reprodução que já acabou
    if (fim) {
        parar();  // acabou sozinho
    } else {
        agendar();
    }
}

LeituraDoAudio::Pedaco Reprodutor::selecionar(LeituraDoAudio::Pedaco pedaco, int canais, Canal canal) {
    if (canal == Canal::ambos) return pedaco;
    const int escolhido = canal == Canal::microfone ? 0 : 1;
    if (canais <= escolhido || pedaco.quadros <= 0) return pedaco;
    const auto porQuadro = static_cast<std::size_t>(canais);
    if (pedaco.amostras.size() < static_cast<std::size_t>(pedaco.quadros) * porQuadro) return pedaco;
    float* quadro = pedaco.amostras.data();
    for (std::int64_t i = 0; i < pedaco.quadros; ++i, quadro += porQuadro) {
        const float v = quadro[escolhido];
        for (std::size_t c = 0; c < porQuadro; ++c) quadro[c] = v;
    }
    return pedaco;
}

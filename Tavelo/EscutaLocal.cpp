#include "EscutaLocal.h"

#include "portal/FalhaDeConta.h"
#include "portal/PedidoDeRetorno.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QHash>
#include <QHostAddress>
#include <QPromise>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <vector>

#include <poll.h>

// O que a espera recebe: o endereço, ou nada (fechada ou falha).
struct ChegadaDaEscuta {
    std::optional<QUrl> retorno;
    bool semConexao = false;
};

// Vive na thread da escuta.
class TrabalhadorDaEscuta : public QObject {
public:
    explicit TrabalhadorDaEscuta(std::chrono::milliseconds prazo) : prazo_(prazo) {}

    ~TrabalhadorDaEscuta() override {
        // Ninguém fica esperando para sempre.
        entregar(ChegadaDaEscuta{});
    }

    quint16 abrir(const QString& estado) {
        estado_ = estado;
        retomada_ = new QTimer(this);
        retomada_->setSingleShot(true);
        QObject::connect(retomada_, &QTimer::timeout, this, [this] { retomar(); });
        servidor_ = new QTcpServer(this);
        // Poucas aceitas à espera no Qt: com a aceitação parada, as outras ficam na fila do
        // sistema, sem descritor no processo.
        servidor_->setMaxPendingConnections(4);
        QObject::connect(servidor_, &QTcpServer::newConnection, this, [this] { aceitar(); });
        if (!servidor_->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
            delete servidor_;
            servidor_ = nullptr;
            return 0;
        }
        return servidor_->serverPort();
    }

    void esperar(std::shared_ptr<QPromise<ChegadaDaEscuta>> promessa) {
        if (chegada_) {
            cumprir(*promessa, *chegada_);
            return;
        }
        espera_ = std::move(promessa);
    }

    void fechar() {
        if (servidor_) {
            servidor_->close();
            servidor_->deleteLater();
            servidor_ = nullptr;
        }
        for (QTcpSocket* conexao : recebidos_.keys())
            conexao->abort();
        entregar(ChegadaDaEscuta{});
    }

private:
    static void cumprir(QPromise<ChegadaDaEscuta>& promessa, const ChegadaDaEscuta& chegada) {
        promessa.addResult(chegada);
        promessa.finish();
    }

    void entregar(const ChegadaDaEscuta& chegada) {
        if (chegada_)
            return;
        chegada_ = chegada;
        if (espera_) {
            auto promessa = std::move(espera_);
            espera_.reset();
            cumprir(*promessa, chegada);
        }
    }

    // Um processo local pode abrir conexões sem fim: no máximo
    // EscutaLocal::maiorNumeroDeConexoes ficam abertas (uma sai para a nova
    // entrar, assim a volta do navegador sempre acha lugar) e cada uma tem
    // `prazo_` para mandar o pedido, senão é fechada calada.
    void aceitar() {
        while (servidor_ && servidor_->hasPendingConnections()) {
            if (const auto espera = abrirEspaco(); espera.count() > 0) {
                // Todas chegaram há pouco: as novas esperam na fila do sistema, onde o pedido
                // delas (se vier) chega enquanto isso.
                servidor_->pauseAccepting();
                retomada_->start(espera);
                return;
            }
            QTcpSocket* conexao = servidor_->nextPendingConnection();
            if (!conexao)
                break;
            conexao->setParent(this);
            conexao->setReadBufferSize(PedidoDeRetorno::limite);
            recebidos_.insert(conexao, Conexao{{}, ++chegadas_, Relogio::now()});
            QTimer::singleShot(prazo_, conexao, [this, conexao] {
                if (recebidos_.contains(conexao))
                    encerrar(conexao, true);
            });
            QObject::connect(conexao, &QTcpSocket::readyRead, this, [this, conexao] { ler(conexao, false); });
            QObject::connect(conexao, &QTcpSocket::disconnected, this, [this, conexao] { ler(conexao, true); });
            QObject::connect(conexao, &QTcpSocket::errorOccurred, this, [this, conexao] { ler(conexao, true); });
            // O que chegou enquanto ela esperava na fila do Qt já está no buffer dela.
            if (conexao->bytesAvailable() > 0 || conexao->state() != QAbstractSocket::ConnectedState)
                ler(conexao, conexao->state() != QAbstractSocket::ConnectedState);
        }
    }

    void retomar() {
        if (!servidor_)
            return;
        retomada_->stop();
        servidor_->resumeAccepting();
        aceitar();
    }

    void ler(QTcpSocket* conexao, bool acabou) {
        auto i = recebidos_.find(conexao);
        if (i == recebidos_.end())
            return;  // já respondida ou fechada
        // Lê aos pedaços de até 8 192 bytes e decide depois de cada um.
        for (;;) {
            // Fechada pelo outro lado dentro de uma leitura (a da rajada): o que chegou é tudo.
            if (conexao->isOpen())
                i.value().bytes += conexao->read(PedidoDeRetorno::limite);
            const bool semMais = !conexao->isOpen() || conexao->bytesAvailable() == 0;
            const auto decisao = PedidoDeRetorno::analisar(i.value().bytes, estado_, acabou && semMais);
            if (decisao.tipo == PedidoDeRetorno::Decisao::Tipo::fecharCalado) {
                encerrar(conexao, true);
                return;
            }
            if (decisao.tipo == PedidoDeRetorno::Decisao::Tipo::responder) {
                conexao->write(decisao.resposta);
                // A resposta vai ao sistema já: a escuta pode ser fechada logo depois da entrega.
                conexao->flush();
                encerrar(conexao, false);
                if (decisao.retorno)
                    entregar(ChegadaDaEscuta{decisao.retorno, false});
                return;
            }
            if (semMais)
                return;
        }
    }

    // Com o teto cheio, sai a conexão parada mais antiga (a que nada mandou) e, só
    // sem nenhuma parada, a de meio pedido mais antiga, nunca uma que já mandou a
    // linha do pedido. Numa rajada, os avisos de leitura esperam atrás das conexões
    // novas: antes de escolher, o que o sistema já tem de cada uma é lido, e a que
    // traz o pedido é atendida ali. E só sai uma que já teve `carenciaDoPedido` para
    // mandá-lo (o navegador escreve logo depois de conectar, mas numa máquina ocupada
    // "logo" pode ser alguns milissegundos); sem nenhuma assim, devolve quanto falta.
    std::chrono::milliseconds abrirEspaco() {
        using namespace std::chrono;
        if (recebidos_.size() < EscutaLocal::maiorNumeroDeConexoes)
            return 0ms;
        lerOQueChegou();
        // Quem sai antes: a parada, e entre iguais a que chegou primeiro.
        const auto antes = [](const Conexao& a, const Conexao& b) {
            if (a.bytes.isEmpty() != b.bytes.isEmpty())
                return a.bytes.isEmpty();
            return a.ordem < b.ordem;
        };
        const auto agora = Relogio::now();
        while (recebidos_.size() >= EscutaLocal::maiorNumeroDeConexoes) {
            auto escolhida = recebidos_.cend();
            auto maisAntiga = agora;
            for (auto i = recebidos_.cbegin(); i != recebidos_.cend(); ++i) {
                maisAntiga = std::min(maisAntiga, i.value().chegada);
                if (agora - i.value().chegada < EscutaLocal::carenciaDoPedido)
                    continue;
                if (escolhida == recebidos_.cend() || antes(i.value(), escolhida.value()))
                    escolhida = i;
            }
            if (escolhida == recebidos_.cend())
                return ceil<milliseconds>(EscutaLocal::carenciaDoPedido - (agora - maisAntiga));
            encerrar(escolhida.key(), true);
        }
        return 0ms;
    }

    // Sem esperar: o que já está no buffer do Qt vai a `ler`; das conexões com algo no
    // sistema, o Qt lê e avisa readyRead (ler) na hora. Só dessas: sem nada,
    // waitForReadyRead(0) avisaria um erro de prazo.
    void lerOQueChegou() {
        const QList<QTcpSocket*> conexoes = recebidos_.keys();
        for (QTcpSocket* c : conexoes)
            if (recebidos_.contains(c) && c->bytesAvailable() > 0)
                ler(c, false);
        std::vector<pollfd> leituras;
        for (QTcpSocket* c : conexoes)
            leituras.push_back(pollfd{static_cast<int>(c->socketDescriptor()), POLLIN, 0});
        if (::poll(leituras.data(), leituras.size(), 0) <= 0)
            return;
        for (std::size_t i = 0; i < leituras.size(); ++i)
            if (leituras[i].revents != 0 && recebidos_.contains(conexoes[i]))
                conexoes[i]->waitForReadyRead(0);
    }

    void encerrar(QTcpSocket* conexao, bool calado) {
        recebidos_.remove(conexao);
        // Com a aceitação parada, o lugar que vagou recebe a próxima da fila.
        if (retomada_ && retomada_->isActive())
            QMetaObject::invokeMethod(this, [this] { retomar(); }, Qt::QueuedConnection);
        QObject::disconnect(conexao, nullptr, this, nullptr);
        QObject::connect(conexao, &QTcpSocket::disconnected, conexao, &QObject::deleteLater);
        if (calado)
            conexao->abort();
        else
            conexao->disconnectFromHost();  // depois que a resposta sai
        if (conexao->state() == QAbstractSocket::UnconnectedState)
            conexao->deleteLater();
    }

    using Relogio = std::chrono::steady_clock;
    struct Conexao {
        QByteArray bytes;  // o que chegou até agora
        quint64 ordem = 0;  // de chegada
        Relogio::time_point chegada;
    };

    std::chrono::milliseconds prazo_;
    QString estado_;
    QTcpServer* servidor_ = nullptr;
    QTimer* retomada_ = nullptr;  // a aceitação parada volta quando a mais antiga cumpre a carência
    QHash<QTcpSocket*, Conexao> recebidos_;
    quint64 chegadas_ = 0;
    std::optional<ChegadaDaEscuta> chegada_;
    std::shared_ptr<QPromise<ChegadaDaEscuta>> espera_;
};

namespace {

// Roda na thread do trabalhador e devolve o resultado num futuro.
template<typename T, typename Trabalho>
QFuture<T> naThread(TrabalhadorDaEscuta* trabalhador, Trabalho trabalho) {
    auto promessa = std::make_shared<QPromise<T>>();
    QFuture<T> futuro = promessa->future();
    promessa->start();
    const bool foi = QMetaObject::invokeMethod(
        trabalhador,
        [promessa, trabalho = std::move(trabalho)]() mutable {
            promessa->addResult(trabalho());
            promessa->finish();
        },
        Qt::QueuedConnection);
    if (!foi) {
        promessa->addResult(T{});
        promessa->finish();
    }
    return futuro;
}

} // namespace

EscutaLocal::EscutaLocal(std::chrono::milliseconds prazoDoPedido) : thread_(std::make_unique<QThread>()) {
    thread_->setObjectName(QStringLiteral("taveloapp.retorno"));
    auto* trabalhador = new TrabalhadorDaEscuta(prazoDoPedido);
    trabalhador->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, trabalhador, &QObject::deleteLater);
    trabalhador_ = trabalhador;
    thread_->start();
}

EscutaLocal::~EscutaLocal() {
    fechar();
    thread_->quit();
    thread_->wait();
}

QCoro::Task<quint16> EscutaLocal::abrir(QString estado) {
    if (!trabalhador_)
        throw FalhaDeConta::semConexao();
    auto futuro = naThread<quint16>(trabalhador_.data(), [t = trabalhador_.data(), estado] { return t->abrir(estado); });
    const quint16 porta = co_await futuro;
    if (porta == 0)
        throw FalhaDeConta::semConexao();
    co_return porta;
}

QCoro::Task<QUrl> EscutaLocal::esperar() {
    auto promessa = std::make_shared<QPromise<ChegadaDaEscuta>>();
    QFuture<ChegadaDaEscuta> futuro = promessa->future();
    promessa->start();
    TrabalhadorDaEscuta* t = trabalhador_.data();
    if (!t || !QMetaObject::invokeMethod(t, [t, promessa] { t->esperar(promessa); }, Qt::QueuedConnection))
        throw EsperaCancelada();
    const ChegadaDaEscuta chegada = co_await futuro;
    if (chegada.retorno)
        co_return *chegada.retorno;
    if (chegada.semConexao)
        throw FalhaDeConta::semConexao();
    throw EsperaCancelada();
}

void EscutaLocal::fechar() {
    if (TrabalhadorDaEscuta* t = trabalhador_.data())
        QMetaObject::invokeMethod(t, [t] { t->fechar(); }, Qt::QueuedConnection);
}

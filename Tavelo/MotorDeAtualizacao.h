#pragma once

#include "FeedDeAtualizacao.h"
#include "Falha.h"
#include "atualizacao/VersaoDoApp.h"
#include "tarefas/Tarefa.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Preferencias;
class QNetworkAccessManager;

// Erro de uma sessão do motor.
struct ErroDoMotor {
    enum class Codigo {
        semAtualizacao,       // o feed não tem versão mais nova (não é falha)
        canceladoPelaPessoa,  // verificação não permitida agora
        permissaoDeLeitura,   // os arquivos da versão foram recusados
        rede,                 // feed ou arquivo não baixou
        feedNaoConfiavel,     // feed sem assinatura que confira, ilegível, vencido ou mais velho que o último aceito
        arquivo,              // arquivo incompleto ou maior que o anunciado
        assinatura,           // assinatura que não confere com a chave da montagem
        conteudo,             // arquivo assinado, mas recusado (versão, links, tipos de entrada)
        instalacao,           // não foi possível desempacotar ou trocar a versão
    };
    Codigo codigo;
    QString texto;
};

// O motor não pôde subir.
class FalhaDoMotor : public Falha {
public:
    using Falha::Falha;
};

// Em que ponto está a versão anunciada à interface.
enum class EtapaDaAtualizacao { nova, baixada, instalando };
// Resposta da interface a uma versão.
enum class EscolhaDaAtualizacao { instalar, depois, pular };

// Os ganchos do dono do motor (o adaptador).
class DelegadoDoMotor {
public:
    virtual ~DelegadoDoMotor() = default;
    virtual bool podeVerificar() = 0;
    virtual bool podeSeguir(const ItemDaAtualizacao& item) = 0;
    virtual void achou(const ItemDaAtualizacao& item) = 0;
    virtual void naoAchou() = 0;
    virtual void abortou(const ErroDoMotor& erro) = 0;
    virtual void terminouCiclo(const std::optional<ErroDoMotor>& erro) = 0;
    // true: o delegado chama `reabrir` depois.
    virtual bool adiarReabertura(std::function<void()> reabrir) = 0;
};

// A interface que o motor usa para falar com a pessoa.
class InterfaceDoMotor {
public:
    virtual ~InterfaceDoMotor() = default;
    // Se o motor deve verificar sozinho e mandar o perfil do sistema.
    virtual void pedirPermissao(std::function<void(bool verificarSozinho, bool mandarPerfil)> responder) = 0;
    virtual void achada(const ItemDaAtualizacao& item, EtapaDaAtualizacao etapa,
                        std::function<void(EscolhaDaAtualizacao)> responder) = 0;
    virtual void prontaParaInstalar(std::function<void(EscolhaDaAtualizacao)> responder) = 0;
    virtual void naoAchada(std::function<void()> ciente) = 0;
    virtual void erro(const ErroDoMotor& erro, std::function<void()> ciente) = 0;
    virtual void instaladaEReaberta(std::function<void()> ciente) = 0;
    virtual void progresso(qint64 recebidos, qint64 total) = 0;
};

// O nosso motor de atualização: lê o feed RSS no Portal e só segue com um feed
// assinado com a chave da montagem, dentro da validade e não mais velho que o
// último aceito (guardado em `estado`; uma recusa vai ao registro
// "taveloapp.atualizacao" com o motivo), baixa a versão mais
// nova por HTTPS conferido (só do host e porta do feed, sem redirecionamento),
// confere a assinatura Ed25519 do arquivo inteiro com a chave da montagem
// antes de desempacotar qualquer coisa, confere que o arquivo só traz arquivos
// comuns e pastas e que o tavelo-info.json dele diz a versão do feed (mais
// nova que a em uso), desempacota ao lado da versão atual,
// troca o link "atual" de uma vez (rename) e reabre o app com "--instalado".
//
// Instalação atualizável: <raiz>/versoes/<versão>/tavelo, com <raiz>/atual um
// link simbólico para a pasta da versão em uso. Vive na thread principal.
class MotorDeAtualizacao : public QObject {
    Q_OBJECT
public:
    struct Opcoes {
        QUrl feed;
        QByteArray chavePublica;  // 32 bytes
        std::optional<VersaoDoApp> instalada;
        QString raiz;  // vazio: esta instalação não se atualiza
        QList<QSslCertificate> autoridades;
        // Onde fica a emissão do último feed aceito, entre as partidas (nulo: só na memória).
        std::shared_ptr<Preferencias> estado;
        QNetworkAccessManager* rede = nullptr;  // nulo: o do processo
        // Quem espera o fim antes de reabrir (o processo atual por padrão).
        qint64 processoQueEncerra = 0;
        // Encerra o app depois de pedir a reabertura (o caminho de saída do app; padrão:
        // QCoreApplication::quit).
        std::function<void()> encerrar;
        std::chrono::milliseconds prazo{60000};
        qint64 maiorArquivo = 512LL * 1024 * 1024;
    };

    MotorDeAtualizacao(Opcoes opcoes, InterfaceDoMotor& interface, DelegadoDoMotor& delegado,
                       QObject* pai = nullptr);
    ~MotorDeAtualizacao() override;

    // A raiz atualizável em que `pasta` (a do executável) é a versão em uso; vazio se não é.
    static QString raizDe(const QString& pasta);

    // Sobe o motor; lança FalhaDoMotor quando a configuração ou a instalação não servem.
    void iniciar();
    bool sessaoEmAndamento() const { return sessao_; }
    // Verifica em segundo plano (ignorado com uma sessão em andamento).
    void verificarEmSegundoPlano();

    // Para os testes: a pasta em que a versão pronta foi desempacotada.
    const QString& pastaPronta() const { return pastaPronta_; }

private:
    QCoro::Task<> sessao(Cancelamento cancelamento);
    QCoro::Task<std::optional<QByteArray>> baixar(QUrl url, qint64 limite, QString* erro);
    // A pasta da versão desempacotada; vazia numa falha, com `recusa` dita quando o arquivo foi recusado.
    QCoro::Task<QString> desempacotar(QByteArray arquivo, QString versao, QString* recusa);
    void limparVersoesAntigas();
    void instalar();
    void reabrir();
    void terminar(const std::optional<ErroDoMotor>& erro);
    // A emissão do último feed aceito deste endereço, e a guarda de uma nova.
    std::optional<QDateTime> ultimoFeedAceito() const;
    void aceitarFeed(const QDateTime& emitido);

    Opcoes opcoes_;
    InterfaceDoMotor& interface_;
    DelegadoDoMotor& delegado_;
    bool iniciado_ = false;
    bool sessao_ = false;
    std::optional<Tarefa<>> tarefa_;
    std::optional<ItemDaAtualizacao> item_;
    QString pastaPronta_;
    QFuture<void> limpeza_;
    std::optional<QDateTime> ultimoFeed_;  // sem `estado`, a memória deste processo
};

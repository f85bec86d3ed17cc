#pragma once

#include "gravacao/Alerta.h"
#include "gravacao/FonteDeAudio.h"
#include "gravacao/GravacaoEmCurso.h"
#include "gravacao/ModoDoEco.h"
#include "guarda/Cofre.h"
#include "guarda/DadosDaGravacao.h"
#include "guarda/Guarda.h"
#include "tarefas/Tarefa.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class EscritaAdiada;
class EscritaCifrada;
class Escritor;
class Misturador;
struct NiveisDoMisturador;

// O gravador: começa, mantém e termina a gravação (duas fontes, o misturador e
// a escrita cifrada), guarda cada gravação terminada na fila "taveloapp.guarda",
// uma depois da outra, e mantém a lista das gravações guardadas. Vive na thread
// principal; as propriedades só avisam quando o valor muda de fato.
class Gravador : public QObject, public GravacaoEmCurso {
    Q_OBJECT
    Q_PROPERTY(bool gravando READ gravando NOTIFY estadoMudou)
    Q_PROPERTY(bool podeDescartar READ podeDescartar NOTIFY estadoMudou)
    Q_PROPERTY(QString acaoPrincipal READ acaoPrincipal NOTIFY estadoMudou)
    Q_PROPERTY(QString situacao READ situacao NOTIFY situacaoMudou)
    Q_PROPERTY(QDateTime agora READ agora NOTIFY agoraMudou)
    Q_PROPERTY(bool partindo READ partindo NOTIFY partindoMudou)
    Q_PROPERTY(bool temAlerta READ temAlerta NOTIFY alertaMudou)
    Q_PROPERTY(QString textoDoAlerta READ textoDoAlerta NOTIFY alertaMudou)
    Q_PROPERTY(int aguardandoEnvio READ aguardandoEnvio NOTIFY gravacoesMudou)

public:
    // pronto, ou gravando desde um instante (o `inicio` da gravação).
    struct Estado {
        std::optional<QDateTime> desde;

        static Estado pronto() { return {}; }
        static Estado gravando(QDateTime desde) { return {std::move(desde)}; }
        bool estaPronto() const { return !desde.has_value(); }
        friend bool operator==(const Estado&, const Estado&) = default;
    };

    using ProvedorDeCofre = std::function<Cofre()>;
    using FabricaDeFonte = std::function<std::shared_ptr<FonteDeAudio>()>;
    using Permissao = std::function<QCoro::Task<bool>()>;
    using Relogio = std::function<QDateTime()>;

    // `permitirMicrofone` vazio: permissão sempre dada (o servidor de som só
    // recusa abrindo o fluxo). `relogio` vazio: a hora atual em UTC.
    Gravador(Guarda guarda, ProvedorDeCofre cofre, FabricaDeFonte microfone, FabricaDeFonte computador,
             Permissao permitirMicrofone = {}, Relogio relogio = {}, QObject* pai = nullptr);
    ~Gravador() override;

    // Campos observáveis.
    const Estado& estado() const { return estado_; }
    const std::optional<Alerta>& alerta() const { return alerta_; }
    const QList<Gravacao>& gravacoes() const { return gravacoes_; }
    const QDateTime& agora() const { return agora_; }
    bool partindo() const override { return partindo_; }
    const std::optional<Tarefa<>>& guardando() const { return guardando_; }
    // O relógio da gravação em curso: um só, ativo enquanto ela dura.
    const QTimer& ponteiro() const { return ponteiro_; }
    const Guarda& guarda() const { return guarda_; }
    // Id da gravação em andamento.
    std::optional<QUuid> idAtual() const;
    // Os níveis ao vivo da gravação em andamento (nulo sem gravação).
    std::shared_ptr<NiveisDoMisturador> niveisAoVivo() const;

    // Ligados depois da construção (composição e captura).
    std::function<void()> aoGuardar;
    std::function<std::optional<ProjetoDoApp>()> projetoDaNova = [] { return std::optional<ProjetoDoApp>(); };
    std::function<bool()> autorizado = [] { return false; };
    std::optional<QUrl> portal;
    // A origem de cada gravação nova (a da montagem; o Portal sempre recebeu "mac").
    QString origem = QStringLiteral("mac");
    // Espera a chave da pessoa que está a caminho (a leitura do chaveiro, com prazo); depois
    // dela, o provedor da chave responde. Vazio: a chave já está ou não vem.
    std::function<QCoro::Task<>()> esperarChave;
    std::function<std::optional<int>()> prazoDeGuardaDias = [] { return std::optional<int>(); };
    // A preferência "Remover o eco dos alto-falantes" da próxima gravação (lida a cada começo).
    std::function<ModoDoEco()> modoDoEco = [] { return modoDoEco::padrao; };
    // No Automático: começa a acompanhar a saída da reunião e devolve a pergunta, barata e de
    // qualquer thread, "a reunião toca num alto-falante agora?". Vazio: o Automático roda
    // como Sempre.
    std::function<std::function<bool()>()> acompanharSaida;

    // Faz o codificador de cada gravação: Escritor(canais, entregar), que pode
    // lançar. Os testes trocam por um que falha.
    std::function<std::unique_ptr<Escritor>(int canais, std::function<bool(const QByteArray&)> entregar)>
        criarEscritor;

    // Intervalo do relógio da gravação, no relógio monotônico. Um segundo; os
    // testes encurtam.
    std::chrono::milliseconds intervaloDoRelogio{1000};

    // Visões só de leitura.
    QString situacao() const;
    QString acaoPrincipal() const;
    bool gravando() const override { return !estado_.estaPronto(); }
    bool podeDescartar() const { return gravando(); }
    std::optional<ProjetoDoApp> projetoAtual() const;
    int aguardandoEnvio() const;
    bool temAlerta() const { return alerta_.has_value(); }
    QString textoDoAlerta() const { return alerta_ ? alerta_->texto() : QString(); }

    // Segundos como "mm:ss" abaixo de uma hora, "h:mm:ss" a partir dela.
    static QString tempo(double segundos);

    // Operações (thread principal).
    QCoro::Task<> gravar(std::optional<QString> app = std::nullopt);
    QCoro::Task<> alternar();
    void parar();
    void descartar();
    void pararAntesDeSair();
    QCoro::Task<> guardado();
    QCoro::Task<> terminada() override;
    void apagar(const Gravacao& gravacao);
    void apagarTodas();
    void recarregar() { atualizar(); }
    void atualizar();
    // Guarda o resultado de um envio no registro da gravação; responde depois de a escrita
    // chegar ao disco, false se a chave, a leitura ou a escrita falhou.
    QCoro::Task<bool> registrarEnvio(EnvioDaGravacao envio, QUuid id);
    void mudarProjeto(std::optional<ProjetoDoApp> projeto, std::optional<QUuid> id);
    // O áudio decifrado de uma gravação guardada (um .m4a inteiro). Lança.
    QByteArray abrir(const Gravacao& gravacao) const;
    // O mesmo que abrir, em duas partes: a chave é obtida agora (lança), na thread
    // principal; a função devolvida lê e decifra, e pode rodar em qualquer thread.
    std::function<QByteArray()> leitorDoAudio(const Gravacao& gravacao) const;

    // Roda a conferência das fontes agora (também roda a cada segundo).
    void conferirFontes();

signals:
    void estadoMudou();
    void situacaoMudou();
    void alertaMudou();
    void gravacoesMudou();
    void agoraMudou();
    void partindoMudou();
    void atualMudou();

private:
    struct EmCurso {
        DadosDaGravacao dados;
        QList<std::shared_ptr<FonteDeAudio>> fontes; // microfone, computador
        std::shared_ptr<Misturador> misturador;
        std::shared_ptr<EscritaCifrada> escrita;
        Cofre cofre;
        std::shared_ptr<EscritaAdiada> adiada;
        std::chrono::steady_clock::time_point partida; // quando as fontes foram pedidas
        bool inicioAjustado = false;
    };
    struct Fechamento {
        DadosDaGravacao dados;
        std::shared_ptr<Misturador> misturador;
        std::shared_ptr<EscritaCifrada> escrita;
        Cofre cofre;
    };
    struct Guardada {
        std::optional<QString> falha;
        bool houveSom = false;
        bool escreveu = false;
    };

    // Termina a gravação em andamento (fontes paradas, estado pronto) e entrega o que falta fechar.
    std::optional<Fechamento> encerrar(bool marcarFim);
    static Guardada guardar(const Fechamento& fechamento, const Guarda& guarda);
    void concluir(const Guardada& guardada);
    void iniciarPonteiro();
    void ajustarInicio();

    // Os campos observáveis antes de uma mudança de vários deles; depois de
    // terminar a mudança, avisarMudancas emite o que de fato mudou.
    struct Observado {
        Estado estado;
        std::optional<Alerta> alerta;
        QDateTime agora;
        bool partindo = false;
        std::optional<QUuid> id;
        std::optional<ProjetoDoApp> projeto;
    };
    Observado observar() const;
    void avisarMudancas(const Observado& antes);

    void mudarAlerta(std::optional<Alerta> alerta);
    void mudarGravacoes(QList<Gravacao> lista);
    void mudarAgora(QDateTime agora);
    // A situação depende do estado e do relógio: renova o texto antes dos avisos de uma
    // mudança (quem ouve qualquer um deles já lê o novo) e diz se ele mudou.
    bool renovarSituacao();
    void mudarPartindo(bool partindo);

    bool mesmoPortal(const std::optional<QUrl>& outro) const;

    Guarda guarda_;
    ProvedorDeCofre cofre_;
    FabricaDeFonte criarMicrofone_;
    FabricaDeFonte criarComputador_;
    Permissao permitirMicrofone_;
    Relogio relogio_;

    Estado estado_;
    std::optional<Alerta> alerta_;
    QList<Gravacao> gravacoes_;
    QDateTime agora_;
    QString situacao_;
    std::optional<EmCurso> atual_;
    QTimer ponteiro_;
    bool partindo_ = false;
    std::optional<Tarefa<>> guardando_;
    // Gravações paradas que esperam ser guardadas ou descartadas: fora do reparo.
    QList<QUuid> porGuardar_;
    // A gravação que está partindo (o primeiro registro, sem fim, pode já estar no disco).
    std::optional<QUuid> emPartida_;
};

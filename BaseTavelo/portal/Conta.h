#pragma once

#include "inicio/Preferencias.h"
#include "portal/EscutaDeRetorno.h"
#include "portal/FalhaDeConta.h"
#include "portal/GuardaDaSessao.h"
#include "portal/ServicoDoPortal.h"
#include "portal/SessaoDoPortal.h"
#include "tarefas/Tarefa.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// A conta da pessoa no Portal: se ela entrou, o token de acesso (só na
// memória), o de renovação (na GuardaDaSessao), a renovação quando o acesso
// vence e a saída. Vive na thread principal; as propriedades só avisam quando
// o valor muda de fato. Toda chamada ao Portal em nome da pessoa passa por
// comAcesso().
class Conta : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool conectada READ conectada NOTIFY estadoMudou)
    Q_PROPERTY(bool entrando READ entrando NOTIFY estadoMudou)
    Q_PROPERTY(QString nome READ nome NOTIFY estadoMudou)
    Q_PROPERTY(QString falha READ textoDaFalha NOTIFY falhaMudou)
    Q_PROPERTY(QString usuario READ textoDoUsuario NOTIFY usuarioMudou)
    Q_PROPERTY(QUrl enderecoDaEntrada READ enderecoDaEntrada NOTIFY enderecoDaEntradaMudou)

public:
    // desconectada, entrando (entrada pelo navegador em curso) ou conectada com o nome.
    struct Estado {
        enum class Caso { desconectada, entrando, conectada };
        Caso caso = Caso::desconectada;
        QString nome;  // só em conectada

        static Estado desconectada() { return {}; }
        static Estado entrando() { return {Caso::entrando, {}}; }
        static Estado conectada(QString nome) { return {Caso::conectada, std::move(nome)}; }
        friend bool operator==(const Estado&, const Estado&) = default;
    };

    // Token de acesso e o instante em que vence.
    struct Acesso {
        QString valor;
        QDateTime vence;
    };

    using FabricaDeEscuta = std::function<std::shared_ptr<EscutaDeRetorno>()>;
    using Abrir = std::function<void(const QUrl&)>;
    using Relogio = std::function<QDateTime()>;

    // Chaves das preferências (textos).
    static inline const QString chaveDoNome = QStringLiteral("nomeDaConta");
    static inline const QString chaveDoPortal = QStringLiteral("portalDaSessao");
    static inline const QString chaveDoUsuario = QStringLiteral("usuarioDaConta");
    static inline const QString chaveDoProjetoPadrao = QStringLiteral("projeto.padrao");

    static constexpr std::chrono::seconds prazoPadraoDaEntrada{600};

    static inline const QString textoOutroPortal =
        QStringLiteral("Este app passou a usar outro Portal. Entre de novo.");
    static inline const QString textoSessaoPerdida = QStringLiteral("A sessão deste computador se perdeu. Entre de novo.");
    static inline const QString textoSemGuardar =
        QStringLiteral("Não foi possível guardar a sessão no chaveiro. Entre de novo.");

    // A restauração da sessão guardada começa na construção e termina na
    // próxima volta do laço (a guarda não é lida na thread principal);
    // restaurada() espera por ela. `agora` vazio: o relógio do sistema.
    Conta(QUrl portal, std::shared_ptr<ServicoDoPortal> servico, FabricaDeEscuta escuta,
          std::shared_ptr<GuardaDaSessao> guarda, Preferencias& preferencias, QString dispositivo, Abrir abrir,
          Relogio agora = {}, std::chrono::milliseconds prazoDaEntrada = prazoPadraoDaEntrada,
          QObject* pai = nullptr);
    ~Conta() override;

    // Campos observáveis.
    const Estado& estado() const { return estado_; }
    const std::optional<QString>& falha() const { return falha_; }
    const std::optional<QString>& usuario() const { return usuario_; }
    const std::optional<ConfiguracaoDoTavelo>& configuracao() const { return configuracao_; }
    const QUrl& portal() const { return portal_; }

    bool conectada() const { return estado_.caso == Estado::Caso::conectada; }
    bool entrando() const { return estado_.caso == Estado::Caso::entrando; }
    QString nome() const { return estado_.nome; }
    QString textoDaFalha() const { return falha_.value_or(QString()); }
    QString textoDoUsuario() const { return usuario_.value_or(QString()); }
    // O endereço de autorização da entrada em curso, enquanto a escuta espera o retorno
    // (vazio antes de ela abrir e depois de fechar): quem não tem navegador que abra
    // sozinho o cola em qualquer um.
    QUrl enderecoDaEntrada() const { return entrando() ? enderecoDaEntrada_ : QUrl(); }

    // Tarefas em curso (para quem precisa esperar por elas, e para os testes).
    const std::optional<Tarefa<>>& entrada() const { return entrada_; }
    const std::optional<Tarefa<QString>>& renovacaoEmCurso() const { return renovacaoEmCurso_; }
    // Termina quando a restauração da construção terminou.
    QCoro::Task<> restaurada();

    // Avisos, ligados depois da construção; rodam dentro dos passos de
    // conectar e desconectar, na thread principal.
    std::function<void()> aoConectar;             // depois de uma entrada
    std::function<void()> aoDesconectar;          // depois que uma conta conectada desconecta
    std::function<void()> aoReceberConfiguracao;  // depois de cada conexão, com configuracao() já nova

    // Começa a entrada pelo navegador (só desconectada) e a cancela.
    void entrar();
    void cancelar();
    // Renova a sessão restaurada (ao abrir o menu e ao acordar); o resultado age na conta.
    QCoro::Task<> retomar();
    // Sai: limpa a conta antes de qualquer pedido e avisa o Portal.
    QCoro::Task<> sair();
    // Um token de acesso que serve; lança FalhaDeConta.
    QCoro::Task<QString> acessoValido();

    // Roda operacao(acesso) -> QCoro::Task<R> com um acesso válido; se ela
    // (ou a obtenção do acesso) é recusada com sessaoInvalida e a conta segue
    // conectada, renova e tenta uma única vez de novo. sessaoInvalida só chega
    // a quem chama quando a conta está (ou acabou de ficar) desconectada, ou
    // na segunda recusa; semConexao e portal passam como vieram.
    template<typename Operacao>
        requires std::is_invocable_v<Operacao&, QString>
    std::invoke_result_t<Operacao&, QString> comAcesso(Operacao operacao);

    // O identificador da pessoa: o `sub` do meio de um JWT (assinatura não conferida).
    static std::optional<QString> usuarioDoAcesso(const QString& acesso);

signals:
    void estadoMudou();
    void falhaMudou();
    void usuarioMudou();
    void configuracaoMudou();
    void enderecoDaEntradaMudou();

private:
    QCoro::Task<> restaurar();
    // Guarda a renovação e, se ainda valer (a função diz), aplica a sessão. Lança
    // quando a guarda falha; devolve false quando a sessão já não vale.
    QCoro::Task<bool> conectar(SessaoDoPortal sessao, std::function<bool()> aindaVale);
    void aplicar(const SessaoDoPortal& sessao);
    void desconectar(std::optional<QString> falha);
    QCoro::Task<QString> renovar();
    static QCoro::Task<QString> renovarNoPortal(QPointer<Conta> eu, std::shared_ptr<GuardaDaSessao> guarda,
                                                std::shared_ptr<ServicoDoPortal> servico);
    QCoro::Task<QString> acessoParaOperacao();
    QCoro::Task<> entrarCorpo(Cancelamento cancelamento);
    bool acessoVale() const;
    QDateTime agora() const { return agora_ ? agora_() : QDateTime::currentDateTimeUtc(); }

    void mudarFalha(std::optional<QString> falha);
    void mudarEnderecoDaEntrada(QUrl endereco);

    Estado estado_;
    std::optional<QString> falha_;
    std::optional<QString> usuario_;
    QUrl enderecoDaEntrada_;
    std::optional<ConfiguracaoDoTavelo> configuracao_;
    QUrl portal_;
    std::shared_ptr<ServicoDoPortal> servico_;
    FabricaDeEscuta escuta_;
    std::shared_ptr<GuardaDaSessao> guarda_;
    Preferencias& preferencias_;
    QString dispositivo_;
    Abrir abrir_;
    Relogio agora_;
    std::chrono::milliseconds prazoDaEntrada_;
    std::optional<Acesso> acesso_;
    std::optional<Tarefa<>> entrada_;
    std::optional<Tarefa<QString>> renovacaoEmCurso_;
    std::optional<Tarefa<>> restauracao_;
};

template<typename Operacao>
    requires std::is_invocable_v<Operacao&, QString>
std::invoke_result_t<Operacao&, QString> Conta::comAcesso(Operacao operacao) {
    QPointer<Conta> eu(this);
    QString acesso = co_await acessoParaOperacao();
    bool recusada = false;
    try {
        auto primeira = operacao(acesso);
        co_return co_await primeira;
    } catch (const FalhaDeConta& falha) {
        if (falha.caso() != FalhaDeConta::Caso::sessaoInvalida)
            throw;
        recusada = true;
    }
    Q_ASSERT(recusada);
    if (!eu || !eu->conectada())
        throw FalhaDeConta::sessaoInvalida();
    eu->acesso_.reset();
    QString novo = co_await eu->renovar();
    auto segunda = operacao(novo);
    co_return co_await segunda;
}

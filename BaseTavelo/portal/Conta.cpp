/*
 * Keeps the Portal account. The constructor restores the last session from preferences and the
 * session guard. entrar runs the browser sign-in: local listener, authorisation page, then code
 * exchange. The access token lives only in memory and is renewed through one shared renewal task;
 * sair signs out. Coroutines hold a QPointer and re-check it after each await, since the Conta can
 * be destroyed while they wait. Fields are updated before signals are emitted.
 */
#include "portal/Conta.h"

#include "portal/Autorizacao.h"
#include "portal/RespostasDoPortal.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <exception>

namespace {

// A espera do retorno com prazo: a primeira a terminar decide. Vencido o
// prazo, a escuta é fechada (o que acorda a espera) e a entrada falha com
// semRetorno.
QCoro::Task<QUrl> comPrazo(std::shared_ptr<EscutaDeRetorno> escuta, std::chrono::milliseconds prazo) {
    // venceu is shared so the timer task and this waiting body both see it after the timer fires.
    auto venceu = std::make_shared<bool>(false);
    auto relogio = Tarefa<>::iniciar([escuta, venceu, prazo](Cancelamento c) -> QCoro::Task<> {
        auto sono = c.dormir(prazo);
        // Only a sleep that yields true marks the timeout and closes the listener; otherwise
        // nothing happens.
        if (co_await sono) {
            *venceu = true;
            escuta->fechar();
        }
    });
    std::optional<QUrl> retorno;
    std::exception_ptr erro;
    try {
        auto espera = escuta->esperar();
        retorno = co_await espera;
    } catch (...) {
        erro = std::current_exception();
    }
    // The timer is cancelled as soon as the wait ends, so it cannot close the listener or mark a
    // timeout afterwards.
    relogio.cancelar();
    if (retorno)
        co_return *retorno;
    // When the timer closed the listener, the error that closing produced is replaced by
    // semRetorno.
    if (*venceu)
        throw FalhaDeConta::semRetorno();
    std::rethrow_exception(erro);
}

// Turns an error into text for the user: a Falha gives its description, another exception its
// what(), and anything else or an empty what() a generic message.
QString descricaoDe(std::exception_ptr erro) {
    try {
        std::rethrow_exception(erro);
    } catch (const Falha& falha) {
        return falha.descricao();
    } catch (const std::exception& e) {
        const QString texto = QString::fromUtf8(e.what());
        return texto.isEmpty() ? QStringLiteral("A entrada não foi concluída. Tente de novo.") : texto;
    } catch (...) {
        return QStringLiteral("A entrada não foi concluída. Tente de novo.");
    }
}

} // namespace

Conta::Conta(QUrl portal, std::shared_ptr<ServicoDoPortal> servico, FabricaDeEscuta escuta,
             std::shared_ptr<GuardaDaSessao> guarda, Preferencias& preferencias, QString dispositivo, Abrir abrir,
             Relogio agora, std::chrono::milliseconds prazoDaEntrada, QObject* pai)
    : QObject(pai),
      portal_(std::move(portal)),
      servico_(std::move(servico)),
      escuta_(std::move(escuta)),
      guarda_(std::move(guarda)),
      preferencias_(preferencias),
      dispositivo_(std::move(dispositivo)),
      abrir_(std::move(abrir)),
      agora_(std::move(agora)),
      prazoDaEntrada_(prazoDaEntrada) {
    // The restore task holds a QPointer, so a Conta destroyed before the task runs is left alone.
    restauracao_ = Tarefa<>::iniciar([eu = QPointer<Conta>(this)](Cancelamento) -> QCoro::Task<> {
        if (!eu)
            co_return;
        auto restaurar = eu->restaurar();
        co_await restaurar;
    });
}

Conta::~Conta() {
    // A entrada em curso fecha a escuta no cancelamento e termina sem tocar na conta.
    if (entrada_)
        entrada_->cancelar();
}

QCoro::Task<> Conta::restaurada() {
    // The stored task handle is copied, so any number of callers can await the same restore; a
    // finished one is not awaited at all.
    if (restauracao_ && !restauracao_->terminou()) {
        auto restauracao = *restauracao_;
        co_await restauracao;
    }
}

QCoro::Task<> Conta::restaurar() {
    QPointer<Conta> eu(this);
    auto guarda = guarda_;
    std::optional<QString> renovacao;
    bool ilegivel = false;
    // A guard read that throws still restores the session; a guard that reads fine but holds no
    // token leaves the account disconnected without a message.
    try {
        auto leitura = guarda->ler();
        renovacao = co_await leitura;
    } catch (...) {
        // Chaveiro trancado ou lento: a sessão da última vez vale, e o token é lido de
        // novo na primeira renovação.
        ilegivel = true;
    }
    // Uma entrada começada enquanto a guarda era lida decide sozinha.
    if (!eu || estado_ != Estado::desconectada() || (!renovacao && !ilegivel))
        co_return;
    const auto nome = preferencias_.texto(chaveDoNome);
    if (!nome)
        co_return;
    const auto portalDaSessao = preferencias_.texto(chaveDoPortal);
    // The session is restored only when the stored Portal string equals this Portal's fully
    // encoded URL. Otherwise the token and name are discarded and textoOutroPortal is shown.
    if (portalDaSessao && *portalDaSessao == portal_.toString(QUrl::FullyEncoded)) {
        usuario_ = preferencias_.texto(chaveDoUsuario);
        estado_ = Estado::conectada(*nome);
        if (usuario_)
            emit usuarioMudou();
        emit estadoMudou();
        co_return;
    }
    guarda_->apagar();
    preferencias_.remover(chaveDoNome);
    mudarFalha(textoOutroPortal);
}

std::optional<QString> Conta::usuarioDoAcesso(const QString& acesso) {
    return RespostasDoPortal::usuarioDoAcesso(acesso);
}

bool Conta::acessoVale() const {
    // Access counts as valid only strictly before vence; right after a restore acesso_ is empty,
    // so the first use renews.
    return acesso_ && acesso_->vence > agora();
}

QCoro::Task<bool> Conta::conectar(SessaoDoPortal sessao, std::function<bool()> aindaVale) {
    QPointer<Conta> eu(this);
    auto guarda = guarda_;
    auto gravacao = guarda->guardar(sessao.renovacao);
    co_await gravacao;  // uma falha da guarda passa adiante e nada mais muda
    Conta* c = eu.data();
    // aindaVale is checked after the await, because the attempt may have been cancelled or
    // replaced while the token was being stored.
    if (c == nullptr || !aindaVale()) {
        // A sessão deixou de valer enquanto era guardada: não fica nada dela,
        // a menos que outra já tenha tomado o lugar.
        if (c != nullptr && c->estado_ == Estado::desconectada())
            guarda->apagar();
        co_return false;
    }
    c->aplicar(sessao);
    co_return true;
}

void Conta::aplicar(const SessaoDoPortal& sessao) {
    preferencias_.definirTexto(chaveDoNome, sessao.nome);
    preferencias_.definirTexto(chaveDoPortal, portal_.toString(QUrl::FullyEncoded));
    const std::optional<QString> usuario = usuarioDoAcesso(sessao.acesso);
    if (usuario)
        preferencias_.definirTexto(chaveDoUsuario, *usuario);
    else
        preferencias_.remover(chaveDoUsuario);
    // vence is now plus prazo seconds: prazo 3600 at 10:00 gives 11:00.
    acesso_ = Acesso{sessao.acesso, agora().addSecs(sessao.prazo)};

    // Todos os campos primeiro, os avisos depois.
    const bool usuarioMudouAgora = usuario_ != usuario;
    const bool estadoMudouAgora = estado_ != Estado::conectada(sessao.nome);
    const bool configuracaoMudouAgora = configuracao_ != sessao.tavelo;
    usuario_ = usuario;
    estado_ = Estado::conectada(sessao.nome);
    configuracao_ = sessao.tavelo;
    if (usuarioMudouAgora)
        emit usuarioMudou();
    if (estadoMudouAgora)
        emit estadoMudou();
    if (configuracaoMudouAgora)
        emit configuracaoMudou();
    // This callback runs on every applied session, even when the configuration did not change.
    if (aoReceberConfiguracao)
        aoReceberConfiguracao();
}

// The default-project key is removed only when leaving a connected state, so a failed or cancelled
// sign-in keeps it.
void Conta::desconectar(std::optional<QString> falha) {
    const bool estavaConectada = conectada();
    guarda_->apagar();
    preferencias_.remover(chaveDoNome);
    preferencias_.remover(chaveDoUsuario);
    if (estavaConectada)
        preferencias_.remover(chaveDoProjetoPadrao);

    const bool usuarioMudouAgora = usuario_.has_value();
    const bool configuracaoMudouAgora = configuracao_.has_value();
    const bool estadoMudouAgora = estado_ != Estado::desconectada();
    // Passing nullopt also clears an earlier message and signals that change.
    const bool falhaMudouAgora = falha_ != falha;
    acesso_.reset();
    usuario_.reset();
    configuracao_.reset();
    estado_ = Estado::desconectada();
    falha_ = std::move(falha);
    if (usuarioMudouAgora)
        emit usuarioMudou();
    if (configuracaoMudouAgora)
        emit configuracaoMudou();
    if (estadoMudouAgora)
        emit estadoMudou();
    if (falhaMudouAgora)
        emit falhaMudou();
    // aoDesconectar fires only when leaving a connected state, not when leaving entrando.
    if (estavaConectada && aoDesconectar)
        aoDesconectar();
}

QCoro::Task<QString> Conta::acessoValido() {
    QPointer<Conta> eu(this);
    auto espera = restaurada();
    co_await espera;
    Conta* c = eu.data();
    // Waiting for the restore first means a call made right after construction still sees the
    // restored session.
    if (c == nullptr || !c->conectada())
        throw FalhaDeConta::sessaoInvalida();
    if (c->acessoVale()) {
        // Uma cópia local: o GCC 12 move o que vem num co_return, até um membro.
        QString valor = c->acesso_->valor;
        co_return valor;
    }
    auto renovacao = c->renovar();
    co_return co_await renovacao;
}

QCoro::Task<QString> Conta::renovar() {
    // Only one renewal runs at a time, and later callers await the task already stored.
    if (!renovacaoEmCurso_) {
        // A leitura da guarda também fica dentro da tarefa: quem chega durante
        // ela espera a mesma renovação, e nunca sai um segundo pedido com um
        // token de renovação já trocado.
        auto tarefa = Tarefa<QString>::iniciar(
            [eu = QPointer<Conta>(this), guarda = guarda_, servico = servico_](Cancelamento) -> QCoro::Task<QString> {
                std::optional<QString> acesso;
                std::exception_ptr erro;
                try {
                    auto passo = Conta::renovarNoPortal(eu, guarda, servico);
                    acesso = co_await passo;
                } catch (...) {
                    erro = std::current_exception();
                }
                // The stored task is cleared before the result or error goes out, so the next call
                // after a failure starts a fresh renewal.
                if (Conta* c = eu.data(); c != nullptr)
                    c->renovacaoEmCurso_.reset();
                if (erro)
                    std::rethrow_exception(erro);
                co_return *acesso;
            });
        renovacaoEmCurso_ = tarefa;
    }
    auto emCurso = *renovacaoEmCurso_;
    co_return co_await emCurso;
}

QCoro::Task<QString> Conta::renovarNoPortal(QPointer<Conta> eu, std::shared_ptr<GuardaDaSessao> guarda,
                                             std::shared_ptr<ServicoDoPortal> servico) {
    std::optional<QString> renovacao;
    try {
        auto leitura = guarda->ler();
        renovacao = co_await leitura;
    } catch (...) {
        // Chaveiro trancado ou sem resposta: tente depois; a sessão e o token ficam.
        throw FalhaDeConta::chaveiro();
    }
    if (!eu)
        throw FalhaDeConta::sessaoInvalida();
    // A readable guard without a token means the session is gone: the account disconnects with
    // textoSessaoPerdida.
    if (!renovacao) {
        if (eu->conectada())
            eu->desconectar(textoSessaoPerdida);
        throw FalhaDeConta::sessaoInvalida();
    }

    std::optional<SessaoDoPortal> sessao;
    std::optional<FalhaDeConta> recusa;
    try {
        auto pedido = servico->renovar(*renovacao);
        sessao = co_await pedido;
    } catch (const FalhaDeConta& falha) {
        recusa = falha;
    }
    if (!eu)
        throw FalhaDeConta::sessaoInvalida();
    if (recusa) {
        // Only sessaoInvalida from the Portal ends the session; other failures are rethrown and
        // the account stays connected.
        if (recusa->caso() == FalhaDeConta::Caso::sessaoInvalida) {
            if (eu->conectada())
                eu->desconectar(FalhaDeConta::sessaoInvalida().texto());
            throw FalhaDeConta::sessaoInvalida();
        }
        // Sem rede ou recusa do Portal: a conta fica como está.
        throw *recusa;
    }
    // Saiu enquanto a renovação corria: nada é guardado.
    if (!eu->conectada())
        throw FalhaDeConta::sessaoInvalida();

    // guardou separates a failed guard write, which disconnects with textoSemGuardar, from a
    // session that stopped being valid meanwhile, which leaves the account as the other path set
    // it.
    bool guardou = true;
    bool aplicada = false;
    try {
        auto conexao = eu->conectar(*sessao, [eu] {
            const Conta* c = eu.data();
            return c != nullptr && c->conectada();
        });
        aplicada = co_await conexao;
    } catch (...) {
        guardou = false;
    }
    if (!eu)
        throw FalhaDeConta::sessaoInvalida();
    if (!guardou) {
        if (eu->conectada())
            eu->desconectar(textoSemGuardar);
        throw FalhaDeConta::sessaoInvalida();
    }
    if (!aplicada)
        throw FalhaDeConta::sessaoInvalida();
    co_return sessao->acesso;
}

QCoro::Task<QString> Conta::acessoParaOperacao() {
    QPointer<Conta> eu(this);
    try {
        auto valido = acessoValido();
        co_return co_await valido;
    } catch (const FalhaDeConta& falha) {
        // Any other failure, such as network or keychain, is rethrown unchanged.
        if (falha.caso() != FalhaDeConta::Caso::sessaoInvalida)
            throw;
    }
    if (!eu || !eu->conectada())
        throw FalhaDeConta::sessaoInvalida();
    // If the account is still connected after an invalid session, the cached access is dropped and
    // one more renewal is tried.
    eu->acesso_.reset();
    auto renovacao = eu->renovar();
    co_return co_await renovacao;
}

QCoro::Task<> Conta::retomar() {
    QPointer<Conta> eu(this);
    auto espera = restaurada();
    co_await espera;
    Conta* c = eu.data();
    if (c == nullptr || !c->conectada())
        co_return;
    try {
        auto renovacao = c->renovar();
        // Errors are swallowed here because renovarNoPortal has already disconnected the account
        // where that was needed.
        co_await renovacao;
    } catch (...) {
        // As falhas já agiram na conta.
    }
}

QCoro::Task<> Conta::sair() {
    QPointer<Conta> eu(this);
    auto espera = restaurada();
    co_await espera;
    if (!eu || !eu->conectada())
        co_return;
    // A valid in-memory access signs out directly; otherwise an access has to be obtained from the
    // stored renewal token.
    const std::optional<QString> acesso = eu->acessoVale() ? std::optional(eu->acesso_->valor) : std::nullopt;
    auto guarda = eu->guarda_;
    auto servico = eu->servico_;
    // A leitura entra na fila da guarda antes da exclusão feita ao desconectar,
    // então ainda encontra o token; a conta fica limpa antes de qualquer pedido.
    std::optional<QCoro::Task<std::optional<QString>>> leitura;
    if (!acesso)
        leitura.emplace(guarda->ler());
    eu->desconectar(std::nullopt);

    // The Portal call comes after the local disconnect; if it throws, the error reaches the caller
    // with the account already cleared.
    if (acesso) {
        auto saida = servico->sair(*acesso);
        co_await saida;
        co_return;
    }
    std::optional<QString> renovacao;
    try {
        renovacao = co_await *leitura;
    } catch (...) {
        co_return;  // sem ler o token, a sessão no Portal vence sozinha
    }
    if (!renovacao)
        co_return;
    std::optional<SessaoDoPortal> sessao;
    // A renewal is spent only to get an access for the sign-out; if it fails, the method ends
    // quietly.
    try {
        auto pedido = servico->renovar(*renovacao);
        sessao = co_await pedido;
    } catch (...) {
        co_return;
    }
    auto saida = servico->sair(sessao->acesso);
    co_await saida;
}

void Conta::entrar() {
    // Ignored unless disconnected, so a second click during entrando or when connected does not
    // start another attempt.
    if (estado_ != Estado::desconectada())
        return;
    // A tarefa começa na próxima volta do laço: o identificador e os campos
    // ficam prontos antes dos avisos.
    entrada_ = Tarefa<>::iniciar([eu = QPointer<Conta>(this)](Cancelamento cancelamento) -> QCoro::Task<> {
        if (!eu)
            co_return;
        auto corpo = eu->entrarCorpo(cancelamento);
        co_await corpo;
    });
    // Read before the reset, so falhaMudou fires only if a message was actually cleared.
    const bool falhaMudouAgora = falha_.has_value();
    estado_ = Estado::entrando();
    falha_.reset();
    emit estadoMudou();
    if (falhaMudouAgora)
        emit falhaMudou();
}

void Conta::cancelar() {
    if (entrada_)
        entrada_->cancelar();
}

// Members are copied to locals before the first await, because the Conta may be destroyed while
// waiting; afterwards only eu reaches it.
QCoro::Task<> Conta::entrarCorpo(Cancelamento cancelamento) {
    QPointer<Conta> eu(this);
    auto servico = servico_;
    const QUrl portal = portal_;
    const QString dispositivo = dispositivo_;
    const auto prazo = prazoDaEntrada_;
    const Abrir abrir = abrir_;

    std::shared_ptr<EscutaDeRetorno> escuta;
    std::exception_ptr erro;
    std::optional<SessaoDoPortal> sessao;
    std::uint64_t tratador = 0;
    try {
        escuta = escuta_();
        // Cancelar a entrada fecha a escuta, o que acorda a espera.
        tratador = cancelamento.aoCancelar([escuta] { escuta->fechar(); });
        // Each attempt gets its own verifier and state; the listener receives the state.
        const Autorizacao autorizacao;
        auto abertura = escuta->abrir(autorizacao.estado);
        const quint16 porta = co_await abertura;
        // A cancellation that arrived while the listener was opening stops here, before the
        // browser is opened.
        if (cancelamento.cancelado())
            throw EsperaCancelada();
        const QUrl endereco = autorizacao.endereco(portal, dispositivo, porta);
        if (eu)
            eu->mudarEnderecoDaEntrada(endereco);
        if (abrir)
            abrir(endereco);
        auto espera = comPrazo(escuta, prazo);
        const QUrl retorno = co_await espera;
        // codigo throws on a wrong state or on acesso_negado, and the catch below records it.
        const QString codigo = autorizacao.codigo(retorno);
        // The redirect address for the exchange is rebuilt from the same port used in the page
        // URL.
        auto troca = servico->trocar(codigo, autorizacao.verificador, Autorizacao::enderecoDeRetorno(porta));
        sessao = co_await troca;
    } catch (...) {
        erro = std::current_exception();
    }
    if (escuta) {
        // The handler is removed first, so a later cancellation does not reach this listener
        // again.
        cancelamento.retirarTratador(tratador);
        escuta->fechar();
    }
    if (!eu)
        co_return;
    // Com a escuta fechada, o endereço já não leva a lugar nenhum.
    eu->mudarEnderecoDaEntrada(QUrl());

    // A cancellation that came during the exchange without any error still counts as cancelled.
    if (!erro && cancelamento.cancelado())
        erro = std::make_exception_ptr(EsperaCancelada());
    if (erro) {
        // Cancellations, whether flagged or thrown as EsperaCancelada, disconnect without a
        // message; every other error shows its descricaoDe text.
        bool cancelada = cancelamento.cancelado();
        try {
            std::rethrow_exception(erro);
        } catch (const EsperaCancelada&) {
            cancelada = true;
        } catch (...) {
        }
        if (cancelada)
            eu->desconectar(std::nullopt);
        else
            eu->desconectar(descricaoDe(erro));
        co_return;
    }

    bool guardou = true;
    bool aplicada = false;
    try {
        auto conexao = eu->conectar(*sessao, [eu, cancelamento] {
            const Conta* c = eu.data();
            // The session is applied only while this attempt is uncancelled and the account is
            // still entrando.
            return c != nullptr && !cancelamento.cancelado() && c->entrando();
        });
        aplicada = co_await conexao;
    } catch (...) {
        guardou = false;
    }
    if (!eu)
        co_return;
    if (!guardou) {
        eu->desconectar(textoSemGuardar);
        co_return;
    }
    if (!aplicada) {
        // If the state has moved on, for example to a session from another path, it is left as is.
        if (eu->entrando())
            eu->desconectar(std::nullopt);
        co_return;
    }
    // aoConectar runs only after the token is stored and the session applied.
    if (eu->aoConectar)
        eu->aoConectar();
}

void Conta::mudarEnderecoDaEntrada(QUrl endereco) {
    // Setting the same address again emits nothing.
    if (enderecoDaEntrada_ == endereco)
        return;
    enderecoDaEntrada_ = std::move(endereco);
    emit enderecoDaEntradaMudou();
}

void Conta::mudarFalha(std::optional<QString> falha) {
    // Setting the same failure again emits nothing.
    if (falha_ == falha)
        return;
    falha_ = std::move(falha);
    emit falhaMudou();
}

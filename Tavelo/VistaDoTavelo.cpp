/*
 * Adapts the app's long-lived components for QML: each read accessor rebuilds its text or list
 * from the current component state through the TelaPrincipal, RegrasDoPainel and
 * TextosDaAtualizacao helpers, so nothing displayed is cached here. The constructor funnels
 * component change signals into three coarse signals: mudou for any re-read, listaMudou for the
 * recordings list and projetoMudou for the current project. Actions forward to the same
 * components. Asynchronous ones are launched through comecar and hold QPointer guards, because the
 * task can outlive the object it calls. The only state of its own is the pending confirmations
 * (saindo_, apagando_, descartando_), the playback channel, the last playback failure and the
 * player, which is obtained on first use.
 */
#include "VistaDoTavelo.h"

#include "gravacao/ModoDoEco.h"

#include "AvisosDoMac.h"
#include "TaveloApp.h"

#include "atualizacao/AberturaComOMac.h"
#include "atualizacao/Atualizacao.h"
#include "atualizacao/ComportamentoDaAtualizacao.h"
#include "atualizacao/LigacaoDoAtualizador.h"
#include "atualizacao/TextosDaAtualizacao.h"
#include "envio/Enviador.h"
#include "gravacao/NiveisAoVivo.h"
#include "inicio/Preferencias.h"
#include "gravacao/Permissoes.h"
#include "gravacao/Reprodutor.h"
#include "portal/Projetos.h"
#include "reuniao/Notificacoes.h"
#include "telas/LinhaDeGravacao.h"
#include "telas/RegrasDoPainel.h"
#include "telas/TelaPrincipal.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QVariantMap>
#include <QtConcurrent>

namespace {

// Maps the account state onto the screen's connection enum; the return after the switch covers a
// value outside the three listed cases by treating it as disconnected.
TelaPrincipal::Conexao conexaoDe(const Conta& conta) {
    switch (conta.estado().caso) {
    case Conta::Estado::Caso::desconectada: return TelaPrincipal::Conexao::desconectada;
    case Conta::Estado::Caso::entrando: return TelaPrincipal::Conexao::entrando;
    case Conta::Estado::Caso::conectada: return TelaPrincipal::Conexao::conectada;
    }
    return TelaPrincipal::Conexao::desconectada;
}

// An absent project becomes a QML null; a present one becomes a map with "chave" and "nome", the
// same shape doQml reads back.
QVariant paraQml(const std::optional<ProjetoDoApp>& projeto) {
    if (!projeto)
        return QVariant::fromValue(nullptr);
    return QVariantMap{{QStringLiteral("chave"), projeto->chave}, {QStringLiteral("nome"), projeto->nome}};
}

// A QML null, any non-map value, an empty map or a map without "chave" all mean "no project"; a
// missing "nome" becomes an empty string.
std::optional<ProjetoDoApp> doQml(const QVariant& valor) {
    const QVariantMap m = valor.toMap();
    if (m.isEmpty() || !m.contains(QStringLiteral("chave")))
        return std::nullopt;
    return ProjetoDoApp{m.value(QStringLiteral("chave")).toString(), m.value(QStringLiteral("nome")).toString()};
}

// Starts a detached task and ignores its cancellation token. The body is a factory that is only
// invoked inside the task, so callers capture QPointers and check them there rather than raw
// references.
void comecar(std::function<QCoro::Task<>()> corpo) {
    Tarefa<>::iniciar([corpo = std::move(corpo)](Cancelamento) -> QCoro::Task<> { co_await corpo(); });
}

} // namespace

// niveis_ is parented to this view, so it lives and dies with it.
VistaDoTavelo::VistaDoTavelo(TaveloApp& app, QObject* pai)
    : QObject(pai), app_(app), niveis_(new NiveisAoVivo(app.gravador(), this)) {
    auto avisar = [this] { emit mudou(); };
    Gravador* g = &app_.gravador();
    // Any of these recorder changes may alter some text or state on screen, so each triggers a
    // full re-read through mudou.
    for (auto sinal : {&Gravador::estadoMudou, &Gravador::situacaoMudou, &Gravador::alertaMudou,
                       &Gravador::gravacoesMudou, &Gravador::agoraMudou, &Gravador::atualMudou})
        connect(g, sinal, this, avisar);
    for (auto sinal :
         {&Conta::estadoMudou, &Conta::falhaMudou, &Conta::usuarioMudou, &Conta::enderecoDaEntradaMudou})
        connect(&app_.conta(), sinal, this, avisar);
    connect(&app_.vigia(), &Vigia::reuniaoMudou, this, avisar);
    connect(&app_.vigia(), &Vigia::automaticoMudou, this, avisar);
    for (auto sinal : {&Projetos::disponiveisMudaram, &Projetos::padraoMudou, &Projetos::avisoMudou,
                       &Projetos::opcoesMudaram})
        connect(&app_.projetos(), sinal, this, avisar);
    connect(&app_.notificacoes(), &Notificacoes::ligadosMudou, this, avisar);
    // Only changes that reach the rows raise listaMudou: the recordings themselves, the project
    // options (their count feeds each row's project choice) and the account state.
    auto lista = [this] { emit listaMudou(); };
    connect(g, &Gravador::gravacoesMudou, this, lista);
    connect(&app_.projetos(), &Projetos::opcoesMudaram, this, lista);
    connect(&app_.conta(), &Conta::estadoMudou, this, lista);
    // The current recording's project can change when the current recording changes or when the
    // recorder's state changes.
    auto projeto = [this] { emit projetoMudou(); };
    connect(g, &Gravador::atualMudou, this, projeto);
    connect(g, &Gravador::estadoMudou, this, projeto);
    connect(&app_.abertura(), &AberturaComOMac::situacaoMudou, this, avisar);
    connect(&app_.atualizacao(), &Atualizacao::situacaoMudou, this, avisar);
    connect(&app_.versaoNova(), &ComportamentoDaAtualizacao::situacaoMudou, this, avisar);
    connect(&app_.versaoNova(), &ComportamentoDaAtualizacao::esperandoGravacaoMudou, this, avisar);
    connect(&app_.ligacao(), &LigacaoDoAtualizador::ligadoMudou, this, avisar);
    connect(&app_, &TaveloApp::secaoMudou, this, avisar);
    // Ao sair da conta, as janelas recomeçam sem confirmação pendente.
    connect(&app_.conta(), &Conta::estadoMudou, this, [this] {
        // Emits only when one of the two confirmations was actually pending, so an ordinary
        // sign-out does not cause an extra refresh.
        if (!app_.conta().conectada() && (saindo_ || apagando_)) {
            saindo_ = false;
            apagando_.reset();
            emit mudou();
        }
    });
}

// ---- leitura ----------------------------------------------------------------

int VistaDoTavelo::conexao() const { return static_cast<int>(conexaoDe(app_.conta())); }

// Each entrada* getter recomputes TelaPrincipal::entrada from the same two inputs, so the title,
// subtitle, notice and button stay consistent while the account is unchanged.
QString VistaDoTavelo::entradaTitulo() const {
    return TelaPrincipal::entrada(conexaoDe(app_.conta()), app_.conta().falha()).titulo;
}
QString VistaDoTavelo::entradaSubtitulo() const {
    return TelaPrincipal::entrada(conexaoDe(app_.conta()), app_.conta().falha()).subtitulo;
}
QString VistaDoTavelo::entradaAviso() const {
    // An absent notice is exposed as an empty string, which QML can test by length.
    return TelaPrincipal::entrada(conexaoDe(app_.conta()), app_.conta().falha()).aviso.value_or(QString());
}
QString VistaDoTavelo::entradaBotao() const {
    return TelaPrincipal::entrada(conexaoDe(app_.conta()), app_.conta().falha()).botao;
}
bool VistaDoTavelo::entradaPrimario() const {
    return TelaPrincipal::entrada(conexaoDe(app_.conta()), app_.conta().falha()).botaoPrimario;
}
QString VistaDoTavelo::enderecoDaEntrada() const {
    // FullyEncoded keeps the address percent-encoded, which is also the form copied to the
    // clipboard below.
    return app_.conta().enderecoDaEntrada().toString(QUrl::FullyEncoded);
}
QString VistaDoTavelo::rodapeTitulo() const {
    return TelaPrincipal::rodape(conexaoDe(app_.conta()), app_.conta().nome()).titulo;
}
QString VistaDoTavelo::rodapeDescricao() const {
    return TelaPrincipal::rodape(conexaoDe(app_.conta()), app_.conta().nome()).descricao;
}
int VistaDoTavelo::secao() const { return static_cast<int>(app_.secao()); }

QString VistaDoTavelo::situacao() const { return TelaPrincipal::situacao(app_.gravador()).texto; }
// The tone is an enum; TelaPrincipal::texto turns it into the string QML compares against.
QString VistaDoTavelo::tom() const { return TelaPrincipal::texto(TelaPrincipal::situacao(app_.gravador()).tom); }
bool VistaDoTavelo::gravando() const { return app_.gravador().gravando(); }
QString VistaDoTavelo::acaoPrincipal() const { return app_.gravador().acaoPrincipal(); }
QString VistaDoTavelo::alerta() const { return app_.gravador().textoDoAlerta(); }
// True only when an alert exists and carries settings to open, the same condition
// abrirAjustesDoAlerta needs to do anything.
bool VistaDoTavelo::temAjustesDoAlerta() const {
    const auto& a = app_.gravador().alerta();
    return a && a->ajustes().has_value();
}
QVariant VistaDoTavelo::projetoDaGravacao() const { return paraQml(app_.gravador().projetoAtual()); }

// Builds one map per recording in the recorder's order. "indice" is the position that the
// int-index actions resolve through gravacaoEm, which is why listaMudou must fire whenever the
// order or membership can change.
QVariantList VistaDoTavelo::gravacoes() const {
    QVariantList lista;
    const auto tocando = this->tocando();
    // The number of project options is passed to each row, which uses it to decide whether a
    // project choice is offered.
    const int opcoes = static_cast<int>(app_.projetos().opcoes().size());
    int indice = 0;
    for (const Gravacao& g : app_.gravador().gravacoes()) {
        // A row is marked as playing when the player's current id equals this recording's id;
        // before the player exists, tocando() is empty and no row is marked.
        const auto l = LinhaDeGravacao::linha(g, tocando == std::optional<QUuid>(g.id()), app_.gravador().portal,
                                              app_.portal(), opcoes);
        lista.append(QVariantMap{
            {QStringLiteral("indice"), indice++},
            {QStringLiteral("id"), g.id().toString(QUuid::WithoutBraces)},
            {QStringLiteral("titulo"), l.titulo},
            {QStringLiteral("detalhes"), l.detalhes},
            {QStringLiteral("selo"), l.selo},
            {QStringLiteral("motivo"), l.motivo.value_or(QString())},
            {QStringLiteral("explicacao"), l.explicacao.value_or(QString())},
            {QStringLiteral("ouvir"), l.ouvir},
            {QStringLiteral("noPortal"), l.abrirNoPortal ? l.abrirNoPortal->toString(QUrl::FullyEncoded) : QString()},
            {QStringLiteral("tentarDeNovo"), l.tentarDeNovo},
            {QStringLiteral("enviarDeNovo"), l.enviarDeNovo},
            {QStringLiteral("escolhaDeProjeto"), l.escolhaDeProjeto},
            {QStringLiteral("projeto"), paraQml(g.dados.projeto)},
        });
    }
    return lista;
}

// The text for the pending delete confirmation, or empty when none is pending.
QString VistaDoTavelo::apagando() const {
    return apagando_ ? TelaPrincipal::confirmarApagar(*apagando_) : QString();
}

bool VistaDoTavelo::automatico() const { return app_.vigia().automatico(); }
QString VistaDoTavelo::descricaoDoAutomatico() const {
    return TelaPrincipal::descricaoDoAutomatico(app_.vigia().automatico());
}
QString VistaDoTavelo::reuniao() const { return app_.vigia().nomeDaReuniao(); }

QVariantList VistaDoTavelo::opcoesDeProjeto() const {
    QVariantList lista;
    for (const auto& p : app_.projetos().opcoes())
        lista.append(paraQml(p));
    return lista;
}
QVariant VistaDoTavelo::projetoPadrao() const { return paraQml(app_.projetos().padrao()); }
QString VistaDoTavelo::descricaoDoPadrao() const { return TelaPrincipal::projetoPadrao(app_.conta().conectada()); }
QString VistaDoTavelo::avisoDosProjetos() const { return app_.projetos().textoDoAviso(); }

bool VistaDoTavelo::temAjustesDoMicrofone() const { return Permissoes::microfone().has_value(); }
bool VistaDoTavelo::temAjustesDoComputador() const { return Permissoes::audioDoComputador().has_value(); }

bool VistaDoTavelo::aberturaLigada() const { return app_.abertura().ligada(); }
bool VistaDoTavelo::aguardandoAprovacao() const { return app_.abertura().aguardandoAprovacao(); }

// A type that is mandatory under the current automatic mode is shown as on and locked whatever the
// stored preference says, and its description gets the reason appended after a space.
QVariantList VistaDoTavelo::notificacoes() const {
    QVariantList lista;
    const bool automatico = app_.vigia().automatico();
    for (const auto tipo : Notificacoes::todos()) {
        const bool travada = Notificacoes::obrigatorio(tipo, automatico);
        QString descricao = Notificacoes::descricao(tipo);
        if (travada)
            descricao += QLatin1Char(' ') + Notificacoes::motivoDoObrigatorio();
        lista.append(QVariantMap{
            {QStringLiteral("tipo"), static_cast<int>(tipo)},
            {QStringLiteral("titulo"), Notificacoes::titulo(tipo)},
            {QStringLiteral("descricao"), descricao},
            {QStringLiteral("ligada"), travada || app_.notificacoes().ligados().contains(tipo)},
            {QStringLiteral("travada"), travada},
        });
    }
    return lista;
}

QString VistaDoTavelo::versao() const { return TelaPrincipal::versao(app_.versao()); }
QString VistaDoTavelo::portal() const { return TelaPrincipal::portal(app_.portal()); }
bool VistaDoTavelo::atualizadorLigado() const { return app_.ligacao().ligado(); }
// The ready banner needs both a linked updater and a version that is ready to install.
bool VistaDoTavelo::pronta() const {
    return app_.ligacao().ligado() && app_.versaoNova().versaoPronta().has_value();
}
QString VistaDoTavelo::prontaTitulo() const {
    const auto v = app_.versaoNova().versaoPronta();
    return v ? TextosDaAtualizacao::pronta(*v, app_.versaoNova().esperandoGravacao()).titulo : QString();
}
QString VistaDoTavelo::prontaTexto() const {
    const auto v = app_.versaoNova().versaoPronta();
    return v ? TextosDaAtualizacao::pronta(*v, app_.versaoNova().esperandoGravacao()).texto : QString();
}
bool VistaDoTavelo::esperandoGravacao() const { return app_.versaoNova().esperandoGravacao(); }
QString VistaDoTavelo::envioParado() const {
    return TextosDaAtualizacao::envioParado(app_.atualizacao().situacao()).value_or(QString());
}
QString VistaDoTavelo::situacaoDaAtualizacao() const {
    return TextosDaAtualizacao::situacao(app_.versaoNova().estado(), app_.versaoNova().esperandoGravacao());
}

QString VistaDoTavelo::contaTitulo() const {
    return TelaPrincipal::opcaoDaConta(conexaoDe(app_.conta()), app_.conta().nome()).titulo;
}
QString VistaDoTavelo::contaDescricao() const {
    return TelaPrincipal::opcaoDaConta(conexaoDe(app_.conta()), app_.conta().nome()).descricao;
}
QString VistaDoTavelo::contaBotao() const {
    return TelaPrincipal::opcaoDaConta(conexaoDe(app_.conta()), app_.conta().nome()).botao;
}
bool VistaDoTavelo::contaPrimario() const {
    return TelaPrincipal::opcaoDaConta(conexaoDe(app_.conta()), app_.conta().nome()).botaoPrimario;
}
QString VistaDoTavelo::descricaoDoPortal() const { return TelaPrincipal::descricaoDoPortal(app_.portal()); }
QString VistaDoTavelo::falhaDaConta() const { return app_.conta().textoDaFalha(); }
QString VistaDoTavelo::nome() const { return app_.conta().nome(); }

QString VistaDoTavelo::cabecalho() const {
    return RegrasDoPainel::cabecalho(conexaoDe(app_.conta()), app_.gravador()).texto;
}
QString VistaDoTavelo::tomDoCabecalho() const {
    return TelaPrincipal::texto(RegrasDoPainel::cabecalho(conexaoDe(app_.conta()), app_.gravador()).tom);
}
QString VistaDoTavelo::linhaDeEntrada() const { return RegrasDoPainel::linhaDeEntrada(conexaoDe(app_.conta())); }
QString VistaDoTavelo::avisoDoPainel() const {
    return RegrasDoPainel::avisoDaConta(conexaoDe(app_.conta()), app_.conta().falha()).value_or(QString());
}
QString VistaDoTavelo::valorDasGravacoes() const {
    return RegrasDoPainel::valorDasGravacoes(app_.gravador().aguardandoEnvio()).value_or(QString());
}
QString VistaDoTavelo::reuniaoDetectada() const {
    const auto& r = app_.vigia().reuniao();
    return r ? RegrasDoPainel::reuniaoDetectada(*r) : QString();
}
// Elapsed seconds run from the state's start time to the recorder's own clock; with no start time
// the label gets 0. Example: desde 12:00:00.000 and agora 12:01:30.500 give 90500 ms, which is
// 90.5 s.
QString VistaDoTavelo::rotulo() const {
    const Gravador& g = app_.gravador();
    double segundos = 0;
    if (g.estado().desde)
        segundos = static_cast<double>(g.estado().desde->msecsTo(g.agora())) / 1000.0;
    return RegrasDoPainel::rotulo(g.gravando(), segundos, app_.vigia().temReuniao()).value_or(QString());
}

// The int is cast to a section without a range check here, unlike escolherSecao.
QString VistaDoTavelo::textoDaSecao(int secao) const {
    return TelaPrincipal::texto(static_cast<TelaPrincipal::Secao>(secao));
}
QString VistaDoTavelo::simboloDaSecao(int secao) const {
    return TelaPrincipal::simbolo(static_cast<TelaPrincipal::Secao>(secao));
}

// The first call fetches the app's player, which the app itself creates on first use, and connects
// its playback signal exactly once; later calls reuse the stored pointer.
Reprodutor& VistaDoTavelo::reprodutor() {
    if (!reprodutor_) {
        reprodutor_ = &app_.reprodutor();
        connect(reprodutor_, &Reprodutor::tocandoMudou, this, &VistaDoTavelo::mudou);
        connect(reprodutor_, &Reprodutor::tocandoMudou, this, &VistaDoTavelo::listaMudou);
    }
    return *reprodutor_;
}

// Never creates the player: if it has not been used yet or is gone, nothing is playing.
std::optional<QUuid> VistaDoTavelo::tocando() const {
    if (const Reprodutor* r = reprodutor_.data())
        return r->tocando();
    return std::nullopt;
}

// ---- ações ------------------------------------------------------------------

void VistaDoTavelo::entrar() { app_.conta().entrar(); }
void VistaDoTavelo::cancelarEntrada() { app_.conta().cancelar(); }
// Does nothing when there is no sign-in address. On platforms with a selection buffer (X11 primary
// selection) the text is placed there as well.
void VistaDoTavelo::copiarEnderecoDaEntrada() {
    const QString endereco = enderecoDaEntrada();
    if (endereco.isEmpty())
        return;
    QClipboard* area = QGuiApplication::clipboard();
    area->setText(endereco, QClipboard::Clipboard);
    if (area->supportsSelection())
        area->setText(endereco, QClipboard::Selection);
}

// Emits only on an actual change, so repeated calls from QML do not cause refreshes.
void VistaDoTavelo::mudarSaindo(bool saindo) {
    if (saindo_ == saindo)
        return;
    saindo_ = saindo;
    emit mudou();
}

// Closes the sign-out confirmation first. When deleting, playback is stopped before all recordings
// are removed. Projects are forgotten immediately, and the sign-out itself runs asynchronously;
// the constructor's estadoMudou handler clears the remaining confirmations once the account
// reports disconnected.
void VistaDoTavelo::sair(bool apagando) {
    mudarSaindo(false);
    if (apagando) {
        if (tocando())
            reprodutor().parar();
        app_.gravador().apagarTodas();
    }
    app_.projetos().esquecer();
    QPointer<Conta> conta(&app_.conta());
    comecar([conta]() -> QCoro::Task<> {
        if (conta)
            co_await conta->sair();
    });
}

// Out-of-range sections are ignored, so the app's current section is never set to an invalid
// value.
void VistaDoTavelo::escolherSecao(int secao) {
    if (secao < 0 || secao >= static_cast<int>(TelaPrincipal::secoes.size()))
        return;
    app_.escolher(static_cast<TelaPrincipal::Secao>(secao));
}

// Start or stop runs asynchronously; the guard skips the call if the recorder is destroyed before
// the task begins.
void VistaDoTavelo::alternar() {
    QPointer<Gravador> g(&app_.gravador());
    comecar([g]() -> QCoro::Task<> {
        if (g)
            co_await g->alternar();
    });
}

void VistaDoTavelo::descartar() { app_.gravador().descartar(); }

// The pending discard counts only while it still refers to the current recording; if that
// recording ended or another started, the stale request reads as false.
bool VistaDoTavelo::descartando() const {
    return descartando_ && app_.gravador().idAtual() == descartando_;
}

// With no current recording nothing is asked. Otherwise the id is remembered and the window is
// requested so the confirmation is visible.
void VistaDoTavelo::pedirDescarte() {
    const auto id = app_.gravador().idAtual();
    if (!id)
        return;
    descartando_ = id;
    emit mudou();
    emit janelaPedida();
}

void VistaDoTavelo::confirmarDescarte() {
    // Read before the reset, because descartando() depends on descartando_.
    const bool daMesma = descartando();
    descartando_.reset();
    if (daMesma)
        app_.gravador().descartar();
    emit mudou();
}

void VistaDoTavelo::cancelarDescarte() {
    if (!descartando_)
        return;
    descartando_.reset();
    emit mudou();
}

// Passes no recording id, unlike mudarProjeto, which names the recording at an index.
void VistaDoTavelo::mudarProjetoDaGravacao(const QVariant& projeto) {
    app_.gravador().mudarProjeto(doQml(projeto), std::nullopt);
}

void VistaDoTavelo::mudarCanal(int canal) {
    if (canal < 0 || canal >= static_cast<int>(todosOsCanais.size()) || canal == static_cast<int>(canal_))
        return;
    canal_ = static_cast<Canal>(canal);
    emit mudou();
}

// Bounds-checked, and returns a copy, so a later change to the list does not alter the recording
// an action works on.
std::optional<Gravacao> VistaDoTavelo::gravacaoEm(int indice) const {
    const auto& lista = app_.gravador().gravacoes();
    if (indice < 0 || indice >= lista.size())
        return std::nullopt;
    return lista.at(indice);
}

void VistaDoTavelo::ouvir(int indice) {
    if (const auto g = gravacaoEm(indice))
        ouvirGravacao(*g);
}

void VistaDoTavelo::pararSeTocando(const Gravacao& gravacao) {
    if (tocando() == std::optional<QUuid>(gravacao.id()))
        reprodutor().parar();
}

// Acts as a toggle: asking to hear the recording that is already playing stops it instead.
void VistaDoTavelo::ouvirGravacao(const Gravacao& gravacao) {
    Reprodutor& reprodutor = this->reprodutor();
    if (reprodutor.tocando() == std::optional<QUuid>(gravacao.id())) {
        reprodutor.parar();
        return;
    }
    // A chave vem da memória; o disco e a decifração ficam fora da thread principal.
    std::function<QByteArray()> ler;
    // A reader that cannot be built fails synchronously; the failure text is shown and no task is
    // started.
    try {
        ler = app_.gravador().leitorDoAudio(gravacao);
    } catch (...) {
        falha_ = TelaPrincipal::falhaAoOuvir;
        emit mudou();
        return;
    }
    QPointer<VistaDoTavelo> eu(this);
    QPointer<Reprodutor> r(&reprodutor);
    const QUuid id = gravacao.id();
    // The channel is captured at click time, so changing it while the audio is being read does not
    // affect this playback.
    const Canal canal = canal_;
    comecar([eu, r, id, canal, ler]() -> QCoro::Task<> {
        bool certo = false;
        try {
            // The disk read and decryption run on the thread pool; the coroutine resumes on
            // completion.
            auto leitura = QtConcurrent::run([ler] { return ler(); });
            QByteArray audio = co_await leitura;
            // Empty audio or a player that is gone leaves certo false and counts as a failure,
            // just like an exception.
            if (!audio.isEmpty() && r) {
                co_await r->tocar(id, std::move(audio), canal);
                certo = true;
            }
        } catch (...) {
            certo = false;
        }
        // The view may be destroyed while reading or playing; in that case there is nowhere to
        // report the outcome.
        if (!eu)
            co_return;
        // A success clears any earlier failure and a failure sets the text; mudou fires only when
        // the stored value actually changes.
        const std::optional<QString> nova =
            certo ? std::nullopt : std::optional<QString>(TelaPrincipal::falhaAoOuvir);
        if (eu->falha_ != nova) {
            eu->falha_ = nova;
            emit eu->mudou();
        }
    });
}

// Stores a copy of the recording rather than its index, so confirming deletes the same recording
// even if the list shifts in between.
void VistaDoTavelo::pedirApagar(int indice) {
    if (const auto g = gravacaoEm(indice)) {
        apagando_ = *g;
        emit mudou();
    }
}

void VistaDoTavelo::confirmarApagar() {
    if (!apagando_)
        return;
    // Copied before the reset, since the optional is emptied before the deletion runs.
    const Gravacao g = *apagando_;
    apagando_.reset();
    apagarGravacao(g);
    emit mudou();
}

void VistaDoTavelo::cancelarApagar() {
    if (!apagando_)
        return;
    apagando_.reset();
    emit mudou();
}

// Stops playback only if this recording is the one playing, then removes it.
void VistaDoTavelo::apagarGravacao(const Gravacao& gravacao) {
    pararSeTocando(gravacao);
    app_.gravador().apagar(gravacao);
}

void VistaDoTavelo::tentarDeNovo(int indice) {
    if (const auto g = gravacaoEm(indice))
        app_.enviador().tentarDeNovo(*g);
}
void VistaDoTavelo::enviarDeNovo(int indice) {
    if (const auto g = gravacaoEm(indice))
        app_.enviador().enviarDeNovo(*g);
}
// Opens only when the recording has a page on the portal.
void VistaDoTavelo::abrirNoPortal(int indice) {
    if (const auto g = gravacaoEm(indice))
        if (const auto url = g->noPortal(app_.portal()))
            app_.abrir(*url);
}
void VistaDoTavelo::mudarProjeto(int indice, const QVariant& projeto) {
    if (const auto g = gravacaoEm(indice))
        app_.gravador().mudarProjeto(doQml(projeto), g->id());
}

// Flips the automatic mode relative to the value currently stored in the watcher.
void VistaDoTavelo::alternarAutomatico() { app_.vigia().definirAutomatico(!app_.vigia().automatico()); }

void VistaDoTavelo::gravarReuniao() {
    QPointer<Vigia> v(&app_.vigia());
    comecar([v]() -> QCoro::Task<> {
        if (v)
            co_await v->gravarReuniao();
    });
}

void VistaDoTavelo::agoraNao() { app_.vigia().dispensar(); }

void VistaDoTavelo::escolherPadrao(const QVariant& projeto) { app_.projetos().escolher(doQml(projeto)); }

void VistaDoTavelo::atualizarProjetos() {
    QPointer<TaveloApp> app(&app_);
    comecar([app]() -> QCoro::Task<> {
        if (app)
            co_await app->atualizarProjetos();
    });
}

void VistaDoTavelo::alternarAbertura() { app_.abertura().alternar(); }

QObject* VistaDoTavelo::niveis() const { return niveis_; }

// Read from the preferences on every call, so a value saved by escolherModoDoEco is picked up
// immediately.
int VistaDoTavelo::modoDoEco() const { return static_cast<int>(modoDoEco::ler(*app_.plataforma().preferencias)); }

QString VistaDoTavelo::descricaoDoEco() const {
    return modoDoEco::descricao(modoDoEco::ler(*app_.plataforma().preferencias));
}

// Only 0, 1 and 2 have labels; any other value gives an empty string.
QString VistaDoTavelo::rotuloDoEco(int modo) const {
    return modo >= 0 && modo <= 2 ? modoDoEco::rotulo(static_cast<ModoDoEco>(modo)) : QString();
}

// Vale da próxima gravação em diante; a que está em curso segue como começou.
void VistaDoTavelo::escolherModoDoEco(int modo) {
    // Out-of-range modes and the mode already stored are ignored; otherwise the value is saved to
    // the preferences, which the getters above read back.
    if (modo < 0 || modo > 2 || modo == modoDoEco())
        return;
    modoDoEco::guardar(*app_.plataforma().preferencias, static_cast<ModoDoEco>(modo));
    emit mudou();
}
void VistaDoTavelo::aprovarInicio() { app_.aprovarInicio(); }
// Indexes outside the list of types are ignored; the automatic mode is passed along with the type.
void VistaDoTavelo::alternarNotificacao(int tipo) {
    if (tipo < 0 || tipo >= static_cast<int>(Notificacoes::todos().size()))
        return;
    app_.notificacoes().alternar(static_cast<Notificacoes::Tipo>(tipo), app_.vigia().automatico());
}
void VistaDoTavelo::abrirAjustesDoMicrofone() {
    if (const auto ajustes = Permissoes::microfone())
        app_.abrirAjustes(*ajustes);
}
void VistaDoTavelo::abrirAjustesDoComputador() {
    if (const auto ajustes = Permissoes::audioDoComputador())
        app_.abrirAjustes(*ajustes);
}
// Without an alert, or when the alert has no settings, nothing opens.
void VistaDoTavelo::abrirAjustesDoAlerta() {
    const auto& a = app_.gravador().alerta();
    if (!a)
        return;
    if (const auto ajustes = a->ajustes())
        app_.abrirAjustes(*ajustes);
}
void VistaDoTavelo::abrirPortal() { app_.abrir(app_.portal()); }

void VistaDoTavelo::reiniciarParaAtualizar() { app_.versaoNova().reiniciarParaAtualizar(); }
void VistaDoTavelo::verificarAtualizacoes() { app_.versaoNova().verificarAgora(); }

// An invalid section is ignored by escolherSecao, but the window is still requested.
void VistaDoTavelo::abrirSecao(int secao) {
    escolherSecao(secao);
    emit janelaPedida();
}

void VistaDoTavelo::fecharApp() {
    // A saída para e guarda a gravação em andamento, e só depois encerra.
    app_.sair();
}

// Returns every view-local choice and pending confirmation to its default (both channels, no
// dialogs, no failure). The player and the app's state are left untouched.
void VistaDoTavelo::recomecar() {
    canal_ = Canal::ambos;
    apagando_.reset();
    descartando_.reset();
    saindo_ = false;
    falha_.reset();
    emit mudou();
}

#include "TaveloApp.h"

#include "AtualizadorDoMac.h"
#include "AvisosDoMac.h"
#include "gravacao/CapturaDoComputador.h"
#include "Delegado.h"
#include "EscutaLocal.h"
#include "InterfaceDaAtualizacao.h"
#include "MicrofoneEmUso.h"
#include "RegistroDoMac.h"
#include "SaidaDoApp.h"

#include "atualizacao/AberturaComOMac.h"
#include "atualizacao/Atualizacao.h"
#include "atualizacao/ComportamentoDaAtualizacao.h"
#include "atualizacao/ConfiguracaoDoAtualizador.h"
#include "atualizacao/LigacaoDoAtualizador.h"
#include "atualizacao/VersaoDoApp.h"
#include "envio/Enviador.h"
#include "gravacao/CapturaDoMicrofone.h"
#include "gravacao/Permissoes.h"
#include "gravacao/Reprodutor.h"
#include "gravacao/SaidaEmAltoFalante.h"
#include "guarda/Chaveiro.h"
#include "guarda/ChaveiroDoSistema.h"
#include "guarda/MigracaoDoChaveiro.h"
#include "inicio/Informacoes.h"
#include "inicio/Preferencias.h"
#include "portal/Portal.h"
#include "portal/Projetos.h"
#include "portal/SessaoNoChaveiro.h"
#include "reuniao/Captura.h"
#include "reuniao/Notificacoes.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHostInfo>
#include <QPointer>
#include <QSysInfo>
#include <QCoro/QCoroFuture>
#include <QtConcurrent>

#include <stdexcept>

PlataformaDoTavelo PlataformaDoTavelo::doSistema(QUrl portal, QStringList argumentos) {
    PlataformaDoTavelo p;
    p.servico = Portal::daMontagem(portal);
    p.portal = std::move(portal);
    p.armazem = std::make_shared<ChaveiroDoSistema>();
    p.destino = LugarDoChaveiro::desteProcesso();
    p.preferencias = std::make_shared<PreferenciasEmArquivo>();
    p.guarda = Guarda::padrao();
    p.microfone = [] { return std::make_shared<CapturaDoMicrofone>(); };
    p.computador = [] { return std::make_shared<CapturaDoComputador>(); };
    // A permissão de verdade: uma recusa do servidor de som vira "Falta a permissão do microfone.".
    p.permitirMicrofone = [] { return Permissoes::permitirMicrofone(); };
    p.escuta = [] { return std::make_shared<EscutaLocal>(); };
    p.abrir = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    p.abrirAjustes = [](const AjustesDeSom& ajustes) { return Permissoes::abrir(ajustes); };
    p.dispositivo = nomeDoComputador();
    p.appsUsandoMicrofone = [] { return MicrofoneEmUso::appsDeReuniao(); };
    p.observador = [] { return std::make_shared<MicrofoneEmUso::Observador>(); };
    p.registro = [] { return std::make_unique<RegistroDoMac>(); };
    p.argumentos = std::move(argumentos);
    p.informacoes = Informacoes::daMontagem();
    return p;
}

QString PlataformaDoTavelo::nomeDoComputador() {
    const QString nome = QSysInfo::machineHostName().trimmed();
    return nome.isEmpty() ? QStringLiteral("Linux") : nome;
}

namespace {
// O atualizador de uma montagem sem configuração de atualização: a ligação nunca o liga.
class AtualizadorAusente : public Atualizador {
public:
    void ligar() override { throw std::runtime_error("montagem sem atualização"); }
    void desligar() override {}
    void verificar() override {}
};
} // namespace

TaveloApp::TaveloApp(PlataformaDoTavelo plataforma, QObject* pai)
    : QObject(pai), plataforma_(std::move(plataforma)) {
    Preferencias& preferencias = *plataforma_.preferencias;

    // 1. O delegado; a seção começa em gravacoes e o reprodutor nasce no primeiro uso.
    delegado_ = std::make_unique<Delegado>();
    // 2. As fontes são registradas por Telas::iniciar(), antes de qualquer tela.
    // 3–4. O endereço e o cliente do Portal.
    portal_ = plataforma_.portal;
    servico_ = plataforma_.servico;

    // 5. O lugar do chaveiro.
    lugar_ = MigracaoDoChaveiro::preparar(plataforma_.destino, Chaveiro::servicoPadrao, *plataforma_.armazem,
                                          preferencias);

    // 6. A conta.
    auto guardaDaSessao = std::make_shared<SessaoNoChaveiro>(Chaveiro::servicoPadrao, lugar_, plataforma_.armazem);
    conta_ = std::make_unique<Conta>(portal_, servico_, plataforma_.escuta, guardaDaSessao, preferencias,
                                     plataforma_.dispositivo, plataforma_.abrir, Conta::Relogio{},
                                     std::chrono::milliseconds(Conta::prazoPadraoDaEntrada));

    // 7. O gravador, com a chave da pessoa.
    gravador_ = std::make_unique<Gravador>(*plataforma_.guarda, [this] { return cofre(); }, plataforma_.microfone,
                                           plataforma_.computador, plataforma_.permitirMicrofone);
    // Uma gravação que começa com a chave ainda a caminho (a entrada, a sessão restaurada)
    // espera por ela em vez de falhar; o som já corre enquanto isso.
    gravador_->origem = Informacoes::origem(plataforma_.informacoes);
    gravador_->esperarChave = [eu = QPointer<TaveloApp>(this)]() -> QCoro::Task<> {
        if (!eu)
            co_return;
        eu->carregarChave();
        auto espera = eu->chaveCarregada();
        co_await espera;
    };

    // 8–10. Notificações, avisos e o vigia.
    notificacoes_ = std::make_unique<Notificacoes>(preferencias);
    avisos_ = std::make_unique<AvisosDoMac>(*notificacoes_, *gravador_);
    vigia_ = std::make_unique<Vigia>(*gravador_, *avisos_, plataforma_.appsUsandoMicrofone,
                                     plataforma_.observador(), preferencias);
    avisos_->vigia = vigia_.get();
    // Todo fim do app passa por aqui; um quit que não passou (o laço acabou por outro
    // caminho) ainda guarda a gravação no aboutToQuit.
    saida_ = std::make_unique<SaidaDoApp>(*gravador_, *vigia_, plataforma_.encerrar);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, saida_.get(), &SaidaDoApp::noFimDoLaco);

    // 11. A abertura no início da sessão.
    registro_ = plataforma_.registro();
    abertura_ = std::make_unique<AberturaComOMac>(*registro_, preferencias);
    if (instalado(plataforma_.argumentos))
        abertura_->renovar();

    // 12–13. A fila de envio e os projetos.
    enviador_ = std::make_unique<Enviador>(*gravador_, *conta_, servico_);
    projetos_ = std::make_unique<Projetos>(preferencias);

    // 14. A atualização.
    const auto configuracao = ConfiguracaoDoAtualizador::deInformacoes(plataforma_.informacoes, portal_);
    std::shared_ptr<Atualizador> atualizador;
    if (configuracao && plataforma_.atualizador) {
        atualizador = plataforma_.atualizador(*configuracao);
    } else if (configuracao) {
        // Depois de trocar a versão, o app sai pelo mesmo caminho do "Fechar o app".
        atualizador_ = AtualizadorDoMac::daMontagem(*configuracao, portal_, plataforma_.preferencias,
                                                    [eu = QPointer<TaveloApp>(this)] {
                                                        if (eu)
                                                            eu->sair();
                                                    });
        atualizador = atualizador_;
    } else {
        atualizador = std::make_shared<AtualizadorAusente>();
    }
    ligacao_ = std::make_unique<LigacaoDoAtualizador>(configuracao, atualizador);

    // 15–16. A porteira de versão segura o envio.
    atualizacao_ = Atualizacao::daMontagem(configuracao, servico_, VersaoDoApp::deInformacoes(plataforma_.informacoes));
    // Saindo, nenhum envio novo começa: a gravação guardada na saída sai na próxima partida.
    enviador_->envioBloqueado = [a = atualizacao_.get(), s = saida_.get()] {
        return a->envioBloqueado() || s->saindo();
    };

    // 17. O comportamento da atualização.
    versaoNova_ = std::make_unique<ComportamentoDaAtualizacao>(
        *ligacao_, *gravador_,
        [a = atualizacao_.get()] { return a->situacao().envioBloqueado(); },
        [a = atualizacao_.get()] { return a->versaoNovaPublicada(); });
    if (atualizador_)
        atualizador_->acompanhar(versaoNova_.get());

    // 18. O projeto das gravações novas e a fila depois de guardar.
    gravador_->projetoDaNova = [p = projetos_.get()] { return p->padrao(); };
    gravador_->aoGuardar = [e = enviador_.get()] { e->verificar(); };
    // A remoção do eco: a escolha de antes (um booleano) vira o texto do modo, uma vez.
    modoDoEco::migrar(*plataforma_.preferencias);
    gravador_->modoDoEco = [p = plataforma_.preferencias] { return modoDoEco::ler(*p); };
    // No Automático, cada gravação acompanha se a reunião toca num alto-falante; hoje, pelo sink
    // padrão (o que a captura do computador segue).
    gravador_->acompanharSaida = [] {
        auto saida = std::make_shared<SaidaEmAltoFalante>(SaidaEmAltoFalante::sinkPadrao());
        return std::function<bool()>([saida] { return saida->agora(); });
    };

    // 19. A conta liga e desliga a captura, a fila, os projetos e a atualização.
    QPointer<TaveloApp> eu(this);
    Captura::ligar(
        *gravador_, *vigia_, *conta_,
        [eu] {
            if (!eu)
                return;
            eu->gravador_->recarregar();
            eu->carregarChave();
            eu->enviador_->verificar();
            Tarefa<>::iniciar([e = QPointer<Enviador>(eu->enviador_.get())](Cancelamento) -> QCoro::Task<> {
                if (e)
                    co_await e->conferir();
            });
            Tarefa<>::iniciar([eu](Cancelamento) -> QCoro::Task<> {
                if (eu)
                    co_await eu->atualizarProjetos();
            });
            eu->versaoNova_->acompanhar(true);
            eu->delegado_->postar(Delegado::trazerParaFrente);
        },
        [eu] {
            if (!eu)
                return;
            eu->chave_.reset();
            eu->projetos_->esquecer();
            eu->versaoNova_->acompanhar(false);
        },
        [eu] {
            if (!eu)
                return;
            eu->atualizacao_->verificar(*eu->conta_);
            eu->versaoNova_->reavaliar();
            Tarefa<>::iniciar([eu](Cancelamento) -> QCoro::Task<> {
                if (!eu)
                    co_return;
                co_await eu->atualizacao_->lerPublicada(*eu->conta_);
                if (eu)
                    eu->versaoNova_->reavaliar();
            });
        });

    // 20. A atualização segue a conta de agora. A sessão guardada volta depois
    // (o chaveiro não é lido na thread principal): restaurada, ela liga a
    // atualização como uma entrada, senão o app só procuraria versão nova na
    // sessão em que a pessoa entrou.
    versaoNova_->acompanhar(conta_->conectada());
    Tarefa<>::iniciar([eu](Cancelamento) -> QCoro::Task<> {
        if (!eu)
            co_return;
        auto restaurada = eu->conta_->restaurada();
        co_await restaurada;
        if (eu && eu->conta_->conectada())
            eu->versaoNova_->acompanhar(true);
    });

    // A chave que chega refaz a lista (em carregarChave) e roda a fila e a conferência:
    // o que esperava envio desde antes da entrada sai sem outro gatilho.
    connect(this, &TaveloApp::chaveMudou, this, [eu] {
        if (!eu)
            return;
        eu->enviador_->verificar();
        Tarefa<>::iniciar([e = QPointer<Enviador>(eu->enviador_.get())](Cancelamento) -> QCoro::Task<> {
            if (e)
                co_await e->conferir();
        });
    });

    // 21. Cada envio concluído vira um aviso.
    enviador_->aoConcluir = [a = avisos_.get()](const Gravacao& gravacao, std::optional<QString> motivo) {
        a->avisarEnvio(gravacao, motivo);
    };
}

TaveloApp::~TaveloApp() {
    if (leituraDaChave_)
        leituraDaChave_->tarefa.cancelar();
    // A fila e o vigia param antes do gravador e da conta de que dependem.
    vigia_->parar();
}

void TaveloApp::sair() {
    saida_->sair();
}

bool TaveloApp::instalado(const QStringList& argumentos) {
    return argumentos.contains(QStringLiteral("--instalado"));
}

QString TaveloApp::versao() const {
    const QJsonValue v = plataforma_.informacoes.value(QStringLiteral("CFBundleShortVersionString"));
    return v.isString() ? v.toString() : QString();
}

void TaveloApp::escolher(TelaPrincipal::Secao secao) {
    if (secao == secao_)
        return;
    secao_ = secao;
    emit secaoMudou();
}

Reprodutor& TaveloApp::reprodutor() {
    if (!reprodutor_)
        reprodutor_ = std::make_unique<Reprodutor>();
    return *reprodutor_;
}

// A chave de quem está conectado, já lida; sem ela, semChave (e a leitura começa).
Cofre TaveloApp::cofre() {
    const auto& usuario = conta_->usuario();
    if (!usuario)
        throw Alerta::semChave();
    if (chave_ && chave_->usuario == *usuario)
        return chave_->cofre;
    carregarChave();
    throw Alerta::semChave();
}

void TaveloApp::carregarChave() {
    const auto usuario = conta_->usuario();
    if (!usuario || (chave_ && chave_->usuario == *usuario))
        return;
    // A leitura de quem saiu segue sozinha (o chaveiro pode demorar) e o resultado dela
    // não vale para esta pessoa; só uma leitura da mesma pessoa é aproveitada.
    if (leituraDaChave_ && leituraDaChave_->usuario == *usuario && !leituraDaChave_->tarefa.terminou())
        return;
    QPointer<TaveloApp> eu(this);
    auto tarefa = Tarefa<>::iniciar(
        [eu, usuario = *usuario, armazem = plataforma_.armazem, lugar = lugar_,
         guarda = *plataforma_.guarda](Cancelamento) -> QCoro::Task<> {
            // O chaveiro e o disco ficam fora da thread principal.
            auto leitura = QtConcurrent::run([armazem, lugar, guarda, usuario]() -> std::optional<Cofre> {
                try {
                    const bool podeCriar = !guarda.temCifradas();
                    const QByteArray mestra = Chaveiro::chave(Chaveiro::servicoPadrao, podeCriar, lugar, *armazem);
                    return Cofre::daPessoa(mestra, usuario);
                } catch (...) {
                    return std::nullopt;
                }
            });
            std::optional<Cofre> cofre = co_await leitura;
            if (!eu || !cofre || eu->conta_->usuario() != usuario)
                co_return;
            eu->chave_ = ChaveCarregada{usuario, *cofre};
            eu->gravador_->atualizar();
            emit eu->chaveMudou();
        });
    leituraDaChave_ = LeituraDaChave{*usuario, tarefa};
}

QCoro::Task<> TaveloApp::chaveCarregada() {
    if (!leituraDaChave_)
        co_return;
    auto tarefa = leituraDaChave_->tarefa;
    co_await tarefa;
}

QCoro::Task<> TaveloApp::retomarTudo() {
    QPointer<TaveloApp> eu(this);
    co_await conta_->retomar();
    if (!eu)
        co_return;
    eu->atualizacao_->verificar(*eu->conta_);
    eu->enviador_->verificar();
    co_await eu->enviador_->conferir();
}

void TaveloApp::abrir(const QUrl& url) const {
    if (plataforma_.abrir)
        plataforma_.abrir(url);
}

void TaveloApp::abrirAjustes(const AjustesDeSom& ajustes) const {
    if (plataforma_.abrirAjustes)
        plataforma_.abrirAjustes(ajustes);
}

void TaveloApp::aprovarInicio() const {
    // A abertura no Linux é uma entrada de autoinício: não há aprovação a pedir;
    // a pasta das entradas é o mais perto dos "Aplicativos de inicialização".
    abrir(QUrl::fromLocalFile(RegistroDoMac::pastaPadrao()));
}

QCoro::Task<> TaveloApp::atualizarProjetos() {
    QPointer<TaveloApp> eu(this);
    auto carga = projetos_->carregar(*conta_, servico_);
    co_await carga;
    (void)eu;
}

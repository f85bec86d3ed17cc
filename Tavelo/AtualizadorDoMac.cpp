/*
 * Connects the update engine to the app's update behavior. daMontagem gathers the engine options
 * from the configuration, the installed version, the install root and an optional lab authority
 * file, and stores a factory that builds the engine later. ligar creates and starts the engine on
 * first use and enables checks. The engine's delegate callbacks are then forwarded to the behavior
 * object, which is held through a QPointer and may be absent. acompanhar should run before events
 * arrive, since each callback does nothing without a behavior.
 */
#include "AtualizadorDoMac.h"

#include "atualizacao/ArquivosDoAppcast.h"
#include "atualizacao/ComportamentoDaAtualizacao.h"
#include "inicio/Informacoes.h"
#include "portal/Portal.h"

#include <QCoreApplication>
#include <QFileInfo>

AtualizadorDoMac::AtualizadorDoMac(QUrl portal, FabricaDoMotor fabrica)
    : portal_(std::move(portal)), fabrica_(std::move(fabrica)) {}

AtualizadorDoMac::~AtualizadorDoMac() = default;

std::shared_ptr<AtualizadorDoMac> AtualizadorDoMac::daMontagem(const ConfiguracaoDoAtualizador& configuracao,
                                                               QUrl portal, std::shared_ptr<Preferencias> estado,
                                                               std::function<void()> encerrar) {
    MotorDeAtualizacao::Opcoes opcoes;
    opcoes.estado = std::move(estado);
    opcoes.encerrar = std::move(encerrar);
    opcoes.feed = configuracao.appcast;
    opcoes.chavePublica = configuracao.bytesDaChave();
    opcoes.instalada = VersaoDoApp::doApp();
    opcoes.raiz = MotorDeAtualizacao::raizDe(QCoreApplication::applicationDirPath());
    const QString pasta = QFileInfo(Informacoes::arquivo()).absolutePath();
    // Authorities are set only when the information file points to a lab authority; otherwise the
    // options keep their default.
    if (const auto caminho = Informacoes::autoridadeDoLaboratorio(Informacoes::daMontagem(), pasta))
        opcoes.autoridades = Portal::autoridadesDoArquivo(*caminho);
    return std::make_shared<AtualizadorDoMac>(
        std::move(portal), [opcoes](InterfaceDoMotor& interface, DelegadoDoMotor& delegado) {
            return std::make_unique<MotorDeAtualizacao>(opcoes, interface, delegado);
        });
}

void AtualizadorDoMac::acompanhar(ComportamentoDaAtualizacao* comportamento) {
    comportamento_ = comportamento;
    interface_.comportamento = comportamento;
}

void AtualizadorDoMac::ligar() {
    if (!atualizador_) {
        // The engine holds this adapter as its delegate and interface_ by reference; it is owned
        // by atualizador_, so it is destroyed together with them.
        auto motor = fabrica_(interface_, *this);
        // Um motor que não sobe é descartado; o erro segue para quem ligou.
        motor->iniciar();
        atualizador_ = std::move(motor);
    }
    // Calling ligar again after desligar only re-enables checks and reuses the existing engine.
    consultas_ = true;
}

void AtualizadorDoMac::verificar() {
    if (!consultas_ || !atualizador_)
        return;
    // When a session is already running, no new check starts, and the behavior is told the cycle
    // ended with the same flag an engine error produces.
    if (atualizador_->sessaoEmAndamento()) {
        if (comportamento_)
            comportamento_->terminou(true);
        return;
    }
    atualizador_->verificarEmSegundoPlano();
}

bool AtualizadorDoMac::podeSeguir(const ItemDaAtualizacao& item) {
    return ArquivosDoAppcast::aceitos(item.arquivo, item.diferencas, portal_);
}

void AtualizadorDoMac::achou(const ItemDaAtualizacao& item) {
    if (comportamento_)
        comportamento_->encontrou(item.versao);
}

void AtualizadorDoMac::naoAchou() {
    if (comportamento_)
        comportamento_->naoEncontrou();
}

void AtualizadorDoMac::abortou(const ErroDoMotor& erro) {
    if (!comportamento_)
        return;
    // An abort for no available update is reported as not found, not as a failure; the failure
    // flag is set only for an untrusted feed.
    if (erro.codigo == ErroDoMotor::Codigo::semAtualizacao)
        comportamento_->naoEncontrou();
    else
        comportamento_->falhou(erro.codigo == ErroDoMotor::Codigo::feedNaoConfiavel);
}

void AtualizadorDoMac::terminouCiclo(const std::optional<ErroDoMotor>& erro) {
    if (comportamento_)
        comportamento_->terminou(erro.has_value() && erro->codigo != ErroDoMotor::Codigo::semAtualizacao);
}

bool AtualizadorDoMac::adiarReabertura(std::function<void()> reabrir) {
    // Without a behavior, reopening is not postponed.
    return comportamento_ && comportamento_->adiarReabertura(std::move(reabrir));
}

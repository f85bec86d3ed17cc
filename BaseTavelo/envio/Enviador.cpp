#include "envio/Enviador.h"

#include "gravacao/Gravador.h"
#include "portal/Conta.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

#include <algorithm>

namespace {

using Codigo = EnvioDaGravacao::Codigo;

QCoro::Task<> dormir(std::chrono::milliseconds duracao, Cancelamento cancelamento) {
    auto sono = cancelamento.dormir(duracao);
    co_await sono;
}

std::optional<Codigo> codigoDe(const Gravacao& g) {
    return g.dados.envio ? std::optional(g.dados.envio->situacao) : std::nullopt;
}

std::optional<QUuid> idNoPortalDe(const Gravacao& g) {
    return g.dados.envio ? g.dados.envio->idNoPortal : std::nullopt;
}

// Lê e decifra fora da thread principal; qualquer falha vira ausente. O texto
// sai daqui sem outra referência a ele (o corpo do envio pode usar o buffer).
QCoro::Task<std::optional<QByteArray>> lerAudio(std::function<QByteArray()> ler) {
    auto resultado = std::make_shared<std::optional<QByteArray>>();
    auto futuro = QtConcurrent::run([ler = std::move(ler), resultado] {
        try {
            *resultado = ler();
        } catch (...) {
            resultado->reset();
        }
    });
    co_await futuro;
    std::optional<QByteArray> audio = std::move(*resultado);
    resultado->reset();
    co_return audio;
}

}  // namespace

Enviador::Enviador(Gravador& gravador, Conta& conta, std::shared_ptr<ServicoDeEnvio> servico, Esperar esperar,
                   QObject* pai)
    : QObject(pai),
      gravador_(&gravador),
      conta_(&conta),
      servico_(std::move(servico)),
      esperar_(esperar ? std::move(esperar) : Esperar(dormir)) {
    retomarInterrompidas();
}

Enviador::~Enviador() {
    if (pausa_)
        pausa_->cancelar();
}

std::chrono::seconds Enviador::espera(int depoisDe) {
    const int k = std::clamp(depoisDe - 1, 0, 10);
    return std::min(std::chrono::seconds(30LL << k), std::chrono::seconds(1800));
}

bool Enviador::conectada() const {
    return conta_ && conta_->conectada();
}

bool Enviador::doPortal(const Gravacao& gravacao) const {
    return conta_ && gravacao.dados.portal && *gravacao.dados.portal == conta_->portal();
}

std::optional<Gravacao> Enviador::atual(const QUuid& id) const {
    if (!gravador_)
        return std::nullopt;
    for (const Gravacao& g : gravador_->gravacoes())
        if (g.id() == id)
            return g;
    return std::nullopt;
}

bool Enviador::registrar(const QUuid& id, Codigo codigo, std::optional<QString> motivo,
                         std::optional<QUuid> idNoPortal) {
    if (!gravador_)
        return false;
    return gravador_->registrarEnvio(EnvioDaGravacao{codigo, std::move(motivo), idNoPortal, std::nullopt}, id);
}

void Enviador::retomarInterrompidas() {
    if (!gravador_)
        return;
    const QList<Gravacao> lista = gravador_->gravacoes();
    for (const Gravacao& g : lista)
        if (codigoDe(g) == Codigo::enviando)
            registrar(g.id(), Codigo::aguardando, std::nullopt, idNoPortalDe(g));
}

void Enviador::verificar() {
    deNovo_ = true;
    if (pausa_) {
        falhasSeguidas_ = 0;
        pausa_->cancelar();
        emit filaMudou();
    }
    if (fila_)
        return;
    fila_ = Tarefa<>::iniciar([eu = QPointer<Enviador>(this)](Cancelamento) -> QCoro::Task<> {
        if (!eu)
            co_return;
        auto laco = eu->laco();
        co_await laco;
    });
    emit filaMudou();
}

QCoro::Task<> Enviador::laco() {
    QPointer<Enviador> eu(this);
    try {
        while (eu && eu->deNovo_) {
            eu->deNovo_ = false;
            eu->retomarInterrompidas();
            while (eu && eu->conectada() && !(eu->envioBloqueado && eu->envioBloqueado())) {
                const auto gravacao = eu->proxima();
                if (!gravacao)
                    break;
                auto envio = eu->enviar(*gravacao);
                const bool segue = co_await envio;
                if (!segue)
                    break;
            }
        }
    } catch (...) {
        // nada escapa: a fila só termina e espera o próximo gatilho
    }
    if (eu) {
        eu->fila_.reset();
        emit eu->filaMudou();
    }
}

std::optional<Gravacao> Enviador::proxima() const {
    if (!gravador_)
        return std::nullopt;
    std::optional<Gravacao> escolhida;
    for (const Gravacao& g : gravador_->gravacoes()) {
        const auto codigo = codigoDe(g);
        if (codigo && *codigo != Codigo::aguardando)
            continue;
        if (!doPortal(g))
            continue;
        // A lista vem da mais nova para a mais antiga: num empate fica a primeira.
        if (!escolhida || g.dados.inicio < escolhida->dados.inicio)
            escolhida = g;
    }
    return escolhida;
}

QCoro::Task<bool> Enviador::enviar(Gravacao gravacao) {
    QPointer<Enviador> eu(this);
    const QUuid id = gravacao.id();
    const std::optional<QUuid> anterior = idNoPortalDe(gravacao);

    // O áudio, decifrado só para este envio.
    std::optional<QByteArray> audio;
    std::function<QByteArray()> ler;
    if (gravacao.dados.fim && gravador_) {
        try {
            ler = gravador_->leitorDoAudio(gravacao);
        } catch (...) {
            // sem chave
        }
        if (ler) {
            auto leitura = lerAudio(ler);
            audio = co_await leitura;
            if (!eu)
                co_return false;
        }
    }
    if (!audio || audio->isEmpty())
        co_return registrar(id, Codigo::falhou, textoSemAudio, anterior);

    if (!registrar(id, Codigo::enviando, std::nullopt, anterior))
        co_return false;

    const GravacaoParaEnviar paraEnviar{
        anterior.value_or(id), gravacao.dados.origem, gravacao.dados.inicio, *gravacao.dados.fim,
        gravacao.dados.projeto ? std::optional(gravacao.dados.projeto->chave) : std::nullopt};

    std::optional<RespostaDoEnvio> resposta;
    if (conta_) {
        try {
            // O áudio já aberto vai, só dele, na primeira chamada; a repetição depois
            // de uma renovação (rara) abre de novo. Um áudio na memória por vez.
            auto servico = servico_;
            auto pronto = std::make_shared<std::optional<QByteArray>>(std::move(audio));
            auto chamada = conta_->comAcesso(
                [servico, paraEnviar, pronto, ler](QString acesso) -> QCoro::Task<RespostaDoEnvio> {
                    std::optional<QByteArray> bytes = std::exchange(*pronto, std::nullopt);
                    if (!bytes) {
                        auto leitura = lerAudio(ler);
                        bytes = co_await leitura;
                    }
                    if (!bytes)
                        co_return resposta::TenteDepois{};
                    auto envio = servico->enviar(paraEnviar, std::move(*bytes), std::move(acesso));
                    co_return co_await envio;
                });
            resposta = co_await chamada;
        } catch (...) {
            // sem acesso válido ou outro erro: como um problema passageiro
        }
    }
    if (!eu)
        co_return false;

    if (!resposta || std::holds_alternative<resposta::TenteDepois>(*resposta)) {
        if (!registrar(id, Codigo::aguardando, std::nullopt, anterior))
            co_return false;
        if (!resposta && !conectada())
            co_return false;
        auto pausa = pausar();
        co_return co_await pausa;
    }
    if (std::holds_alternative<resposta::Recebida>(*resposta)) {
        if (!registrar(id, Codigo::enviada, std::nullopt, anterior))
            co_return false;
        falhasSeguidas_ = 0;
        emit filaMudou();
        if (aoConcluir)
            aoConcluir(atual(id).value_or(gravacao), std::nullopt);
        co_return true;
    }
    if (const auto* recusada = std::get_if<resposta::Recusada>(&*resposta)) {
        const QString motivo = recusada->texto;
        if (!registrar(id, Codigo::falhou, motivo, anterior))
            co_return false;
        if (aoConcluir)
            aoConcluir(atual(id).value_or(gravacao), motivo);
        co_return true;
    }
    if (std::holds_alternative<resposta::IdEmUso>(*resposta)) {
        // Na primeira vez, um identificador novo e a gravação volta à fila.
        if (!anterior)
            co_return registrar(id, Codigo::aguardando, std::nullopt, QUuid::createUuid());
        co_return registrar(id, Codigo::falhou, textoIdEmUso, anterior);
    }
    // apagada
    co_return registrar(id, Codigo::apagada, std::nullopt, anterior);
}

QCoro::Task<bool> Enviador::pausar() {
    QPointer<Enviador> eu(this);
    ++falhasSeguidas_;
    const std::chrono::milliseconds duracao = espera(falhasSeguidas_);
    auto esperar = esperar_;
    pausa_ = Tarefa<>::iniciar([esperar, duracao](Cancelamento cancelamento) -> QCoro::Task<> {
        auto espera = esperar(duracao, cancelamento);
        co_await espera;
    });
    emit filaMudou();
    auto pausa = *pausa_;
    try {
        co_await pausa;
    } catch (...) {
        // uma espera que falha só encurta a pausa
    }
    if (!eu)
        co_return false;
    eu->pausa_.reset();
    emit eu->filaMudou();
    co_return eu->conectada();
}

void Enviador::recomecar(const Gravacao& gravacao, Codigo exigido) {
    const auto agora = atual(gravacao.id());
    if (!agora || codigoDe(*agora) != exigido)
        return;
    if (!registrar(agora->id(), Codigo::aguardando, std::nullopt, idNoPortalDe(*agora)))
        return;
    falhasSeguidas_ = 0;
    verificar();
}

void Enviador::tentarDeNovo(const Gravacao& gravacao) {
    recomecar(gravacao, Codigo::falhou);
}

void Enviador::enviarDeNovo(const Gravacao& gravacao) {
    recomecar(gravacao, Codigo::ausente);
}

QCoro::Task<> Enviador::conferir() {
    if (conferindo_)
        co_return;
    conferindo_ = true;
    QPointer<Enviador> eu(this);
    const QList<Gravacao> lista = gravador_ ? gravador_->gravacoes() : QList<Gravacao>();
    try {
        for (const Gravacao& g : lista) {
            if (!eu)
                co_return;
            if (codigoDe(g) != Codigo::enviada || !eu->doPortal(g))
                continue;
            if (!eu->conectada())
                break;
            const QUuid alvo = idNoPortalDe(g).value_or(g.id());
            auto servico = eu->servico_;
            auto consulta = eu->conta_->comAcesso(
                [servico, alvo](QString acesso) { return servico->consultar(alvo, std::move(acesso)); });
            const PresencaNoPortal presenca = co_await consulta;
            if (!eu)
                co_return;
            const auto agora = eu->atual(g.id());
            if (!agora || codigoDe(*agora) != Codigo::enviada)
                continue;
            if (presenca == PresencaNoPortal::ausente)
                eu->registrar(g.id(), Codigo::ausente, std::nullopt, idNoPortalDe(*agora));
            else if (presenca == PresencaNoPortal::apagada)
                eu->registrar(g.id(), Codigo::apagada, std::nullopt, idNoPortalDe(*agora));
        }
    } catch (...) {
        // qualquer erro encerra a conferência inteira
    }
    if (eu)
        eu->conferindo_ = false;
}

#include "gravacao/Gravador.h"

#include "gravacao/EscritaAdiada.h"
#include "gravacao/Escritor.h"
#include "gravacao/Misturador.h"
#include "guarda/EscritaCifrada.h"
#include "guarda/FalhaDeGravacao.h"
#include "tarefas/FilaSerial.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace {

const QString naoComecou = QStringLiteral("Não foi possível começar a gravação.");
const QString naoGuardou = QStringLiteral("Não foi possível guardar a gravação.");

// A frase de um erro, para o alerta `falha`: a da Falha, ou a frase dada para
// qualquer outro erro (o texto de uma exceção da biblioteca vem em inglês).
QString descricaoDe(std::exception_ptr erro, const QString& senao) {
    try {
        std::rethrow_exception(erro);
    } catch (const Falha& f) {
        return f.descricao();
    } catch (...) {
    }
    return senao;
}

} // namespace

Gravador::Gravador(Guarda guarda, ProvedorDeCofre cofre, FabricaDeFonte microfone, FabricaDeFonte computador,
                   Permissao permitirMicrofone, Relogio relogio, QObject* pai)
    : QObject(pai),
      guarda_(std::move(guarda)),
      cofre_(std::move(cofre)),
      criarMicrofone_(std::move(microfone)),
      criarComputador_(std::move(computador)),
      permitirMicrofone_(std::move(permitirMicrofone)),
      relogio_(std::move(relogio)) {
    if (!permitirMicrofone_) {
        permitirMicrofone_ = []() -> QCoro::Task<bool> { co_return true; };
    }
    ponteiro_.setTimerType(Qt::PreciseTimer);
    connect(&ponteiro_, &QTimer::timeout, this, [this] {
        mudarAgora(relogio_());
        conferirFontes();
    });
    if (!relogio_) {
        relogio_ = [] { return QDateTime::currentDateTimeUtc(); };
    }
    criarEscritor = [](int canais, std::function<bool(const QByteArray&)> entregar) {
        return std::make_unique<Escritor>(canais, std::move(entregar));
    };
    agora_ = relogio_();
    situacao_ = situacao();
    atualizar();
}

Gravador::~Gravador() {
    ponteiro_.stop();
    // Uma gravação ainda aberta: as fontes param antes de o misturador sumir.
    if (atual_) {
        for (const auto& fonte : atual_->fontes) {
            fonte->parar();
        }
    }
}

std::shared_ptr<NiveisDoMisturador> Gravador::niveisAoVivo() const {
    if (!atual_ || !atual_->misturador)
        return nullptr;
    return atual_->misturador->niveis();
}

std::optional<QUuid> Gravador::idAtual() const {
    if (!atual_) {
        return std::nullopt;
    }
    return atual_->dados.id;
}

// ---- visões --------------------------------------------------------------

QString Gravador::tempo(double segundos) {
    const auto total = static_cast<qint64>(std::trunc(std::isfinite(segundos) ? segundos : 0.0));
    const qint64 s = total < 0 ? 0 : total;
    // Sem asprintf: o rótulo da barra se refaz a cada segundo gravando.
    const auto doisDigitos = [](qint64 v) { return QString::number(v).rightJustified(2, u'0'); };
    if (s < 3600) {
        return doisDigitos(s / 60) + u':' + doisDigitos(s % 60);
    }
    return QString::number(s / 3600) + u':' + doisDigitos((s % 3600) / 60) + u':' + doisDigitos(s % 60);
}

QString Gravador::situacao() const {
    if (estado_.estaPronto()) {
        return QStringLiteral("Pronto");
    }
    const double segundos = static_cast<double>(estado_.desde->msecsTo(agora_)) / 1000.0;
    return QStringLiteral("Gravando · ") + tempo(segundos);
}

QString Gravador::acaoPrincipal() const {
    return estado_.estaPronto() ? QStringLiteral("Iniciar gravação") : QStringLiteral("Parar");
}

std::optional<ProjetoDoApp> Gravador::projetoAtual() const {
    if (!atual_) {
        return std::nullopt;
    }
    return atual_->dados.projeto;
}

bool Gravador::mesmoPortal(const std::optional<QUrl>& outro) const {
    return outro == portal;
}

int Gravador::aguardandoEnvio() const {
    int n = 0;
    for (const auto& g : gravacoes_) {
        if (!mesmoPortal(g.dados.portal)) {
            continue;
        }
        const auto& envio = g.dados.envio;
        if (!envio || envio->situacao == EnvioDaGravacao::Codigo::aguardando ||
            envio->situacao == EnvioDaGravacao::Codigo::enviando) {
            ++n;
        }
    }
    return n;
}

// ---- campos observáveis ----------------------------------------------------

void Gravador::mudarAlerta(std::optional<Alerta> alerta) {
    if (alerta_ == alerta) {
        return;
    }
    alerta_ = std::move(alerta);
    emit alertaMudou();
}

void Gravador::mudarGravacoes(QList<Gravacao> lista) {
    if (gravacoes_ == lista) {
        return;
    }
    gravacoes_ = std::move(lista);
    emit gravacoesMudou();
}

void Gravador::mudarAgora(QDateTime agora) {
    if (agora_ == agora) {
        return;
    }
    agora_ = std::move(agora);
    const bool situacaoNova = renovarSituacao();
    emit agoraMudou();
    if (situacaoNova) {
        emit situacaoMudou();
    }
}

bool Gravador::renovarSituacao() {
    const auto texto = situacao();
    if (texto == situacao_) {
        return false;
    }
    situacao_ = texto;
    return true;
}

Gravador::Observado Gravador::observar() const {
    return {estado_, alerta_, agora_, partindo_, idAtual(), projetoAtual()};
}

void Gravador::avisarMudancas(const Observado& antes) {
    const bool situacaoNova = renovarSituacao();
    if (antes.id != idAtual() || antes.projeto != projetoAtual()) {
        emit atualMudou();
    }
    if (antes.estado != estado_) {
        emit estadoMudou();
    }
    if (antes.alerta != alerta_) {
        emit alertaMudou();
    }
    if (antes.agora != agora_) {
        emit agoraMudou();
    }
    if (antes.partindo != partindo_) {
        emit partindoMudou();
    }
    if (situacaoNova) {
        emit situacaoMudou();
    }
}

void Gravador::mudarPartindo(bool partindo) {
    if (partindo_ == partindo) {
        return;
    }
    partindo_ = partindo;
    emit partindoMudou();
}

// ---- início ----------------------------------------------------------------

QCoro::Task<> Gravador::gravar(std::optional<QString> app) {
    if (!estado_.estaPronto() || partindo_ || !autorizado()) {
        co_return;
    }
    mudarPartindo(true);
    QPointer<Gravador> eu(this);
    // Um alerta que chega durante a partida (a conclusão de uma gravação anterior que não
    // pôde ser guardada) é novo: o começo bom só limpa o que já estava.
    const std::optional<Alerta> alertaDeAntes = alerta_;

    DadosDaGravacao dados;
    dados.id = QUuid::createUuid();
    dados.origem = origem;
    dados.inicio = relogio_();
    dados.app = std::move(app);
    dados.projeto = projetoDaNova();
    dados.portal = portal;
    // O cancelador abre antes do primeiro registro, que já diz se o eco pode sair (o final diz
    // se saiu); se a biblioteca não abrir, a gravação segue com o microfone cru.
    std::unique_ptr<CanceladorDeEco> cancelador;
    if (const ModoDoEco modo = modoDoEco(); modo != ModoDoEco::nunca) {
        try {
            CanceladorDeEco::Ajustes ajustes;
            if (modo == ModoDoEco::automatico && acompanharSaida)
                ajustes.ligado = acompanharSaida();
            cancelador = std::make_unique<CanceladorDeEco>(std::move(ajustes));
        } catch (...) {
            cancelador.reset();
        }
    }
    dados.ecoRemovido = cancelador != nullptr;
    const auto partida = std::chrono::steady_clock::now();
    // Até a partida terminar, o registro sem fim desta gravação fica fora do reparo.
    emPartida_ = dados.id;
    const auto fimDaPartida = qScopeGuard([eu, id = dados.id] {
        if (eu && eu->emPartida_ == id) {
            eu->emPartida_.reset();
        }
    });

    // 1. As fontes primeiro: entre o app de reunião tomar o microfone e o som correr não
    // fica nada lento. Até o arquivo selado existir, o que o codificador entrega espera
    // na memória.
    auto adiada = std::make_shared<EscritaAdiada>();
    QList<std::shared_ptr<FonteDeAudio>> fontes;
    std::shared_ptr<Misturador> misturador;
    std::shared_ptr<EscritaCifrada> escrita;
    std::optional<Cofre> cofre;
    std::exception_ptr falha;
    // O codificador abre na thread do misturador (na primeira gravação isso carrega o FFmpeg do
    // disco), na frente dos blocos: as fontes começam já e o que entregam espera na fila.
    std::optional<QCoro::Task<>> abertura;
    try {
        misturador = std::make_shared<Misturador>(std::move(cancelador));
        abertura.emplace(misturador->abrirEscritor([criar = criarEscritor, adiada] {
            return criar(2, [adiada](const QByteArray& segmento) { return adiada->acrescentar(segmento); });
        }));
        fontes.append(criarMicrofone_());
        fontes.append(criarComputador_());
        if (!fontes.at(0) || !fontes.at(1)) {
            throw Falha(naoComecou);
        }
        fontes.at(0)->iniciar([misturador](BlocoDeAudio bloco) { misturador->receberMicrofone(std::move(bloco)); });
        try {
            fontes.at(1)->iniciar(
                [misturador](BlocoDeAudio bloco) { misturador->receberComputador(std::move(bloco)); });
        } catch (...) {
            throw Alerta::semAudioDoComputador();
        }
    } catch (...) {
        falha = std::current_exception();
    }

    // Largada no meio (a pessoa saiu, o gravador sumiu): para tudo sem alerta.
    const auto largar = [&] {
        for (const auto& fonte : fontes) {
            if (fonte) {
                fonte->parar();
            }
        }
        adiada->descartar();
    };

    // 2. Com o som correndo: a permissão e a chave (que pode estar a caminho do chaveiro).
    bool desistiu = false;
    if (!falha) {
        bool permitido = false;
        try {
            auto pergunta = permitirMicrofone_();
            permitido = co_await pergunta;
        } catch (...) {
            permitido = false;
        }
        if (!eu) {
            largar();
            co_return;
        }
        if (!permitido) {
            falha = std::make_exception_ptr(Alerta::semMicrofone());
        } else if (!autorizado()) {
            desistiu = true;
        }
    }
    if (!falha && !desistiu) {
        if (esperarChave) {
            try {
                auto espera = esperarChave();
                co_await espera;
            } catch (...) {
                // sem a chave, cofre_() diz semChave
            }
            if (!eu) {
                largar();
                co_return;
            }
        }
        if (!autorizado()) {
            desistiu = true;
        } else {
            try {
                cofre.emplace(cofre_());
            } catch (...) {
                falha = std::make_exception_ptr(Alerta::semChave());
            }
        }
    }

    // 3. O primeiro registro e o arquivo selado, na fila da guarda (o disco não prende a
    // thread principal); o que esperava na memória vai para o arquivo.
    if (!falha && !desistiu) {
        try {
            auto passo = FilaSerial::daGuarda().executar([guarda = guarda_, dados, cofre = *cofre, adiada] {
                guarda.salvar(dados, cofre);
                auto arquivo = guarda.escrita(dados.id, cofre);
                adiada->ligar(arquivo);
                return arquivo;
            });
            escrita = co_await passo;
        } catch (...) {
            falha = std::current_exception();
        }
        if (!eu) {
            largar();
            co_return;
        }
        if (!falha && !autorizado()) {
            desistiu = true;
        }
    }

    // O codificador pronto (ou a falha dele), aberto enquanto a permissão, a chave e o arquivo
    // chegavam; quase sempre já está. Sempre esperado, também depois de uma falha: a abertura
    // usa o misturador.
    if (abertura) {
        try {
            co_await *abertura;
        } catch (...) {
            if (!falha && !desistiu)
                falha = std::current_exception();
        }
        if (!eu) {
            largar();
            co_return;
        }
    }

    if (falha || desistiu) {
        largar();
        // Nada mais escreve no arquivo antes de ele ser apagado; o arquivo fecha
        // na fila da guarda (fechar espera o disco).
        misturador.reset();
        guarda_.apagar(dados.id);
        if (escrita) {
            FilaSerial::daGuarda().enviar([escrita = std::move(escrita), guarda = guarda_, id = dados.id] {
                escrita->fechar();
                guarda.apagar(id);
            });
        }
        const Observado antes = observar();
        if (falha) {
            try {
                std::rethrow_exception(falha);
            } catch (const Alerta& alerta) {
                alerta_ = alerta;
            } catch (...) {
                alerta_ = Alerta::falha(descricaoDe(falha, naoComecou));
            }
        }
        partindo_ = false;
        avisarMudancas(antes);
        co_return;
    }

    // Tudo muda antes de qualquer aviso: quem observa pode parar a gravação
    // de dentro do aviso.
    const Observado antes = observar();
    const QDateTime inicio = dados.inicio;
    atual_ = EmCurso{std::move(dados), std::move(fontes), std::move(misturador), std::move(escrita), *cofre,
                     std::move(adiada), partida, false};
    estado_ = Estado::gravando(inicio);
    if (alerta_ == alertaDeAntes) {
        alerta_.reset();
    }
    agora_ = relogio_();
    iniciarPonteiro();
    partindo_ = false;
    avisarMudancas(antes);
    conferirFontes();
}

// O `inicio` é o instante da primeira amostra captada, não o do pedido: assim fim − inicio
// é a duração do áudio. O registro no disco é refeito com ele (na fila).
void Gravador::ajustarInicio() {
    if (!atual_ || atual_->inicioAjustado) {
        return;
    }
    const auto primeira = atual_->misturador->primeiraAmostra();
    if (!primeira) {
        return;
    }
    atual_->inicioAjustado = true;
    const auto atraso = std::chrono::duration_cast<std::chrono::milliseconds>(*primeira - atual_->partida);
    if (atraso.count() <= 0) {
        return;
    }
    const Observado antes = observar();
    atual_->dados.inicio = atual_->dados.inicio.addMSecs(atraso.count());
    estado_ = Estado::gravando(atual_->dados.inicio);
    try {
        guarda_.salvarNaFila(atual_->dados, atual_->cofre);
    } catch (...) {
        // o registro final, ao parar, leva o inicio certo
    }
    avisarMudancas(antes);
}

QCoro::Task<> Gravador::alternar() {
    if (estado_.estaPronto()) {
        auto inicio = gravar(std::nullopt);
        co_await inicio;
    } else {
        parar();
    }
}

void Gravador::iniciarPonteiro() {
    // Um relógio só, reaproveitado: cada volta acorda a thread principal uma vez.
    ponteiro_.start(intervaloDoRelogio);
}

// ---- conferência das fontes ------------------------------------------------

void Gravador::conferirFontes() {
    if (!atual_) {
        return;
    }
    ajustarInicio();
    if (!atual_) {
        return;
    }
    if (atual_->misturador->escritor().falhouAgora() || atual_->escrita->falhou()) {
        // O alerta e a parada mudam antes de qualquer aviso.
        const bool mudou = alerta_ != Alerta::escritaFalhou();
        alerta_ = Alerta::escritaFalhou();
        parar();
        if (mudou) {
            emit alertaMudou();
        }
        return;
    }
    const Alerta pares[] = {Alerta::gravandoSemMicrofone(), Alerta::semSomDoComputador()};
    for (int i = 0; i < 2 && i < atual_->fontes.size(); ++i) {
        if (!atual_->fontes.at(i)->disponivel()) {
            if (!alerta_) {
                mudarAlerta(pares[i]);
            }
        } else if (alerta_ == pares[i]) {
            mudarAlerta(std::nullopt);
        }
    }
}

// ---- fim -------------------------------------------------------------------

std::optional<Gravador::Fechamento> Gravador::encerrar(bool marcarFim) {
    if (!atual_) {
        return std::nullopt;
    }
    for (const auto& fonte : atual_->fontes) {
        fonte->parar();
    }
    ponteiro_.stop();
    EmCurso encerrada = std::move(*atual_);
    atual_.reset();
    estado_ = Estado::pronto();
    porGuardar_.append(encerrada.dados.id);
    if (marcarFim) {
        // Uma parada logo depois da partida: a primeira amostra pode ter chegado agora.
        if (!encerrada.inicioAjustado) {
            if (const auto primeira = encerrada.misturador->primeiraAmostra(); primeira && *primeira > encerrada.partida) {
                encerrada.dados.inicio = encerrada.dados.inicio.addMSecs(
                    std::chrono::duration_cast<std::chrono::milliseconds>(*primeira - encerrada.partida).count());
            }
        }
        encerrada.dados.fim = std::max(relogio_(), encerrada.dados.inicio);
    }
    // As fontes já pararam; somem aqui, na thread principal.
    return Fechamento{std::move(encerrada.dados), std::move(encerrada.misturador), std::move(encerrada.escrita),
                      std::move(encerrada.cofre)};
}

void Gravador::parar() {
    const Observado antes = observar();
    auto encerrada = encerrar(true);
    if (!encerrada) {
        return;
    }
    Fechamento fechamento = std::move(*encerrada);
    const QUuid id = fechamento.dados.id;

    // O passo de guardar entra na fila da guarda já, não na próxima volta do laço: um app
    // que sai logo depois de parar ainda tem a gravação inteira no disco (a fila é serial,
    // então as gravações paradas antes são guardadas antes). A tarefa só espera e conclui.
    auto passo = std::make_shared<QCoro::Task<Guardada>>(FilaSerial::daGuarda().executar(
        [fechamento = std::move(fechamento), guarda = guarda_] { return guardar(fechamento, guarda); }));
    auto anterior = guardando_;
    QPointer<Gravador> eu(this);
    guardando_ = Tarefa<>::iniciar([anterior, passo, eu, id](Cancelamento) -> QCoro::Task<> {
        if (anterior) {
            try {
                co_await *anterior;
            } catch (...) {
            }
        }
        Guardada guardada;
        try {
            guardada = co_await *passo;
        } catch (...) {
            guardada.falha = descricaoDe(std::current_exception(), naoGuardou);
        }
        if (eu) {
            eu->porGuardar_.removeAll(id);
            eu->concluir(guardada);
        }
    });
    // A tarefa de guardar já está no lugar: só agora o fim é avisado.
    avisarMudancas(antes);
}

Gravador::Guardada Gravador::guardar(const Fechamento& fechamento, const Guarda& guarda) {
    Guardada guardada;
    guardada.houveSom = fechamento.misturador->encerrar();
    fechamento.escrita->fechar();
    DadosDaGravacao dados = fechamento.dados;
    // O registro final diz se a remoção rodou de fato (no Automático, com fone, não roda).
    if (dados.ecoRemovido)
        dados.ecoRemovido = fechamento.misturador->ecoRemovido();
    try {
        guarda.salvar(dados, fechamento.cofre);
    } catch (...) {
        guardada.falha = descricaoDe(std::current_exception(), naoGuardou);
        return guardada;
    }
    guardada.escreveu = !fechamento.misturador->escritor().falhouAgora() && !fechamento.escrita->falhou();
    return guardada;
}

void Gravador::concluir(const Guardada& guardada) {
    const Observado antes = observar();
    if (guardada.falha) {
        alerta_ = Alerta::falha(*guardada.falha);
        atualizar();
        avisarMudancas(antes);
        return;
    }
    if (!guardada.escreveu) {
        alerta_ = Alerta::escritaFalhou();
    } else if (alerta_ != Alerta::escritaFalhou()) {
        if (guardada.houveSom) {
            alerta_.reset();
        } else {
            alerta_ = Alerta::computadorEmSilencio();
        }
    }
    atualizar();
    avisarMudancas(antes);
    if (aoGuardar) {
        aoGuardar();
    }
}

void Gravador::pararAntesDeSair() {
    const Observado antes = observar();
    auto encerrada = encerrar(true);
    if (!encerrada) {
        return;
    }
    const Fechamento fechamento = std::move(*encerrada);
    Guardada guardada;
    try {
        guardada = guardar(fechamento, guarda_);
    } catch (...) {
        guardada.falha = descricaoDe(std::current_exception(), naoGuardou);
    }
    porGuardar_.removeAll(fechamento.dados.id);
    avisarMudancas(antes);
    concluir(guardada);
}

void Gravador::descartar() {
    const Observado antes = observar();
    auto encerrada = encerrar(false);
    if (!encerrada) {
        return;
    }
    alerta_.reset();
    Fechamento fechamento = std::move(*encerrada);
    const QUuid id = fechamento.dados.id;

    // Como em parar: o passo entra na fila já.
    auto passo = std::make_shared<QCoro::Task<>>(
        FilaSerial::daGuarda().executar([fechamento = std::move(fechamento), guarda = guarda_] {
            fechamento.misturador->encerrar();
            fechamento.escrita->fechar();
            guarda.apagar(fechamento.dados.id);
        }));
    auto anterior = guardando_;
    QPointer<Gravador> eu(this);
    guardando_ = Tarefa<>::iniciar([anterior, passo, eu, id](Cancelamento) -> QCoro::Task<> {
        if (anterior) {
            try {
                co_await *anterior;
            } catch (...) {
            }
        }
        try {
            co_await *passo;
        } catch (...) {
        }
        if (eu) {
            eu->porGuardar_.removeAll(id);
        }
    });
    avisarMudancas(antes);
}

QCoro::Task<> Gravador::guardado() {
    if (auto tarefa = guardando_) {
        try {
            co_await *tarefa;
        } catch (...) {
        }
    }
}

QCoro::Task<> Gravador::terminada() {
    QPointer<Gravador> eu(this);
    for (;;) {
        Gravador* g = eu.data();
        if (g == nullptr) {
            co_return;
        }
        if (g->partindo_) {
            // A partida termina gravando ou pronta; as duas mudanças saem juntas, depois dela.
            auto partiu = qCoro(g, &Gravador::partindoMudou);
            co_await partiu;
            continue;
        }
        if (g->estado_.estaPronto()) {
            break;
        }
        auto mudou = qCoro(g, &Gravador::estadoMudou);
        co_await mudou;
    }
    // A última tarefa de guardar pode ter mudado enquanto esperávamos: espera
    // até que a última da cadeia tenha terminado.
    for (;;) {
        Gravador* g = eu.data();
        if (g == nullptr || !g->guardando_.has_value() || g->guardando_->terminou()) {
            co_return;
        }
        const Tarefa<> tarefa = *g->guardando_;
        try {
            co_await tarefa;
        } catch (...) {
        }
    }
}

// ---- lista -----------------------------------------------------------------

void Gravador::atualizar() {
    std::optional<Cofre> cofre;
    try {
        cofre.emplace(cofre_());
    } catch (...) {
        mudarGravacoes({});
        return;
    }
    // O reparo deixa de fora a gravação em andamento e as paradas que esperam
    // ser guardadas ou descartadas: ainda sem fim e, às vezes, sem nenhum bloco
    // no disco, seriam tomadas por interrompidas e apagadas.
    QList<QUuid> menos = porGuardar_;
    if (const auto id = idAtual()) {
        menos.append(*id);
    }
    if (emPartida_) {
        menos.append(*emPartida_);
    }
    guarda_.recuperar(*cofre, menos);
    QList<Gravacao> lista = guarda_.listar(cofre);
    const auto dias = prazoDeGuardaDias();
    if (dias && *dias >= 1) {
        const QDateTime agora = relogio_();
        QList<Gravacao> ficam;
        for (const auto& g : lista) {
            if (mesmoPortal(g.dados.portal) && g.venceu(*dias, agora)) {
                guarda_.apagar(g.dados.id);
            } else {
                ficam.append(g);
            }
        }
        lista = std::move(ficam);
    }
    mudarGravacoes(std::move(lista));
}

void Gravador::apagar(const Gravacao& gravacao) {
    guarda_.apagar(gravacao.dados.id);
    atualizar();
}

void Gravador::apagarTodas() {
    parar();
    for (const auto& g : std::as_const(gravacoes_)) {
        guarda_.apagar(g.dados.id);
    }
    atualizar();
}

QCoro::Task<bool> Gravador::registrarEnvio(EnvioDaGravacao envio, QUuid id) {
    if (envio.situacao == EnvioDaGravacao::Codigo::enviada && !envio.enviadaEm) {
        envio.enviadaEm = relogio_();
    }
    std::optional<QCoro::Task<bool>> escrita;
    try {
        const Cofre cofre = cofre_();
        auto dados = guarda_.ler(id, cofre);
        if (!dados) {
            co_return false;
        }
        dados->envio = std::move(envio);
        escrita.emplace(guarda_.salvarEConfirmar(std::move(*dados), cofre));
    } catch (...) {
        co_return false;
    }
    // Só responde depois do disco: uma escrita que falha não vira "guardado".
    QPointer<Gravador> eu(this);
    const bool guardou = co_await *escrita;
    if (eu) {
        // Numa falha, a lista volta a dizer o que o disco tem.
        eu->atualizar();
    }
    co_return guardou;
}

void Gravador::mudarProjeto(std::optional<ProjetoDoApp> projeto, std::optional<QUuid> id) {
    if (!id || (atual_ && atual_->dados.id == *id)) {
        if (!atual_) {
            return;
        }
        atual_->dados.projeto = std::move(projeto);
        try {
            guarda_.salvarNaFila(atual_->dados, atual_->cofre);
        } catch (...) {
        }
        emit atualMudou();
        return;
    }
    const auto achada = std::find_if(gravacoes_.cbegin(), gravacoes_.cend(),
                                     [&](const Gravacao& g) { return g.dados.id == *id; });
    if (achada == gravacoes_.cend() || !achada->projetoMuda()) {
        return;
    }
    try {
        const Cofre cofre = cofre_();
        auto dados = guarda_.ler(*id, cofre);
        if (!dados) {
            return;
        }
        dados->projeto = std::move(projeto);
        try {
            guarda_.salvarNaFila(*dados, cofre);
        } catch (...) {
        }
    } catch (...) {
        return;
    }
    atualizar();
}

QByteArray Gravador::abrir(const Gravacao& gravacao) const {
    QByteArray audio = guarda_.abrir(gravacao.dados.id, cofre_());
    if (audio.isEmpty()) {
        throw FalhaDeGravacao(QStringLiteral("Esta gravação não tem áudio."));
    }
    return audio;
}

std::function<QByteArray()> Gravador::leitorDoAudio(const Gravacao& gravacao) const {
    return [guarda = guarda_, cofre = cofre_(), id = gravacao.dados.id] {
        QByteArray audio = guarda.abrir(id, cofre);
        if (audio.isEmpty()) {
            throw FalhaDeGravacao(QStringLiteral("Esta gravação não tem áudio."));
        }
        return audio;
    };
}

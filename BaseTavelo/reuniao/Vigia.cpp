#include "reuniao/Vigia.h"

#include "gravacao/Gravador.h"

#include <QPointer>

Vigia::Vigia(Gravador& gravador, AvisosDeReuniao& avisos, AppsUsandoMicrofone appsUsandoMicrofone,
             std::shared_ptr<ObservadorDoMicrofone> observador, Preferencias& preferencias, Relogio relogio,
             QObject* pai)
    : QObject(pai),
      preferencias_(preferencias),
      gravador_(gravador),
      avisos_(avisos),
      appsUsandoMicrofone_(std::move(appsUsandoMicrofone)),
      observador_(std::move(observador)),
      relogio_(std::move(relogio)) {
    // O laço acorda a thread principal uma vez por intervalo e nada mais: um relógio só,
    // reaproveitado (nada criado ou apagado a cada volta).
    ronda_.setTimerType(Qt::PreciseTimer);
    connect(&ronda_, &QTimer::timeout, this, [this] { verificar(relogio_()); });
    // Gravando, o relógio da gravação acorda a thread a cada segundo: a ronda passa a bater no
    // mesmo compasso (recomeça junto com ele, sem conferir fora de hora), e a thread acorda
    // duas vezes por segundo em vez de três. Só a primeira espera fica mais longa, até 1 s.
    connect(&gravador_, &Gravador::estadoMudou, this, [this] {
        if (ronda_.isActive() && gravador_.ponteiro().isActive()
            && gravador_.ponteiro().remainingTime() >= gravador_.ponteiro().interval() - 1)
            ronda_.start();
    });
    // Ausente ou de outro tipo: ligada.
    automatico_ = preferencias_.booleano(chaveAutomatico()).value_or(true);
    if (!relogio_) {
        relogio_ = [] { return QDateTime::currentDateTimeUtc(); };
    }
    if (!appsUsandoMicrofone_) {
        appsUsandoMicrofone_ = [] { return QStringList(); };
    }
}

Vigia::~Vigia() {
    if (observador_ && ligado_) {
        observador_->desligar();
    }
}

void Vigia::definirAutomatico(bool automatico) {
    preferencias_.definirBooleano(chaveAutomatico(), automatico);
    if (automatico_ == automatico) {
        return;
    }
    automatico_ = automatico;
    emit automaticoMudou();
}

void Vigia::mudarReuniao(std::optional<QString> app) {
    if (reuniao_ == app) {
        return;
    }
    reuniao_ = std::move(app);
    emit reuniaoMudou();
}

// ---- ligar e desligar --------------------------------------------------------

void Vigia::comecar() {
    ligado_ = true;
    QPointer<Vigia> eu(this);
    if (observador_) {
        observador_->ligar([eu] {
            if (Vigia* v = eu.data(); v != nullptr) {
                v->verificar(v->relogio_());
            }
        });
    }
    // A primeira checagem do laço vem na volta seguinte, fora desta chamada.
    ronda_.start(intervaloDaRonda);
    QTimer::singleShot(0, this, [this] {
        if (ronda_.isActive()) {
            verificar(relogio_());
        }
    });
}

void Vigia::parar() {
    ligado_ = false;
    if (observador_) {
        observador_->desligar();
    }
    ronda_.stop();
    detector_ = DetectorDeReuniao{};
    tentarDeNovoEm_.reset();
    gravandoReuniao_ = false;
    gravavaAntes_ = false;
    paradaPelaPessoa_ = false;
    mudarReuniao(std::nullopt);
    avisos_.retirar();
}

// ---- a checagem ----------------------------------------------------------------

void Vigia::verificar(const QDateTime& agora) {
    if (!ligado_) {
        return;
    }
    const bool ocioso = gravador_.estado().estaPronto();

    // 1. O que a pessoa fez desde a última checagem, durante uma reunião e sem
    //    início automático em curso (que não é ação dela).
    if (detector_.app && !gravacaoAutomatica_) {
        if (ocioso && gravavaAntes_) {
            paradaPelaPessoa_ = true;
        } else if (!ocioso && !gravavaAntes_) {
            gravandoReuniao_ = true;
        }
    }

    // 2. A gravação: terminou, ou começou agora.
    if (gravandoReuniao_ && ocioso) {
        gravandoReuniao_ = false;
    } else if (!ocioso && !gravavaAntes_) {
        inicioDaGravacao_ = agora;
    }
    gravavaAntes_ = !ocioso;

    // 3. Quem está no microfone.
    const QStringList apps = appsUsandoMicrofone_();
    const std::optional<EventoDeReuniao> evento = detector_.atualizar(apps, agora);

    if (evento && evento->tipo == EventoDeReuniao::Tipo::terminou) {
        // 4. Fim da reunião: tudo da reunião se apaga antes de avisar e mexer no gravador.
        tentarDeNovoEm_.reset();
        paradaPelaPessoa_ = false;
        bool descartar = false;
        bool guardar = false;
        if (gravandoReuniao_ && gravador_.gravando()) {
            gravandoReuniao_ = false;
            gravavaAntes_ = false;
            if (curtaDemais(inicioDaGravacao_.value_or(agora), agora)) {
                descartar = true;
            } else {
                guardar = true;
            }
        }
        mudarReuniao(std::nullopt);
        avisos_.retirar();
        if (descartar) {
            gravador_.descartar();
        } else if (guardar) {
            gravador_.parar();
            avisos_.avisarGuardada(evento->app);
        }
        // Uma gravação que não é da reunião (começada antes dela) segue.
        return;
    }

    if (evento && evento->tipo == EventoDeReuniao::Tipo::comecou) {
        // 5. Começo: uma gravação que já roda fica como está, sem pergunta.
        if (!gravador_.estado().estaPronto()) {
            return;
        }
        if (automatico_) {
            comecarAutomatica(evento->app, agora);
        } else {
            mudarReuniao(evento->app);
            avisos_.perguntar(evento->app);
        }
        return;
    }

    // 6. Sem evento: a nova tentativa de um início automático que falhou.
    if (detector_.app && automatico_ && !paradaPelaPessoa_ && gravador_.estado().estaPronto() && tentarDeNovoEm_ &&
        agora >= *tentarDeNovoEm_) {
        comecarAutomatica(*detector_.app, agora);
    }
}

// Uma gravação de reunião mais curta que o mínimo (além da tolerância do fim) é descartada.
bool Vigia::curtaDemais(const QDateTime& inicio, const QDateTime& fim) {
    const double duracao = static_cast<double>(inicio.msecsTo(fim)) / 1000.0;
    return duracao - DetectorDeReuniao::tolerancia < duracaoMinima;
}

void Vigia::comecarAutomatica(const QString& app, const QDateTime& quando) {
    tentarDeNovoEm_.reset();
    const std::uint64_t numero = ++numeroDaAutomatica_;
    QPointer<Vigia> eu(this);
    gravacaoAutomatica_ = Tarefa<>::iniciar([eu, app, quando, numero](Cancelamento) -> QCoro::Task<> {
        Vigia* v = eu.data();
        if (v == nullptr) {
            co_return;
        }
        bool tentou = false;
        if (v->gravador_.estado().estaPronto()) {
            tentou = true;
            try {
                auto inicio = v->gravador_.gravar(app);
                co_await inicio;
            } catch (...) {
                // o gravador mostra as próprias falhas
            }
            v = eu.data();
            if (v == nullptr) {
                co_return;
            }
        }
        bool ok = false;
        if (tentou) {
            ok = v->gravador_.gravando();
            v->gravandoReuniao_ = ok;
            v->gravavaAntes_ = ok;
            v->inicioDaGravacao_ = quando;
            if (!ok) {
                v->tentarDeNovoEm_ = quando.addSecs(intervaloDeNovaTentativa.count());
            }
        }
        if (v->numeroDaAutomatica_ == numero) {
            v->gravacaoAutomatica_.reset();
        }
        if (ok && !v->detector_.app) {
            // A reunião acabou enquanto a gravação partia (a chave pode levar o prazo do
            // chaveiro): o fim dela vale agora, como se a checagem o visse.
            v->gravandoReuniao_ = false;
            v->gravavaAntes_ = false;
            if (curtaDemais(quando, v->relogio_())) {
                v->gravador_.descartar();
            } else {
                v->gravador_.parar();
                v->avisos_.avisarGuardada(app);
            }
            co_return;
        }
        if (ok) {
            v->avisos_.avisarGravando(app);
        }
    });
}

// ---- respostas -----------------------------------------------------------------

QCoro::Task<> Vigia::gravarReuniao() {
    if (!reuniao_ || !gravador_.estado().estaPronto()) {
        co_return;
    }
    const QString app = *reuniao_;
    mudarReuniao(std::nullopt);
    avisos_.retirar();
    QPointer<Vigia> eu(this);
    QPointer<Gravador> gravador(&gravador_);
    auto inicio = gravador_.gravar(app);
    co_await inicio;
    Gravador* g = gravador.data();
    if (!eu || g == nullptr) {
        co_return;
    }
    gravandoReuniao_ = g->gravando();
}

void Vigia::dispensar() {
    mudarReuniao(std::nullopt);
    avisos_.retirar();
}

void Vigia::descartarReuniao() {
    avisos_.retirar();
    if (gravandoReuniao_ && gravador_.gravando()) {
        gravandoReuniao_ = false;
        gravador_.descartar();
    }
}

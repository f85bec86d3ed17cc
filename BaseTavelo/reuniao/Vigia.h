#pragma once

#include "inicio/Preferencias.h"
#include "reuniao/AvisosDeReuniao.h"
#include "reuniao/DetectorDeReuniao.h"
#include "reuniao/ObservadorDoMicrofone.h"
#include "tarefas/Tarefa.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class Gravador;

// O vigia: duas vezes por segundo, e sempre que o uso do microfone muda, vê
// quais apps de reunião estão no microfone, alimenta o detector e, conforme a
// escolha da pessoa, começa a gravar sozinho (e avisa) ou pergunta. No fim da
// reunião para a gravação que é dela, ou a descarta se foi curta demais. Deduz
// quando a pessoa parou ou começou uma gravação à mão durante a reunião. Roda só
// com a conta conectada (Captura o liga e desliga). Thread principal.
class Vigia : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString reuniao READ nomeDaReuniao NOTIFY reuniaoMudou)
    Q_PROPERTY(bool temReuniao READ temReuniao NOTIFY reuniaoMudou)
    Q_PROPERTY(bool automatico READ automatico WRITE definirAutomatico NOTIFY automaticoMudou)

public:
    // Chave das preferências onde fica `automatico`.
    static QString chaveAutomatico() { return QStringLiteral("gravarReunioesAutomaticamente"); }
    // Espera antes de tentar de novo um início automático que falhou.
    static constexpr std::chrono::seconds intervaloDeNovaTentativa{10};
    // A gravação de reunião mais curta que o vigia guarda, em segundos.
    static constexpr double duracaoMinima = 10.0;

    using AppsUsandoMicrofone = std::function<QStringList()>;
    using Relogio = std::function<QDateTime()>;

    // `observador` pode faltar (as checagens do laço bastam); `relogio` vazio: a hora atual em UTC.
    Vigia(Gravador& gravador, AvisosDeReuniao& avisos, AppsUsandoMicrofone appsUsandoMicrofone,
          std::shared_ptr<ObservadorDoMicrofone> observador, Preferencias& preferencias, Relogio relogio = {},
          QObject* pai = nullptr);
    ~Vigia() override;

    // Começa a vigiar: liga o observador e o laço (a primeira checagem é já).
    void comecar();
    // Para de vigiar e esquece a reunião; não para o gravador nem um início automático em curso.
    void parar();
    // Uma checagem na hora dada.
    void verificar(const QDateTime& agora);

    // Respostas da pessoa.
    QCoro::Task<> gravarReuniao();
    void dispensar();
    void descartarReuniao();

    // App da reunião que espera a resposta da pergunta.
    const std::optional<QString>& reuniao() const { return reuniao_; }
    QString nomeDaReuniao() const { return reuniao_.value_or(QString()); }
    bool temReuniao() const { return reuniao_.has_value(); }

    bool automatico() const { return automatico_; }
    // Guarda o valor já, mesmo quando não muda.
    void definirAutomatico(bool automatico);

    // Estado por reunião, para os testes e as telas.
    bool ligado() const { return ligado_; }
    const DetectorDeReuniao& detector() const { return detector_; }
    bool gravandoReuniao() const { return gravandoReuniao_; }
    bool paradaPelaPessoa() const { return paradaPelaPessoa_; }
    bool gravavaAntes() const { return gravavaAntes_; }
    const std::optional<QDateTime>& tentarDeNovoEm() const { return tentarDeNovoEm_; }
    const std::optional<QDateTime>& inicioDaGravacao() const { return inicioDaGravacao_; }
    const std::optional<Tarefa<>>& gravacaoAutomatica() const { return gravacaoAutomatica_; }
    // O relógio do laço: um só, criado uma vez, ativo enquanto o vigia está ligado.
    const QTimer& ronda() const { return ronda_; }

    // Intervalo do laço no relógio monotônico: 500 ms; os testes alongam.
    std::chrono::milliseconds intervaloDaRonda{500};

signals:
    void reuniaoMudou();
    void automaticoMudou();

private:
    void mudarReuniao(std::optional<QString> app);
    void comecarAutomatica(const QString& app, const QDateTime& quando);
    static bool curtaDemais(const QDateTime& inicio, const QDateTime& fim);

    std::optional<QString> reuniao_;
    bool automatico_ = true;
    Preferencias& preferencias_;
    std::optional<Tarefa<>> gravacaoAutomatica_;
    std::uint64_t numeroDaAutomatica_ = 0; // para só a tarefa atual se apagar ao terminar
    DetectorDeReuniao detector_;
    bool gravandoReuniao_ = false;
    std::optional<QDateTime> tentarDeNovoEm_;
    bool paradaPelaPessoa_ = false;
    bool gravavaAntes_ = false;
    std::optional<QDateTime> inicioDaGravacao_;
    Gravador& gravador_;
    AvisosDeReuniao& avisos_;
    AppsUsandoMicrofone appsUsandoMicrofone_;
    QTimer ronda_;
    std::shared_ptr<ObservadorDoMicrofone> observador_;
    bool ligado_ = false;
    Relogio relogio_;
};

#pragma once

#include "tarefas/Tarefa.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

class Gravador;
class Vigia;

struct PrazosDaSaida {
    std::chrono::milliseconds partida{10000};  // uma partida em curso (a chave pode demorar)
    std::chrono::milliseconds disco{15000};    // guardar a gravação parada
};

// O único caminho de saída do app ("Fechar o app", SIGTERM e SIGINT, o fim da sessão, a
// reabertura depois de uma atualização): o vigia para (nada começa a gravar), uma partida
// em curso termina, a gravação para, e o app só encerra o laço depois de o registro e o
// último segmento estarem no disco. Cada espera tem prazo; a thread principal segue
// respondendo enquanto isso. Vive na thread principal.
class SaidaDoApp : public QObject {
    Q_OBJECT
public:
    using Prazos = PrazosDaSaida;

    // `encerrar` vazio: QCoreApplication::quit().
    SaidaDoApp(Gravador& gravador, Vigia& vigia, std::function<void()> encerrar = {}, Prazos prazos = {},
               QObject* pai = nullptr);
    ~SaidaDoApp() override;

    // Começa a saída (uma só: as chamadas seguintes não fazem nada).
    void sair();
    bool saindo() const { return saida_.has_value(); }
    const std::optional<Tarefa<>>& saida() const { return saida_; }

    // Roda logo antes de encerrar o laço, já com a gravação no disco (o fim da sessão
    // responde ao gerenciador de sessão aqui).
    std::function<void()> antesDeEncerrar;

    // O último recurso, quando o laço acabou sem passar por sair() (aboutToQuit): para e
    // guarda na hora, nesta thread, e espera a fila da guarda até o prazo do disco.
    void noFimDoLaco();

signals:
    void saindoMudou();

private:
    QCoro::Task<> correr(Cancelamento cancelamento);

    Gravador& gravador_;
    Vigia& vigia_;
    std::function<void()> encerrar_;
    Prazos prazos_;
    std::optional<Tarefa<>> saida_;
};

#pragma once

// Fila serial: uma thread nomeada que roda trabalhos um depois do outro, na
// ordem em que chegam. Uma corrotina da thread principal aguarda um trabalho
// com co_await fila.executar(...) sem bloquear o laço de eventos: a corrotina
// é retomada na thread que aguardou, quando o trabalho termina, com o valor
// dele ou com o erro que ele lançou.
//
// A fila "taveloapp.guarda" é única no processo (FilaSerial::daGuarda()); o
// misturador de cada gravação tem a sua ("taveloapp.misturador").
// O destrutor roda o que ainda estiver na fila e só então encerra a thread.

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <future>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

class FilaSerial {
public:
    // Um trabalho solto (enviar) que lança chama aoFalhar, na thread da fila, e a fila segue.
    explicit FilaSerial(QString nome, std::function<void()> aoFalhar = {});
    ~FilaSerial();
    FilaSerial(const FilaSerial&) = delete;
    FilaSerial& operator=(const FilaSerial&) = delete;

    // A fila "taveloapp.guarda" do processo: salvar e descartar gravações.
    static FilaSerial& daGuarda();

    const QString& nome() const { return nome_; }
    // Se quem chama está rodando dentro desta fila.
    bool nestaThread() const { return std::this_thread::get_id() == thread_.get_id(); }

    // Põe um trabalho no fim da fila e volta na hora.
    void enviar(std::function<void()> trabalho);

    // Roda na fila, depois de tudo o que já estava nela, bloqueando quem chama
    // até o resultado. Chamado de dentro da própria fila, roda na hora.
    template<typename Trabalho>
    auto sincrono(Trabalho trabalho) -> decltype(trabalho()) {
        if (nestaThread())
            return trabalho();
        std::packaged_task<decltype(trabalho())()> tarefa(std::move(trabalho));
        auto resultado = tarefa.get_future();
        enviar([&tarefa] { tarefa(); });
        return resultado.get();
    }

    // Trabalhos ainda na fila (sem contar o que está rodando).
    std::size_t pendentes() const;

    // Bloqueia quem chama até tudo o que já está na fila terminar, ou até o prazo; true se
    // terminou. Para o fim do processo, quando o laço de eventos já parou.
    bool esperarVazia(std::chrono::milliseconds prazo);

    // Roda o trabalho na fila e aguarda o fim sem bloquear a thread que chama.
    template<typename Trabalho>
    QCoro::Task<std::invoke_result_t<Trabalho&>> executar(Trabalho trabalho) {
        using R = std::invoke_result_t<Trabalho&>;
        struct Resultado {
            std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> valor;
            std::exception_ptr erro;
        };
        auto promessa = std::make_shared<QPromise<std::shared_ptr<Resultado>>>();
        QFuture<std::shared_ptr<Resultado>> futuro = promessa->future();
        promessa->start();
        enviar([promessa, trabalho = std::move(trabalho)]() mutable {
            auto resultado = std::make_shared<Resultado>();
            try {
                if constexpr (std::is_void_v<R>) {
                    trabalho();
                    resultado->valor = true;
                } else {
                    resultado->valor.emplace(trabalho());
                }
            } catch (...) {
                resultado->erro = std::current_exception();
            }
            promessa->addResult(std::move(resultado));
            promessa->finish();
        });
        // Sem temporários com destrutor dentro do co_await (GCC 12 os destrói duas vezes).
        auto espera = qCoro(futuro);
        auto fim = espera.waitForFinished();
        auto resultado = co_await fim;
        if (resultado->erro) {
            std::rethrow_exception(resultado->erro);
        }
        if constexpr (!std::is_void_v<R>) {
            co_return std::move(*resultado->valor);
        }
    }

private:
    void laco();

    QString nome_;
    std::function<void()> aoFalhar_;
    mutable std::mutex trava_;
    std::condition_variable chegou_;
    std::deque<std::function<void()>> trabalhos_;
    bool encerrando_ = false;
    std::thread thread_;
};

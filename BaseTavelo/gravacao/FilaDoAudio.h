#pragma once

#include <QByteArray>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

// Thread serial de um fluxo de áudio ("taveloapp.misturador",
// "taveloapp.microfone"): roda os trabalhos um depois do outro, na ordem em
// que chegam. O destrutor roda o que ainda estiver na fila e encerra a thread.
class FilaDoAudio {
public:
    // Um trabalho que lança chama `aoFalhar` (na thread da fila) e a fila segue.
    explicit FilaDoAudio(QByteArray nome, std::function<void()> aoFalhar = {});
    ~FilaDoAudio();
    FilaDoAudio(const FilaDoAudio&) = delete;
    FilaDoAudio& operator=(const FilaDoAudio&) = delete;

    // Põe o trabalho no fim da fila e volta na hora.
    void enviar(std::function<void()> trabalho);

    // Roda na fila, depois de tudo o que já estava nela, e espera o resultado.
    // Chamado de dentro da própria fila, roda na hora.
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

    bool nestaThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void laco();

    QByteArray nome_;
    std::function<void()> aoFalhar_;
    mutable std::mutex trava_;
    std::condition_variable chegou_;
    std::deque<std::function<void()>> trabalhos_;
    bool parar_ = false;
    std::thread thread_; // por último: começa depois de tudo pronto
};

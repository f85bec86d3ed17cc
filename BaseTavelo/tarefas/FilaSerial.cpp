/*
 * Runs jobs one at a time on a thread it owns. enviar appends a job under the mutex and wakes the
 * thread. laco takes jobs in arrival order and runs each one outside the lock. The destructor sets
 * encerrando_ and joins the thread, but laco only returns once the deque is empty, so jobs already
 * queued still run before the thread ends.
 */
#include "tarefas/FilaSerial.h"

#include <pthread.h>

FilaSerial::FilaSerial(QString nome, std::function<void()> aoFalhar)
    : nome_(std::move(nome)), aoFalhar_(std::move(aoFalhar)) {
    // The thread starts in the body, after nome_ and aoFalhar_ are set, because laco reads both as
    // soon as it runs.
    thread_ = std::thread([this] { laco(); });
}

FilaSerial::~FilaSerial() {
    {
        std::lock_guard trava(trava_);
        // Setting the flag under the lock means the wait predicate cannot miss it between its
        // check and going to sleep.
        encerrando_ = true;
    }
    chegou_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

FilaSerial& FilaSerial::daGuarda() {
    // Created on the first call; at process exit its destructor drains the queue and joins the
    // thread.
    static FilaSerial fila(QStringLiteral("taveloapp.guarda"));
    return fila;
}

void FilaSerial::enviar(std::function<void()> trabalho) {
    {
        std::lock_guard trava(trava_);
        trabalhos_.push_back(std::move(trabalho));
    }
    chegou_.notify_one();
}

std::size_t FilaSerial::pendentes() const {
    std::lock_guard trava(trava_);
    return trabalhos_.size();
}

bool FilaSerial::esperarVazia(std::chrono::milliseconds prazo) {
    // From inside the queue, posting a marker and waiting for it would deadlock, since the marker
    // can only run after the current job returns.
    if (nestaThread())
        return pendentes() == 0;
    auto fim = std::make_shared<std::promise<void>>();
    std::future<void> feito = fim->get_future();
    // The marker runs after everything queued before it, so a set promise means those jobs are
    // done. The shared_ptr keeps the promise alive if the wait times out first.
    enviar([fim] { fim->set_value(); });
    return feito.wait_for(prazo) == std::future_status::ready;
}

void FilaSerial::laco() {
    // O nome da thread no sistema cabe em 15 bytes; o resto é cortado.
    const QByteArray nome = nome_.toUtf8().left(15);
    pthread_setname_np(pthread_self(), nome.constData());
    for (;;) {
        std::function<void()> trabalho;
        {
            std::unique_lock trava(trava_);
            chegou_.wait(trava, [this] { return encerrando_ || !trabalhos_.empty(); });
            // Waking to an empty deque can only mean encerrando_ is set. While jobs remain, the
            // loop keeps draining even during shutdown.
            if (trabalhos_.empty()) {
                return;
            }
            trabalho = std::move(trabalhos_.front());
            trabalhos_.pop_front();
        }
        // executar() e sincrono() já entregam o erro a quem espera; um trabalho
        // solto que lança não pode derrubar a fila.
        try {
            trabalho();
        } catch (...) {
            if (aoFalhar_)
                aoFalhar_();
        }
    }
}

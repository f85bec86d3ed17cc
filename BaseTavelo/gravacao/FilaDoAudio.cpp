/*
 * Runs submitted jobs one at a time, in arrival order, on one dedicated named thread. Jobs are
 * queued under the mutex and the condition variable wakes the loop. The destructor sets the stop
 * flag, wakes the loop and joins it, and the loop drains the queue before exiting. A job that
 * throws calls the failure callback, and the loop keeps going.
 */
#include "gravacao/FilaDoAudio.h"

#include <pthread.h>

FilaDoAudio::FilaDoAudio(QByteArray nome, std::function<void()> aoFalhar)
    : nome_(std::move(nome)), aoFalhar_(std::move(aoFalhar)), thread_([this] { laco(); }) {}

FilaDoAudio::~FilaDoAudio() {
    {
        std::lock_guard trava(trava_);
        parar_ = true;
    }
    chegou_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void FilaDoAudio::enviar(std::function<void()> trabalho) {
    {
        std::lock_guard trava(trava_);
        trabalhos_.push_back(std::move(trabalho));
    }
    chegou_.notify_one();
}

std::size_t FilaDoAudio::pendentes() const {
    std::lock_guard trava(trava_);
    return trabalhos_.size();
}

void FilaDoAudio::laco() {
    // O nome da thread no sistema cabe em 15 bytes; o resto é cortado.
    pthread_setname_np(pthread_self(), nome_.left(15).constData());
    for (;;) {
        std::function<void()> trabalho;
        {
            std::unique_lock trava(trava_);
            chegou_.wait(trava, [this] { return parar_ || !trabalhos_.empty(); });
            // Exits only once the queue is empty, so jobs already queued at stop still run.
            if (trabalhos_.empty())
                return;
            trabalho = std::move(trabalhos_.front());
            trabalhos_.pop_front();
        }
        // The job runs outside the lock, so a job may call enviar without deadlocking.
        try {
            trabalho();
        } catch (...) {
            if (aoFalhar_)
                aoFalhar_();
        }
    }
}

/*
 * Buffers segments under one mutex until ligar supplies a sink, then replays them in order.
 * recusou_ and descartada_ never reset, so after either is set, every later acrescentar gives the
 * same answer.
 */
#include "gravacao/EscritaAdiada.h"

bool EscritaAdiada::acrescentar(const QByteArray& segmento) {
    std::lock_guard trava(trava_);
    if (descartada_)
        return true;  // a gravação já foi largada: não é falha do codificador
    if (recusou_)
        return false;
    if (escrita_) {
        recusou_ = !escrita_->acrescentar(segmento);
        return !recusou_;
    }
    esperando_.push_back(segmento);
    return true;
}

bool EscritaAdiada::ligar(std::shared_ptr<EscritaCifrada> escrita) {
    std::lock_guard trava(trava_);
    if (descartada_)
        return false;
    for (const QByteArray& segmento : esperando_) {
        // After the first refusal the remaining queued segments are dropped, not retried.
        if (recusou_)
            break;
        recusou_ = !escrita->acrescentar(segmento);
    }
    esperando_.clear();
    // clear keeps capacity; shrink_to_fit asks to release the buffered memory too.
    esperando_.shrink_to_fit();
    escrita_ = std::move(escrita);
    return !recusou_;
}

void EscritaAdiada::descartar() {
    std::lock_guard trava(trava_);
    descartada_ = true;
    esperando_.clear();
    esperando_.shrink_to_fit();
}

bool EscritaAdiada::ligada() const {
    std::lock_guard trava(trava_);
    return escrita_ != nullptr;
}

std::size_t EscritaAdiada::segmentosEsperando() const {
    std::lock_guard trava(trava_);
    return esperando_.size();
}

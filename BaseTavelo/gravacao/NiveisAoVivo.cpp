/*
 * Turns the mixer's atomic peaks into meter values from 0 to 1 on the main thread. Views register
 * through mostrar. reavaliar picks the source from the view set and the recorder, toggles medindo,
 * and starts or stops the timer. Each tick, ler swaps the peaks to zero, scales them, and lets the
 * shown values fall slowly.
 */
#include "gravacao/NiveisAoVivo.h"

#include "gravacao/Gravador.h"
#include "gravacao/Misturador.h"

#include <algorithm>
#include <cmath>

NiveisAoVivo::NiveisAoVivo(Gravador& gravador, QObject* pai) : QObject(pai), gravador_(gravador) {
    relogio_.setInterval(intervaloMs);
    relogio_.setTimerType(Qt::CoarseTimer);
    connect(&relogio_, &QTimer::timeout, this, &NiveisAoVivo::ler);
    connect(&gravador_, &Gravador::estadoMudou, this, &NiveisAoVivo::reavaliar);
}

NiveisAoVivo::~NiveisAoVivo() {
    // Turning measuring off stops the mixer from tracking peaks that nothing will read.
    if (fonte_)
        fonte_->medindo.store(false, std::memory_order_relaxed);
}

double NiveisAoVivo::escala(float pico) {
    if (!(pico > 0))
        return 0;
    // The guard above also rejects NaN and negatives. For example, a peak of 0.1 is −20 dB, which
    // maps to (−20 + 60) / 60 ≈ 0.67, while 0.001 or less clamps to 0.
    const double db = 20 * std::log10(static_cast<double>(pico));
    return std::clamp((db - pisoDb) / -pisoDb, 0.0, 1.0);
}

void NiveisAoVivo::mostrar(QObject* vista, bool visivel) {
    if (!vista)
        return;
    if (visivel && !vistas_.contains(vista)) {
        vistas_.insert(vista);
        connect(vista, &QObject::destroyed, this, [this](QObject* v) {
            vistas_.remove(v);
            reavaliar();
        });
    } else if (!visivel && vistas_.remove(vista)) {
        disconnect(vista, &QObject::destroyed, this, nullptr);
    }
    reavaliar();
}

// O relógio corre só com vista e gravação; a gravação nova tem outro misturador.
void NiveisAoVivo::reavaliar() {
    std::shared_ptr<NiveisDoMisturador> fonte = vistas_.isEmpty() ? nullptr : gravador_.niveisAoVivo();
    if (fonte != fonte_) {
        if (fonte_)
            fonte_->medindo.store(false, std::memory_order_relaxed);
        fonte_ = std::move(fonte);
        if (fonte_) {
            // O que ficou de antes não é desta leitura.
            fonte_->microfone.store(0, std::memory_order_relaxed);
            fonte_->computador.store(0, std::memory_order_relaxed);
            fonte_->medindo.store(true, std::memory_order_relaxed);
        }
    }
    if (fonte_) {
        if (!relogio_.isActive())
            relogio_.start();
    } else {
        relogio_.stop();
        mudar(0, 0);
    }
}

void NiveisAoVivo::ler() {
    if (!fonte_)
        return;
    // At 67 ms per tick the fall is 0.0335 per tick. A new peak above the decayed value replaces
    // it.
    const double queda = quedaPorSegundo * intervaloMs / 1000.0;
    const double mic = escala(fonte_->microfone.exchange(0, std::memory_order_relaxed));
    const double comp = escala(fonte_->computador.exchange(0, std::memory_order_relaxed));
    mudar(std::max(mic, microfone_ - queda), std::max(comp, computador_ - queda));
}

void NiveisAoVivo::mudar(double microfone, double computador) {
    microfone = std::max(0.0, microfone);
    computador = std::max(0.0, computador);
    // mudou is emitted only when a value actually changes, so idle ticks at zero are silent.
    if (microfone == microfone_ && computador == computador_)
        return;
    microfone_ = microfone;
    computador_ = computador;
    emit mudou();
}

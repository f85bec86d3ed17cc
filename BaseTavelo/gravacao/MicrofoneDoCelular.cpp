/*
 * Records a single stream. Blocks from an audio source are queued on this object's own serial
 * thread, averaged to mono, and appended to a one-channel Escritor. encerrar waits for every block
 * already queued before finalizing.
 */
#include "gravacao/MicrofoneDoCelular.h"

MicrofoneDoCelular::MicrofoneDoCelular(Escritor::Entrega entregar)
    : escritor_(std::make_unique<Escritor>(1, std::move(entregar))),
      fila_(QStringLiteral("taveloapp.microfone"), [this] { escritor_->marcarFalha(); }) {}

MicrofoneDoCelular::~MicrofoneDoCelular() = default;

void MicrofoneDoCelular::escutar(FonteDeAudio& entrada, const Formato& formato) {
    if (!aceita(formato))
        throw SemEntrada();
    entrada.iniciar([this](BlocoDeAudio bloco) { receber(std::move(bloco)); });
}

void MicrofoneDoCelular::receber(BlocoDeAudio bloco) {
    fila_.enviar([this, bloco = std::move(bloco)] {
        std::vector<float> mono = conversor_.converter(bloco);
        escritor_->acrescentar({std::move(mono)});
    });
}

void MicrofoneDoCelular::encerrar() {
    fila_.sincrono([this] { escritor_->finalizar(); });
}

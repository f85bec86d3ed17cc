#pragma once

#include "Falha.h"
#include "gravacao/BlocoDeAudio.h"
#include "gravacao/Escritor.h"
#include "tarefas/FilaSerial.h"
#include "gravacao/FonteDeAudio.h"
#include "gravacao/ParaMono16k.h"

#include <memory>

// Variante de um fluxo só: o microfone em AAC mono (24 000 bit/s), sem
// computador nem alinhamento. O app de desktop não a cria; fica no núcleo
// para quem grava só a própria entrada. Trabalha na thread
// "taveloapp.microfone".
class MicrofoneDoCelular {
public:
    // A entrada não tem formato utilizável (taxa ≤ 0 ou nenhum canal).
    class SemEntrada : public Falha {
    public:
        SemEntrada() : Falha(QStringLiteral("Não há entrada de áudio para gravar.")) {}
    };

    // Formato do que a entrada entrega.
    struct Formato {
        double taxa = 0;
        int canais = 0;
    };

    // Lança a FalhaDeGravacao do Escritor se o codificador não abrir.
    explicit MicrofoneDoCelular(Escritor::Entrega entregar);
    ~MicrofoneDoCelular();

    static bool aceita(const Formato& formato) { return formato.taxa > 0 && formato.canais > 0; }

    // Liga a entrada a este gravador; lança SemEntrada se o formato dela não
    // serve (sem iniciar a entrada), e o que a entrada lançar ao iniciar.
    void escutar(FonteDeAudio& entrada, const Formato& formato);

    // De qualquer thread: enfileira o bloco e volta na hora.
    void receber(BlocoDeAudio bloco);

    bool falhou() const { return escritor_->falhouAgora(); }

    // Síncrono na thread dele: finaliza o escritor depois de todo bloco enfileirado.
    void encerrar();

private:
    std::unique_ptr<Escritor> escritor_;
    ParaMono16k conversor_;
    FilaSerial fila_; // por último: a thread para antes do resto sumir
};

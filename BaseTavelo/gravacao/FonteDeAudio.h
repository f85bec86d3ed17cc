#pragma once

#include "gravacao/BlocoDeAudio.h"

#include <functional>

// Uma fonte de áudio da gravação (o microfone ou o áudio do computador).
// iniciar() pode lançar uma Falha; depois dela, entregar é chamado com cada
// bloco captado, em qualquer thread. parar() encerra a captura: entregar não
// é mais chamado depois que parar() retorna. disponivel diz se a fonte está
// entregando áudio agora; é lido na thread principal.
class FonteDeAudio {
public:
    using Entrega = std::function<void(BlocoDeAudio)>;

    virtual ~FonteDeAudio() = default;

    virtual void iniciar(Entrega entregar) = 0;
    virtual void parar() = 0;
    virtual bool disponivel() const { return true; }
};

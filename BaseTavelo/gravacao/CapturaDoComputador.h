#pragma once

#include "gravacao/CapturaNoServidor.h"

#include <optional>

// O áudio do computador: um fluxo de gravação no monitor do sink padrão, mono em float na
// taxa do sink, refeito quando o sink padrão muda (também depois de o servidor reiniciar: a
// conexão nova se inscreve de novo). Disponível desde o começo; uma montagem que falha ou não
// fica pronta no prazo deixa a fonte indisponível e é tentada de novo a cada 5 s (um sink que
// aparece enquanto ela está sem fluxo a faz tentar na hora). O monitor ouve todo fluxo do
// sink, inclusive o som deste app. Nada espera o servidor na thread principal: a montagem
// roda na thread da conexão das capturas ("taveloapp.captura"), onde também chegam os blocos.
class CapturaDoComputador : public CapturaNoServidor {
public:
    CapturaDoComputador();
    ~CapturaDoComputador() override;

    // Lança FalhaDeGravacao só sem `entregar`; sem servidor ou sem saída, a fonte fica
    // indisponível e tenta de novo a cada 5 s.
    void iniciar(Entrega entregar) override;

    // O primeiro canal de dados float intercalados, como bloco mono; nada sem dados,
    // sem canais ou com menos bytes que um quadro.
    static std::optional<BlocoDeAudio> mono(const void* dados, std::size_t bytes, int canais, double taxa);

protected:
    QByteArray padrao(const pa_server_info& info) const override;
    pa_operation* consultar(pa_context* contexto, const char* nome) override;
};

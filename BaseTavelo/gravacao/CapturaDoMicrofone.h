#pragma once

#include "gravacao/CapturaNoServidor.h"

#include <QString>

#include <optional>

// O microfone: um fluxo de gravação na fonte padrão do servidor de som, em float de 32 bits
// na taxa e nos canais da própria fonte. Segue as trocas da fonte padrão pela inscrição no
// servidor e se religa sozinha, também depois de o servidor reiniciar; iniciar() nunca lança
// nem espera o servidor (sem microfone usável, fica indisponível e confere de novo a cada 5 s).
// Enquanto a primeira tentativa não conclui, a fonte se diz disponível, como a do computador,
// para o alerta não piscar no começo de toda gravação. O monitor de uma saída nunca é
// microfone. Os blocos chegam na thread da conexão das capturas ("taveloapp.captura").
class CapturaDoMicrofone : public CapturaNoServidor {
public:
    CapturaDoMicrofone();
    ~CapturaDoMicrofone() override;

    // A fonte padrão usável (o nome dela no servidor), ou nada: sem fonte padrão, sem
    // servidor, um monitor, ou quando a descrição começa com "Microsoft Teams Audio".
    // Espera o servidor (com prazo): não chame da thread principal.
    static std::optional<QString> microfoneDoSistema();
    // Se uma fonte com essa descrição serve de microfone.
    static bool usavel(const char* descricao);

protected:
    QByteArray padrao(const pa_server_info& info) const override;
    pa_operation* consultar(pa_context* contexto, const char* nome) override;
};

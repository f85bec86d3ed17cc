#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>

#include <optional>

// As páginas de ajustes a que os alertas apontam e a permissão de gravar.
// Na área de trabalho Linux não há endereço portátil que abra a configuração de som
// (cada ambiente tem o seu programa, nenhum com esquema de URL comum): os dois ficam
// ausentes e o alerta não mostra botão.
class Permissoes {
public:
    static std::optional<QUrl> microfone() { return std::nullopt; }
    static std::optional<QUrl> audioDoComputador() { return std::nullopt; }

    // Verdadeiro a não ser que o servidor de som recuse um fluxo de gravação na fonte
    // padrão (falta de acesso). Sem servidor ou sem fonte não é recusa: o microfone só
    // fica indisponível. Bloqueia por um instante; na thread principal use permitirMicrofone.
    static bool microfonePermitido();
    // O mesmo numa thread à parte, retomando na thread de quem chamou.
    static QCoro::Task<bool> permitirMicrofone();
};

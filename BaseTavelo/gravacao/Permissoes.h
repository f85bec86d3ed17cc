#pragma once

#include "gravacao/AjustesDeSom.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// As páginas de ajustes a que os alertas apontam e a permissão de gravar.
// No Linux a permissão do microfone e a do áudio do computador moram na configuração de
// som do ambiente: o painel Som do GNOME, o Áudio do KDE ou, fora deles, o pavucontrol
// (na aba dos dispositivos de entrada ou na dos de saída). Sem nenhum, fica ausente e o
// botão não aparece.
class Permissoes {
public:
    // O caminho absoluto de um programa no PATH, ou vazio quando não está instalado.
    using Procurar = std::function<QString(const QString& programa)>;

    // A escolha pelo XDG_CURRENT_DESKTOP (lista separada por ":") e pelo que está instalado.
    static std::optional<AjustesDeSom> microfone(const QString& ambiente, const Procurar& procurar);
    static std::optional<AjustesDeSom> audioDoComputador(const QString& ambiente, const Procurar& procurar);

    // Os deste processo: o XDG_CURRENT_DESKTOP e o PATH da partida, procurados uma vez só.
    static std::optional<AjustesDeSom> microfone();
    static std::optional<AjustesDeSom> audioDoComputador();

    // Lança o programa desligado deste processo, sem shell; falso quando ele não partiu.
    static bool abrir(const AjustesDeSom& ajustes);

    // Verdadeiro a não ser que o servidor de som recuse um fluxo de gravação na fonte
    // padrão (falta de acesso). Sem servidor ou sem fonte não é recusa: o microfone só
    // fica indisponível. Bloqueia por um instante; na thread principal use permitirMicrofone.
    static bool microfonePermitido();
    // O mesmo numa thread à parte, retomando na thread de quem chamou.
    static QCoro::Task<bool> permitirMicrofone();
};

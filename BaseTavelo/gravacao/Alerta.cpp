/*
 * Builds the recording alerts. Each Caso has fixed text, except falha, whose text comes from the
 * caller through Alerta::falha. pagina sends the microphone and computer-audio permission cases to
 * a settings page, and ajustes returns the launcher that Permissoes gives for that page. Every
 * other case has no page and no launcher.
 */
#include "gravacao/Alerta.h"

#include "gravacao/Permissoes.h"

Alerta::Alerta(Caso caso) : Alerta(caso, textoDe(caso)) {}

Alerta::Alerta(Caso caso, QString texto) : Falha(std::move(texto)), caso_(caso) {}

Alerta Alerta::falha(QString texto) {
    return Alerta(Caso::falha, std::move(texto));
}

QString Alerta::textoDe(Caso caso) {
    switch (caso) {
    case Caso::falha:
        // falha has no fixed text; its text comes only through Alerta::falha.
        return {};
    case Caso::semMicrofone:
        return QStringLiteral("Falta a permissão do microfone.");
    case Caso::gravandoSemMicrofone:
        return QStringLiteral("Gravando sem microfone. A sua voz entra assim que um microfone for conectado.");
    case Caso::semAudioDoComputador:
        return QStringLiteral("Não foi possível captar o áudio do computador. Confira a permissão do áudio do computador.");
    case Caso::computadorEmSilencio:
        return QStringLiteral("O áudio do computador ficou em silêncio. Se havia som, confira a permissão do áudio do computador.");
    case Caso::semSomDoComputador:
        return QStringLiteral("Sem o som do computador. O app tenta religar a cada 5 segundos.");
    case Caso::escritaFalhou:
        return QStringLiteral("A gravação parou: não foi possível escrever o áudio.");
    case Caso::semChave:
        return QStringLiteral("Não foi possível abrir a chave das gravações no chaveiro. Nada foi gravado.");
    }
    // Reached only for a value outside the listed cases.
    return {};
}

Alerta::Pagina Alerta::pagina() const {
    switch (caso_) {
    case Caso::semMicrofone:
        return Pagina::microfone;
    case Caso::semAudioDoComputador:
    case Caso::computadorEmSilencio:
        return Pagina::audioDoComputador;
    // Includes gravandoSemMicrofone, semSomDoComputador, escritaFalhou, semChave and falha.
    default:
        return Pagina::nenhuma;
    }
}

// Without a page, there is nothing to open.
std::optional<AjustesDeSom> Alerta::ajustes() const {
    switch (pagina()) {
    case Pagina::microfone:
        return Permissoes::microfone();
    case Pagina::audioDoComputador:
        return Permissoes::audioDoComputador();
    case Pagina::nenhuma:
        break;
    }
    return std::nullopt;
}

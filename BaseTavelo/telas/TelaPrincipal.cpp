/*
 * Turns the main window's state into the texts, flags and screen choices the view shows, so the
 * QML side only reads finished values. Every function is static and depends only on its arguments.
 * Each switch maps an enum case to its text, and the empty value after a switch is reached only
 * for a value outside the declared cases. The Gravador overload of situacao passes the recorder's
 * fields to the plain-argument overload, so the status rule works without a live recorder. The
 * entry screen, sidebar footer and account option all branch on the same Conexao value.
 */
#include "telas/TelaPrincipal.h"

#include "gravacao/Gravador.h"

#include <algorithm>

QString TelaPrincipal::texto(Secao secao) {
    switch (secao) {
    case Secao::gravacoes: return QStringLiteral("Gravações");
    case Secao::geral: return QStringLiteral("Geral");
    case Secao::gravacao: return QStringLiteral("Gravação");
    case Secao::notificacoes: return QStringLiteral("Notificações");
    case Secao::sobre: return QStringLiteral("Sobre");
    case Secao::conta: return QStringLiteral("Conta");
    }
    return {};
}

QString TelaPrincipal::simbolo(Secao secao) {
    switch (secao) {
    case Secao::gravacoes: return QStringLiteral("waveform");
    case Secao::geral: return QStringLiteral("gearshape");
    case Secao::gravacao: return QStringLiteral("mic");
    case Secao::notificacoes: return QStringLiteral("bell");
    case Secao::sobre: return QStringLiteral("info.circle");
    case Secao::conta: return QStringLiteral("person.crop.circle");
    }
    return {};
}

QString TelaPrincipal::texto(Tom tom) {
    switch (tom) {
    case Tom::pronto: return QStringLiteral("pronto");
    case Tom::gravando: return QStringLiteral("gravando");
    case Tom::enviando: return QStringLiteral("enviando");
    case Tom::parado: return QStringLiteral("parado");
    }
    return {};
}

TelaPrincipal::Situacao TelaPrincipal::situacao(const Gravador& gravador) {
    return situacao(gravador.gravando(), gravador.situacao(), gravador.gravacoes());
}

TelaPrincipal::Situacao TelaPrincipal::situacao(bool gravando, const QString& situacaoDoGravador,
                                                const QList<Gravacao>& gravacoes) {
    // Recording takes precedence: while recording, the recorder's own status text is shown as is,
    // even if uploads are pending.
    if (gravando) return {situacaoDoGravador, Tom::gravando};
    // When not recording, a single recording whose upload case is enviando is enough for the
    // sending state, and an empty list gives Pronto.
    const bool enviando = std::any_of(gravacoes.begin(), gravacoes.end(), [](const Gravacao& g) {
        return g.envio().caso == SituacaoDoEnvio::Caso::enviando;
    });
    if (enviando) return {QStringLiteral("Enviando"), Tom::enviando};
    return {QStringLiteral("Pronto"), Tom::pronto};
}

TelaPrincipal::Tela TelaPrincipal::tela(Conexao conexao) {
    // Only a connected account gets the menu; both desconectada and entrando lead to the entry
    // screen.
    return conexao == Conexao::conectada ? Tela::comMenu : Tela::entrada;
}

TelaPrincipal::Entrada TelaPrincipal::entrada(Conexao conexao, const std::optional<QString>& falha) {
    // While signing in, any failure is ignored and the button becomes a secondary cancel.
    if (conexao == Conexao::entrando) {
        return {QStringLiteral("Autorize no navegador"), QStringLiteral("Esta janela muda sozinha quando você voltar."),
                std::nullopt, QStringLiteral("Cancelar"), false};
    }
    Entrada e{QStringLiteral("Entre no Quorvo"),
              QStringLiteral("Para gravar, entre com a sua conta da Dravenor. O navegador abre para você autorizar "
                             "este computador."),
              std::nullopt, QStringLiteral("Entrar"), true};
    // A failure is shown only when present and non-empty, so falha = "" leaves aviso as nullopt,
    // the same as no failure.
    if (falha && !falha->isEmpty()) e.aviso = falha;
    return e;
}

TelaPrincipal::Rodape TelaPrincipal::rodape(Conexao conexao, const QString& nome) {
    switch (conexao) {
    case Conexao::desconectada: return {QStringLiteral("Desconectado"), QStringLiteral("Entrar no Quorvo")};
    case Conexao::entrando: return {QStringLiteral("Entrando…"), QStringLiteral("Autorize no navegador")};
    // The connected footer uses the account name as its title unchanged, even when it is empty.
    case Conexao::conectada: return {nome, QStringLiteral("Conectado ao Quorvo")};
    }
    return {};
}

QString TelaPrincipal::projetoPadrao(bool conectada) {
    const QString primeira = conectada
        ? QStringLiteral("As gravações novas saem com este projeto, e dá para trocar antes do envio. ")
        : QStringLiteral("Entre no Quorvo para ver os projetos de que você participa. ");
    // Only the first sentence depends on the connection; the second is the same in both cases.
    return primeira + QStringLiteral("As pessoas do projeto passam a ver a gravação no Portal. Sem projeto, só você vê.");
}

QString TelaPrincipal::descricaoDoAutomatico(bool automatico) {
    return automatico ? QStringLiteral("Ao detectar uma reunião no Teams, no Zoom ou no navegador, começa a gravar e "
                                       "avisa. Para sozinho quando ela termina.")
                      : QStringLiteral("Ao detectar uma reunião, pergunta antes de gravar.");
}

QString TelaPrincipal::confirmarApagar(const Gravacao& gravacao, const QTimeZone& fuso) {
    // The recording's title is built for the given time zone, and the fixed warning follows it.
    return gravacao.titulo(fuso) + QStringLiteral(": o áudio e os dados serão apagados deste computador. O que já está no "
                                                  "Portal continua lá. Não dá para desfazer.");
}

// Of the three cases, only the disconnected option has a primary button.
TelaPrincipal::OpcaoDaConta TelaPrincipal::opcaoDaConta(Conexao conexao, const QString& nome) {
    switch (conexao) {
    case Conexao::desconectada:
        return {QStringLiteral("Quorvo"),
                QStringLiteral("Entre com a sua conta do Quorvo. O navegador abre para você autorizar este computador."),
                QStringLiteral("Entrar"), true};
    case Conexao::entrando:
        return {QStringLiteral("Quorvo"),
                QStringLiteral("Autorize no navegador. Esta janela muda sozinha quando você voltar."),
                QStringLiteral("Cancelar"), false};
    case Conexao::conectada:
        return {nome,
                QStringLiteral("Este computador está conectado ao Quorvo. A sessão também aparece em Minhas sessões, no "
                               "Portal."),
                QStringLiteral("Sair"), false};
    }
    return {};
}

QString TelaPrincipal::descricaoDoPortal(const QUrl& portal) {
    const QString host = portal.host();
    // A URL with a host shows only the host; one without a host, such as a relative path, falls
    // back to its whole string.
    return host.isEmpty() ? portal.toString() : host;
}

QString TelaPrincipal::versao(const QString& versao) {
    return QStringLiteral("Versão ") + versao + QStringLiteral(" · Quorvo · Dravenor");
}

QString TelaPrincipal::portal(const QUrl& portal) {
    return QStringLiteral("Portal: ") + portal.toString();
}

/*
 * Builds the tray menu's rows from a snapshot of the view and sends a chosen row's action back to
 * that view. Estado::da copies what the rows need into a plain value, linhas turns that value into
 * an ordered list, and executar maps each Acao to one call on the view. The usual order is to
 * snapshot, build the rows, then on a click pass the row's acao to executar. Only conexao 2 counts
 * as connected, and it decides most of the rows.
 */
#include "ConteudoDoPainel.h"

#include "VistaDoTavelo.h"

namespace ConteudoDoPainel {

namespace {

// Ids start at 1, so a default Linha with id 0 never matches a real row. Each role keeps its id
// whichever rows around it are shown.
enum Id {
    idCabecalho = 1,
    idAvisoDaConta,
    idProntaTitulo,
    idProntaTexto,
    idReiniciar,
    idEnvioParado,
    idReuniao,
    idGravarReuniao,
    idAgoraNao,
    idPrincipal,
    idDescartar,
    idAlerta,
    idAjustes,
    idDivisor,
    idEntrada,
    idConta,
    idGravacoes,
    idPreferencias,
    idFechar,
};

} // namespace

Estado Estado::da(const VistaDoTavelo& v) {
    Estado e;
    e.conexao = v.conexao();
    e.cabecalho = v.cabecalho();
    e.avisoDoPainel = v.avisoDoPainel();
    e.pronta = v.pronta();
    e.esperandoGravacao = v.esperandoGravacao();
    e.prontaTitulo = v.prontaTitulo();
    e.prontaTexto = v.prontaTexto();
    e.envioParado = v.envioParado();
    e.reuniao = v.reuniao();
    e.reuniaoDetectada = v.reuniaoDetectada();
    e.gravando = v.gravando();
    e.alerta = v.alerta();
    e.ajustesDoAlerta = v.temAjustesDoAlerta();
    e.linhaDeEntrada = v.linhaDeEntrada();
    e.nome = v.nome();
    e.valorDasGravacoes = v.valorDasGravacoes();
    return e;
}

QList<Linha> linhas(const Estado& e) {
    // State 1 (signing in) gets the same rows as 0; only the entry row's behaviour differs, in
    // executar.
    const bool conectada = e.conexao == 2;
    QList<Linha> l;
    l.append({idCabecalho, e.cabecalho});
    // Shown only while not connected and only with text; the alerta flag lets the host highlight
    // it.
    if (!conectada && !e.avisoDoPainel.isEmpty())
        l.append({idAvisoDaConta, e.avisoDoPainel, Acao::nenhuma, false, true});
    if (conectada && e.pronta) {
        l.append({idProntaTitulo, e.prontaTitulo});
        // While esperandoGravacao is set, the row is plain text with no action, so no restart is
        // offered.
        if (e.esperandoGravacao)
            l.append({idProntaTexto, e.prontaTexto});
        else
            l.append({idReiniciar, QStringLiteral("Reiniciar para atualizar"), Acao::reiniciarParaAtualizar});
    }
    if (conectada && !e.envioParado.isEmpty())
        l.append({idEnvioParado, e.envioParado, Acao::nenhuma, false, true});
    // The non-empty reuniao decides whether the rows appear, but the row shows reuniaoDetectada.
    if (conectada && !e.reuniao.isEmpty()) {
        l.append({idReuniao, e.reuniaoDetectada});
        l.append({idGravarReuniao, QStringLiteral("Gravar reunião"), Acao::gravarReuniao});
        l.append({idAgoraNao, QStringLiteral("Agora não"), Acao::agoraNao});
    }
    if (conectada) {
        // One row for both directions: its label follows gravando, and the discard row is added
        // only while recording.
        l.append({idPrincipal, e.gravando ? QStringLiteral("Parar") : QStringLiteral("Iniciar gravação"), Acao::alternar});
        if (e.gravando)
            l.append({idDescartar, QStringLiteral("Parar e descartar"), Acao::descartar});
    }
    if (conectada && !e.alerta.isEmpty()) {
        l.append({idAlerta, e.alerta, Acao::nenhuma, false, true});
        if (e.ajustesDoAlerta)
            l.append({idAjustes, QStringLiteral("Abrir Configurações"), Acao::abrirAjustesDoAlerta});
    }
    // The divider is always present, with empty text, even when only the header is above it.
    l.append({idDivisor, {}, Acao::nenhuma, true});
    if (!conectada) {
        l.append({idEntrada, e.linhaDeEntrada, Acao::entrada});
    } else {
        l.append({idConta, e.nome + QStringLiteral(" · Conectado ao Quorvo"), Acao::conta});
        // Example: valorDasGravacoes "3" gives "Gravações · 3"; an empty value gives plain
        // "Gravações".
        l.append({idGravacoes,
                  e.valorDasGravacoes.isEmpty() ? QStringLiteral("Gravações")
                                                : QStringLiteral("Gravações · ") + e.valorDasGravacoes,
                  Acao::gravacoes});
        l.append({idPreferencias, QStringLiteral("Preferências"), Acao::preferencias});
    }
    // The close row ends every list, connected or not.
    l.append({idFechar, QStringLiteral("Fechar o app"), Acao::fecharApp});
    return l;
}

void executar(VistaDoTavelo& v, Acao acao) {
    switch (acao) {
    // Informational rows carry nenhuma, so triggering one does nothing.
    case Acao::nenhuma:
        break;
    case Acao::reiniciarParaAtualizar:
        v.reiniciarParaAtualizar();
        break;
    case Acao::gravarReuniao:
        v.gravarReuniao();
        break;
    case Acao::agoraNao:
        v.agoraNao();
        break;
    case Acao::alternar:
        v.alternar();
        break;
    case Acao::descartar:
        v.pedirDescarte();
        break;
    case Acao::abrirAjustesDoAlerta:
        v.abrirAjustesDoAlerta();
        break;
    case Acao::entrada:
        // This reads the live view, not the snapshot. At 0 it starts signing in; at 1 or 2 it
        // cancels.
        if (v.conexao() == 0)
            v.entrar();
        else
            v.cancelarEntrada();
        break;
    case Acao::conta:
        v.abrirSecao(5);
        break;
    case Acao::gravacoes:
        v.abrirSecao(0);
        break;
    case Acao::preferencias:
        v.abrirSecao(1);
        break;
    case Acao::fecharApp:
        v.fecharApp();
        break;
    }
}

} // namespace ConteudoDoPainel

import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Tavelo.Telas

// O painel da bandeja: uma janela sem moldura perto do ícone, com o recipiente `Painel`
// e um de dois arranjos pela conta (sem conta ou conectada). Lê tudo de `tavelo`.
Window {
    id: janela
    objectName: "painel"

    title: "Tavelo"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    color: "transparent"
    width: painel.width
    height: painel.implicitHeight

    readonly property bool conectada: tavelo.conexao === 2

    Painel {
        id: painel
        objectName: janela.conectada ? "conectado" : "semConta"

        // Cabeçalho: a marca ao lado da situação, 8 pontos.
        RowLayout {
            spacing: Espaco.e8
            Orbita { estilo: "icone"; tamanho: 32 }
            Situacao {
                texto: tavelo.cabecalho
                tom: tavelo.tomDoCabecalho
            }
        }

        // Sem conta: a falha da conta, só desconectada.
        Aviso {
            visible: !janela.conectada && tavelo.avisoDoPainel !== ""
            texto: tavelo.avisoDoPainel
            larguraInteira: true
        }

        // Conectada: a atualização pronta.
        Subtitulo {
            visible: janela.conectada && tavelo.pronta
            texto: tavelo.prontaTitulo
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Subtitulo {
            visible: janela.conectada && tavelo.pronta && tavelo.esperandoGravacao
            texto: tavelo.prontaTexto
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Botao {
            visible: janela.conectada && tavelo.pronta && !tavelo.esperandoGravacao
            titulo: "Reiniciar para atualizar"
            larguraInteira: true
            acao: function () { tavelo.reiniciarParaAtualizar() }
        }
        // O envio parado pela versão.
        Aviso {
            visible: janela.conectada && tavelo.envioParado !== ""
            texto: tavelo.envioParado
            larguraInteira: true
        }
        // A pergunta da reunião.
        Subtitulo {
            visible: janela.conectada && tavelo.reuniao !== ""
            texto: tavelo.reuniaoDetectada
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RowLayout {
            visible: janela.conectada && tavelo.reuniao !== ""
            spacing: Espaco.e8
            Botao {
                titulo: "Gravar reunião"
                acao: function () { tavelo.gravarReuniao() }
            }
            Botao {
                titulo: "Agora não"
                tipo: "secundario"
                acao: function () { tavelo.agoraNao() }
            }
        }
        // A gravação: os níveis ao vivo dos dois canais e os botões.
        NiveisDaGravacao {
            visible: janela.conectada && tavelo.gravando
            niveis: visible ? tavelo.niveis : null
            Layout.fillWidth: true
        }
        Botao {
            visible: janela.conectada
            objectName: "botaoPrincipal"
            titulo: tavelo.gravando ? "Parar" : "Iniciar gravação"
            larguraInteira: true
            acao: function () { tavelo.alternar() }
        }
        Botao {
            visible: janela.conectada && tavelo.gravando
            titulo: "Parar e descartar"
            tipo: "secundario"
            larguraInteira: true
            acao: function () { tavelo.descartar() }
        }
        Aviso {
            visible: janela.conectada && tavelo.alerta !== ""
            texto: tavelo.alerta
            larguraInteira: true
        }
        Botao {
            visible: janela.conectada && tavelo.alerta !== "" && tavelo.temAjustesDoAlerta
            titulo: "Abrir Configurações"
            tipo: "secundario"
            larguraInteira: true
            acao: function () { tavelo.abrirAjustesDoAlerta() }
        }

        Divisor { Layout.fillWidth: true }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            LinhaDePainel {
                visible: !janela.conectada
                Layout.fillWidth: true
                titulo: tavelo.linhaDeEntrada
                acao: function () {
                    if (tavelo.conexao === 0)
                        tavelo.entrar()
                    else
                        tavelo.cancelarEntrada()
                }
            }
            LinhaDePainel {
                visible: janela.conectada
                Layout.fillWidth: true
                titulo: tavelo.nome
                descricao: "Conectado ao Quorvo"
                acao: function () { tavelo.abrirSecao(5) }
            }
            LinhaDePainel {
                visible: janela.conectada
                Layout.fillWidth: true
                titulo: "Gravações"
                valor: tavelo.valorDasGravacoes
                acao: function () { tavelo.abrirSecao(0) }
            }
            LinhaDePainel {
                visible: janela.conectada
                Layout.fillWidth: true
                titulo: "Preferências"
                acao: function () { tavelo.abrirSecao(1) }
            }
            LinhaDePainel {
                Layout.fillWidth: true
                titulo: "Fechar o app"
                tom: "secundario"
                acao: function () { tavelo.fecharApp() }
            }
        }
    }
}

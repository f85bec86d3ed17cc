import QtQuick
import QtQuick.Layouts
import Tavelo.Telas

// A linha de uma gravação: cartão de superfície (raio 16), margens 12 na vertical e 16
// na horizontal, 8 entre as partes: o cabeçalho (título e detalhes, com o selo à
// direita), o motivo da falha em `erro`, a explicação em `suave` e as ações.
// `linha` traz o que as regras da linha decidiram; as ações vão para `tavelo`.
Superficie {
    id: raiz

    property var linha: ({})
    property var opcoes: []

    radius: Raio.card
    implicitHeight: coluna.implicitHeight + 2 * Espaco.e12
    implicitWidth: coluna.implicitWidth + 2 * Espaco.e16

    ColumnLayout {
        id: coluna
        x: Espaco.e16
        y: Espaco.e12
        width: raiz.width - 2 * Espaco.e16
        spacing: Espaco.e8

        RowLayout {
            Layout.fillWidth: true
            spacing: Espaco.e12
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 0
                Texto {
                    estilo: Tipografia.destaque
                    text: raiz.linha.titulo || ""
                    color: Cor.texto
                }
                Texto {
                    text: raiz.linha.detalhes || ""
                    color: Cor.suave
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
            }
            Selo {
                objectName: "selo"
                texto: raiz.linha.selo || ""
                Layout.alignment: Qt.AlignTop
            }
        }
        Texto {
            objectName: "motivo"
            visible: (raiz.linha.motivo || "") !== ""
            text: raiz.linha.motivo || ""
            color: Cor.erro
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Texto {
            objectName: "explicacao"
            visible: (raiz.linha.explicacao || "") !== ""
            text: raiz.linha.explicacao || ""
            color: Cor.suave
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Espaco.e8
            Botao {
                titulo: raiz.linha.ouvir || "Ouvir"
                tipo: "secundario"
                acao: function () { tavelo.ouvir(raiz.linha.indice) }
            }
            Botao {
                visible: (raiz.linha.noPortal || "") !== ""
                titulo: "Abrir no Portal"
                tipo: "secundario"
                acao: function () { tavelo.abrirNoPortal(raiz.linha.indice) }
            }
            Botao {
                visible: raiz.linha.tentarDeNovo === true
                titulo: "Tentar de novo"
                tipo: "secundario"
                acao: function () { tavelo.tentarDeNovo(raiz.linha.indice) }
            }
            Botao {
                visible: raiz.linha.enviarDeNovo === true
                titulo: "Enviar de novo"
                tipo: "secundario"
                acao: function () { tavelo.enviarDeNovo(raiz.linha.indice) }
            }
            EscolhaDeProjeto {
                visible: raiz.linha.escolhaDeProjeto === true
                opcoes: raiz.opcoes
                escolhido: raiz.linha.projeto || null
                escolher: function (p) { tavelo.mudarProjeto(raiz.linha.indice, p) }
            }
            Item { Layout.fillWidth: true }
            Botao {
                titulo: "Apagar deste computador"
                tipo: "secundario"
                acao: function () { tavelo.pedirApagar(raiz.linha.indice) }
            }
        }
    }
}

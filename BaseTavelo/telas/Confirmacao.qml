import QtQuick
import QtQuick.Layouts
import Tavelo.Telas

// Uma confirmação presa à janela: um véu sobre ela e, no centro, o título, a mensagem,
// os botões (o destrutivo em `erro`) e "Cancelar". `botoes`: {titulo, destrutivo, executar}.
Rectangle {
    id: raiz

    property string titulo
    property string mensagem
    property var botoes: []
    property var cancelar: null

    anchors.fill: parent
    color: Qt.rgba(0, 0, 0, 0.35)
    z: 100

    // O véu prende os cliques; Esc cancela.
    MouseArea { anchors.fill: parent; onClicked: {} }
    focus: visible
    Keys.onEscapePressed: if (typeof raiz.cancelar === "function") raiz.cancelar()

    Superficie {
        anchors.centerIn: parent
        width: 380
        height: coluna.implicitHeight + 2 * Espaco.e16
        radius: Raio.card

        ColumnLayout {
            id: coluna
            x: Espaco.e16
            y: Espaco.e16
            width: parent.width - 2 * Espaco.e16
            spacing: Espaco.e12

            Texto {
                estilo: Tipografia.destaque
                text: raiz.titulo
                color: Cor.texto
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Texto {
                text: raiz.mensagem
                color: Cor.suave
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Repeater {
                model: raiz.botoes
                Botao {
                    required property var modelData
                    titulo: modelData.titulo
                    tipo: "primario"
                    // A escolha destrutiva leva a cor de erro.
                    color: modelData.destrutivo ? Cor.erroVivo : Cor.marca
                    border.color: color
                    larguraInteira: true
                    acao: function () { modelData.executar() }
                }
            }
            Botao {
                titulo: "Cancelar"
                tipo: "secundario"
                larguraInteira: true
                acao: function () { if (typeof raiz.cancelar === "function") raiz.cancelar() }
            }
        }
    }
}

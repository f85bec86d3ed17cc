import QtQuick
import Tavelo.Telas

// Escolha segmentada: segmentos lado a lado numa cápsula `controle` com 4 pontos
// de margem; cada rótulo (`corpo`) com margens 4 na vertical e 12 na horizontal;
// o escolhido tem uma cápsula `superficie` atrás e texto `texto`, os outros
// texto `suave`. Clicar num segmento muda `escolhida`.
Rectangle {
    id: raiz

    property var opcoes: []
    property var titulo: function (opcao) { return String(opcao) }
    property var escolhida

    implicitWidth: fila.implicitWidth + 2 * Espaco.e4
    implicitHeight: fila.implicitHeight + 2 * Espaco.e4
    radius: height / 2
    color: Cor.controle

    Accessible.role: Accessible.PageTabList

    Row {
        id: fila
        x: Espaco.e4
        y: Espaco.e4
        spacing: 0

        Repeater {
            model: raiz.opcoes

            Rectangle {
                id: segmento
                objectName: "segmento"
                required property var modelData
                readonly property bool escolhido: modelData === raiz.escolhida
                readonly property string rotulo: raiz.titulo(modelData)

                implicitWidth: texto.implicitWidth + 2 * Espaco.e12
                implicitHeight: texto.implicitHeight + 2 * Espaco.e4
                radius: height / 2
                color: escolhido ? Cor.superficie : "transparent"

                Accessible.role: Accessible.PageTab
                Accessible.name: rotulo
                Accessible.selectable: true
                Accessible.selected: escolhido
                Accessible.onPressAction: raiz.escolhida = modelData

                Texto {
                    id: texto
                    anchors.centerIn: parent
                    text: segmento.rotulo
                    color: segmento.escolhido ? Cor.texto : Cor.suave
                    Accessible.ignored: true
                }

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: raiz.escolhida = segmento.modelData
                }
            }
        }
    }
}

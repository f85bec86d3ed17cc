import QtQuick
import QtQuick.Layouts
import Tavelo.Telas

// Item da barra lateral: o símbolo numa caixa de 24 de largura, o título
// (`corpo`) e espaço flexível, 8 entre eles; margem 8; texto e símbolo `texto`
// quando escolhido e `suave` fora dele; fundo de raio 12 em `controle` quando
// escolhido, `hover` sob o ponteiro, `superficie` fora disso. Clicar roda `acao`.
Rectangle {
    id: raiz

    property string titulo
    property string simbolo
    property bool escolhido: false
    property var acao: null
    signal acionado()

    readonly property bool apontado: area.containsMouse
    readonly property color corDoTexto: escolhido ? Cor.texto : Cor.suave

    function acionar() {
        acionado()
        if (typeof acao === "function")
            acao()
    }

    implicitWidth: fila.implicitWidth + 2 * Espaco.e8
    implicitHeight: fila.implicitHeight + 2 * Espaco.e8
    Layout.fillWidth: true
    radius: Raio.campo
    color: escolhido ? Cor.controle : apontado ? Cor.hover : Cor.superficie

    Accessible.role: Accessible.Button
    Accessible.name: titulo
    Accessible.checkable: true
    Accessible.checked: escolhido
    Accessible.onPressAction: acionar()

    RowLayout {
        id: fila
        anchors.fill: parent
        anchors.margins: Espaco.e8
        spacing: Espaco.e8

        Item {
            implicitWidth: 24
            implicitHeight: 16
            Simbolo {
                anchors.centerIn: parent
                width: 16
                height: 16
                nome: raiz.simbolo
                cor: raiz.corDoTexto
            }
        }
        Texto {
            text: raiz.titulo
            color: raiz.corDoTexto
            elide: Text.ElideRight
            Layout.fillWidth: true
            Accessible.ignored: true
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: raiz.acionar()
    }
}

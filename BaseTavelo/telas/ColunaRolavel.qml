import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavelo.Telas

// Uma coluna que rola na vertical. A coluna ocupa a largura inteira, então os itens
// terminam na mesma borda direita que os de fora dela; o indicador de rolagem fica
// fora, na margem à direita (12 adiante, 6 de largura, pílula em `neutro`), e aparece
// sempre que há mais do que cabe, não só enquanto se rola.
Item {
    id: raiz

    default property alias itens: coluna.data
    property alias spacing: coluna.spacing
    property alias contentY: rolagem.contentY
    readonly property alias contentHeight: rolagem.contentHeight
    readonly property bool transborda: rolagem.contentHeight > rolagem.height + 0.5

    Flickable {
        id: rolagem
        anchors.fill: parent
        contentWidth: width
        contentHeight: coluna.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: indicador

        ColumnLayout {
            id: coluna
            width: rolagem.width
            spacing: Espaco.e12
        }
    }

    ScrollBar {
        id: indicador
        objectName: "indicadorDeRolagem"
        orientation: Qt.Vertical
        anchors.left: rolagem.right
        anchors.leftMargin: Espaco.e12
        anchors.top: rolagem.top
        anchors.bottom: rolagem.bottom
        width: 6
        padding: 0
        policy: raiz.transborda ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        visible: raiz.transborda
        minimumSize: 0.1
        background: Item {}
        contentItem: Rectangle {
            implicitWidth: 6
            radius: Raio.pilula
            color: indicador.pressed ? Cor.bordaCampo : Cor.neutro
        }
    }
}

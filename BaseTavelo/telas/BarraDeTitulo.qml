import QtQuick
import Tavelo.Telas

// A barra de título que o app desenha onde o compositor não desenha nenhuma (GNOME no
// Wayland): o título ao centro em `destaque`, o fechar à direita, a borda de baixo em
// `borda`. Apertar e arrastar a barra move a janela pelo compositor (`mover`).
Rectangle {
    id: barra

    property string titulo
    // Chamadas da janela: mover pelo compositor e fechar.
    property var mover: function () {}
    signal fechar()

    implicitHeight: 38
    height: implicitHeight
    color: Cor.folha

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: barra.mover()
    }

    Texto {
        anchors.centerIn: parent
        text: barra.titulo
        estilo: Tipografia.destaque
    }

    Rectangle {
        id: botaoFechar
        objectName: "fecharJanela"
        width: 24
        height: 24
        radius: 12
        anchors.right: parent.right
        anchors.rightMargin: Espaco.e8
        anchors.verticalCenter: parent.verticalCenter
        color: areaDoFechar.containsMouse ? Cor.hover : "transparent"
        Accessible.role: Accessible.Button
        Accessible.name: "Fechar"
        Accessible.onPressAction: barra.fechar()

        // Um × de dois traços em `suave`.
        Repeater {
            model: [45, -45]
            Rectangle {
                anchors.centerIn: parent
                width: 12
                height: 1.5
                radius: 0.75
                rotation: modelData
                color: Cor.suave
            }
        }

        MouseArea {
            id: areaDoFechar
            anchors.fill: parent
            hoverEnabled: true
            onClicked: barra.fechar()
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Cor.borda
    }
}

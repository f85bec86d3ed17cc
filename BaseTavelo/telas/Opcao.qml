import QtQuick
import QtQuick.Layouts
import Tavelo.Telas

// Linha de ajuste: cartão de superfície com raio 16, margens 12 na vertical e
// 16 na horizontal; título (`corpo`, `texto`) e descrição (`corpo`, `suave`) em
// coluna, espaço flexível e o controle, 16 pontos entre eles.
Superficie {
    id: raiz

    property string titulo
    property string descricao
    property alias controle: lugarDoControle.data

    radius: Raio.card
    implicitWidth: fila.implicitWidth + 2 * Espaco.e16
    implicitHeight: fila.implicitHeight + 2 * Espaco.e12
    Layout.fillWidth: true

    RowLayout {
        id: fila
        anchors.fill: parent
        anchors.leftMargin: Espaco.e16
        anchors.rightMargin: Espaco.e16
        anchors.topMargin: Espaco.e12
        anchors.bottomMargin: Espaco.e12
        spacing: Espaco.e16

        ColumnLayout {
            spacing: Espaco.e4
            Layout.fillWidth: true

            Texto {
                objectName: "titulo"
                text: raiz.titulo
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Texto {
                objectName: "descricao"
                text: raiz.descricao
                visible: raiz.descricao !== ""
                color: Cor.suave
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
        }

        RowLayout {
            id: lugarDoControle
            spacing: 0
            Layout.alignment: Qt.AlignVCenter
        }
    }
}

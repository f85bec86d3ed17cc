import QtQuick
import QtQuick.Layouts
import Tavelo.Telas

// Botão do rodapé da barra lateral: um círculo de 32 em `texto` com as iniciais
// do título (Geist SemiBold no tamanho de `destaque`, em `superficie`) e, em
// coluna, o título (`texto`) e a descrição opcional (`suave`), uma linha cada;
// margem 8; fundo como o ItemDeMenu. Lido pela acessibilidade como um só
// elemento. Clicar roda `acao`.
Rectangle {
    id: raiz

    property string titulo
    property string descricao
    property bool escolhido: false
    property var acao: null
    signal acionado()

    readonly property string iniciais: Telas.iniciais(titulo)
    readonly property bool apontado: area.containsMouse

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
    Accessible.name: descricao !== "" ? titulo + ", " + descricao : titulo
    Accessible.onPressAction: acionar()

    RowLayout {
        id: fila
        anchors.fill: parent
        anchors.margins: Espaco.e8
        spacing: Espaco.e8

        Rectangle {
            implicitWidth: 32
            implicitHeight: 32
            radius: 16
            color: Cor.texto
            Layout.alignment: Qt.AlignVCenter

            Texto {
                objectName: "iniciais"
                anchors.centerIn: parent
                text: raiz.iniciais
                estilo: Tipografia.destaque
                color: Cor.superficie
                Accessible.ignored: true
            }
        }

        ColumnLayout {
            spacing: 0
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter

            Texto {
                text: raiz.titulo
                maximumLineCount: 1
                elide: Text.ElideRight
                Layout.fillWidth: true
                Accessible.ignored: true
            }
            Texto {
                text: raiz.descricao
                visible: raiz.descricao !== ""
                color: Cor.suave
                maximumLineCount: 1
                elide: Text.ElideRight
                Layout.fillWidth: true
                Accessible.ignored: true
            }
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

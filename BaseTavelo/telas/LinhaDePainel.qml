import QtQuick
import QtQuick.Layouts
import Tavelo.Telas

// Linha clicável do painel da barra: título (`texto` no tom normal, `suave` no
// secundário) e descrição opcional (`suave`) em coluna, espaço flexível e o
// valor como Selo; margem 8; fundo de raio 12 em `hover` sob o ponteiro e
// `superficie` fora dele. Clicar roda `acao`.
Rectangle {
    id: raiz

    property string titulo
    property string descricao        // vazia: sem descrição
    property string valor            // vazio: sem selo
    property string tom: "normal"    // "normal" ou "secundario"
    property var acao: null
    signal acionada()

    readonly property bool apontada: area.containsMouse

    function acionar() {
        acionada()
        if (typeof acao === "function")
            acao()
    }

    implicitWidth: fila.implicitWidth + 2 * Espaco.e8
    implicitHeight: fila.implicitHeight + 2 * Espaco.e8
    Layout.fillWidth: true
    radius: Raio.campo
    color: apontada ? Cor.hover : Cor.superficie

    Accessible.role: Accessible.Button
    Accessible.name: descricao !== "" ? titulo + ", " + descricao : titulo
    Accessible.description: valor
    Accessible.onPressAction: acionar()

    RowLayout {
        id: fila
        anchors.fill: parent
        anchors.margins: Espaco.e8
        spacing: Espaco.e8

        ColumnLayout {
            spacing: Espaco.e4
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter

            Texto {
                text: raiz.titulo
                color: raiz.tom === "secundario" ? Cor.suave : Cor.texto
                elide: Text.ElideRight
                Layout.fillWidth: true
                Accessible.ignored: true
            }
            Texto {
                text: raiz.descricao
                visible: raiz.descricao !== ""
                color: Cor.suave
                elide: Text.ElideRight
                Layout.fillWidth: true
                Accessible.ignored: true
            }
        }

        Selo {
            texto: raiz.valor
            visible: raiz.valor !== ""
            Layout.alignment: Qt.AlignVCenter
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

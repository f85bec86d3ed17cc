import QtQuick
import QtQuick.Layouts
import Tavelo.Telas

// Botão: `corpo`, margens 8 na vertical e 16 na horizontal, raio 12 com borda de
// 1 ponto. Primário: fundo e borda `marca`, texto `superficie`. Secundário:
// fundo `superficie`, texto `texto`, borda `linha`. A área toda roda `acao`.
Rectangle {
    id: raiz

    property string titulo
    property string tipo: "primario"   // "primario" ou "secundario"
    property bool larguraInteira: false
    property var acao: null
    signal acionado()

    readonly property bool primario: tipo !== "secundario"

    function acionar() {
        if (!enabled)
            return
        acionado()
        if (typeof acao === "function")
            acao()
    }

    implicitWidth: rotulo.implicitWidth + 2 * Espaco.e16
    implicitHeight: rotulo.implicitHeight + 2 * Espaco.e8
    Layout.fillWidth: larguraInteira
    radius: Raio.campo
    color: primario ? Cor.marca : Cor.superficie
    border.width: 1
    border.color: primario ? Cor.marca : Cor.linha
    opacity: !enabled ? 0.5 : area.pressed ? 0.75 : 1

    activeFocusOnTab: true
    Keys.onSpacePressed: acionar()
    Keys.onReturnPressed: acionar()
    Accessible.role: Accessible.Button
    Accessible.name: titulo
    Accessible.onPressAction: acionar()

    Texto {
        id: rotulo
        anchors.centerIn: parent
        text: raiz.titulo
        color: raiz.primario ? Cor.superficie : Cor.texto
        Accessible.ignored: true
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: raiz.acionar()
    }
}

import QtQuick
import Tavelo.Telas

// Chave liga/desliga: cápsula de 40 × 24 com borda de 1 ponto em `linha`; trilho
// `marca` ligada e `controle` desligada; um círculo `superficie` a 2 pontos de
// um quadrado de 24 × 24, no fim quando ligada e no começo quando desligada. A
// cápsula toda roda `alternar`. Travada: não responde e fica com opacidade 0,5.
Rectangle {
    id: raiz

    property string nome
    property bool ligada: false
    property bool travada: false
    property var alternar: null
    signal alternada()

    // O valor lido pela acessibilidade.
    readonly property string valor: ligada ? "Ligado" : "Desligado"

    function acionar() {
        if (travada)
            return
        alternada()
        if (typeof alternar === "function")
            alternar()
    }

    implicitWidth: 40
    implicitHeight: 24
    radius: height / 2
    color: ligada ? Cor.marca : Cor.controle
    border.width: 1
    border.color: Cor.linha
    opacity: travada ? 0.5 : 1
    enabled: !travada

    activeFocusOnTab: true
    Keys.onSpacePressed: acionar()
    Accessible.role: Accessible.CheckBox
    Accessible.name: nome
    Accessible.description: valor
    Accessible.checkable: true
    Accessible.checked: ligada
    Accessible.onToggleAction: acionar()
    Accessible.onPressAction: acionar()

    Rectangle {
        objectName: "botao"
        width: 20
        height: 20
        radius: 10
        y: 2
        x: raiz.ligada ? raiz.width - 24 + 2 : 2
        color: Cor.superficie
        Behavior on x { NumberAnimation { duration: 120; easing.type: Easing.OutCubic } }
    }

    MouseArea {
        anchors.fill: parent
        enabled: !raiz.travada
        cursorShape: Qt.PointingHandCursor
        onClicked: raiz.acionar()
    }
}

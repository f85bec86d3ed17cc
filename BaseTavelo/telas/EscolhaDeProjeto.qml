import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavelo.Telas

// Menu de projetos. Rótulo: o nome do escolhido, ou "Sem projeto", numa linha,
// seguido de "chevron.up.chevron.down" pequeno em `suave`; `corpo`; margens 8 na
// vertical e 12 na horizontal; fundo `superficie` com raio 12 e borda de 1 ponto
// em `linha`. Entradas na ordem de `opcoes` (null é "Sem projeto"); a igual a
// `escolhido` leva "checkmark"; escolher uma chama `escolher` com ela.
Rectangle {
    id: raiz

    property var opcoes: []          // projetos {chave, nome} e null para nenhum
    property var escolhido: null
    property var escolher: null
    signal escolhida(var projeto)

    readonly property string nomeEscolhido: nomeDe(escolhido)
    readonly property alias aberto: menu.opened

    function nomeDe(projeto) {
        return projeto ? projeto.nome : "Sem projeto"
    }
    function iguais(a, b) {
        if (!a || !b)
            return !a && !b
        return a.chave === b.chave && a.nome === b.nome
    }
    function abrir() { menu.open() }
    function escolherEntrada(projeto) {
        menu.close()
        escolhida(projeto)
        if (typeof escolher === "function")
            escolher(projeto)
    }

    implicitWidth: fila.implicitWidth + 2 * Espaco.e12
    implicitHeight: fila.implicitHeight + 2 * Espaco.e8
    Layout.fillWidth: false
    radius: Raio.campo
    color: Cor.superficie
    border.width: 1
    border.color: Cor.linha

    activeFocusOnTab: true
    Keys.onSpacePressed: abrir()
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: "Projeto: " + nomeEscolhido
    Accessible.onPressAction: abrir()

    Row {
        id: fila
        x: Espaco.e12
        y: Espaco.e8
        spacing: Espaco.e4

        Texto {
            objectName: "rotulo"
            text: raiz.nomeEscolhido
            maximumLineCount: 1
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }
        Simbolo {
            nome: "chevron.up.chevron.down"
            cor: Cor.suave
            width: 12
            height: 12
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: raiz.abrir()
    }

    Popup {
        id: menu
        objectName: "menu"
        y: raiz.height + Espaco.e4
        padding: Espaco.e4
        modal: false
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        background: Rectangle {
            color: Cor.superficie
            border.width: 1
            border.color: Cor.linha
            radius: Raio.campo
        }

        contentItem: Column {
            spacing: 0

            Repeater {
                model: raiz.opcoes

                Rectangle {
                    id: entrada
                    objectName: "entrada"
                    required property var modelData
                    readonly property string nome: raiz.nomeDe(modelData)
                    readonly property bool marcada: raiz.iguais(modelData, raiz.escolhido)

                    implicitWidth: Math.max(linha.implicitWidth + 2 * Espaco.e8, raiz.width)
                    implicitHeight: linha.implicitHeight + 2 * Espaco.e4
                    width: parent ? Math.max(parent.width, implicitWidth) : implicitWidth
                    radius: Raio.campo - Espaco.e4
                    color: apontada.containsMouse ? Cor.hover : "transparent"

                    Accessible.role: Accessible.MenuItem
                    Accessible.name: nome
                    Accessible.checkable: true
                    Accessible.checked: marcada
                    Accessible.onPressAction: raiz.escolherEntrada(modelData)

                    Row {
                        id: linha
                        x: Espaco.e8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: Espaco.e8

                        Simbolo {
                            objectName: "marca"
                            nome: entrada.marcada ? "checkmark" : ""
                            cor: Cor.texto
                            width: 12
                            height: 12
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Texto {
                            text: entrada.nome
                            maximumLineCount: 1
                            Accessible.ignored: true
                        }
                    }

                    MouseArea {
                        id: apontada
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: raiz.escolherEntrada(entrada.modelData)
                    }
                }
            }
        }
    }
}

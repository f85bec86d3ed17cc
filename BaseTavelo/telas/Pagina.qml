import QtQuick
import QtQuick.Layouts
import Tavelo.Telas

// Página que ocupa a janela: conteúdo empilhado 8 pontos e centrado na
// horizontal, margem 32, no alto, com fundo `fundo` até as bordas.
Rectangle {
    id: raiz

    default property alias conteudo: coluna.data

    color: Cor.fundo
    implicitWidth: coluna.implicitWidth + 2 * Espaco.e32
    implicitHeight: coluna.implicitHeight + 2 * Espaco.e32
    anchors.fill: parent ? parent : undefined

    ColumnLayout {
        id: coluna
        x: Espaco.e32
        y: Espaco.e32
        width: raiz.width - 2 * Espaco.e32
        spacing: Espaco.e8

        // Cada item fica no centro, a menos que peça a largura toda.
        onChildrenChanged: {
            for (let i = 0; i < children.length; ++i)
                children[i].Layout.alignment = Qt.AlignHCenter | Qt.AlignTop
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Tavelo.Telas

// A janela principal com barra lateral, fixa em 900 × 620, uma fila sem folgas:
// a barra lateral (220 de largura, fundo `superficie`, margem 12; coluna de 4
// em 4 do menu, espaço flexível e o rodapé), uma linha vertical de 1 ponto em
// `linha` e a área do conteúdo (coluna de 12 em 12 do conteúdo e espaço
// flexível, margem 32, fundo `fundo`).
Item {
    id: raiz

    property alias menu: colunaDoMenu.data
    property alias rodape: colunaDoRodape.data
    default property alias conteudo: colunaDoConteudo.data

    implicitWidth: 900
    implicitHeight: 620
    width: 900
    height: 620

    Rectangle {
        id: barraLateral
        objectName: "barraLateral"
        width: 220
        height: parent.height
        color: Cor.superficie

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: Espaco.e12
            spacing: Espaco.e4

            ColumnLayout {
                id: colunaDoMenu
                spacing: Espaco.e4
                Layout.fillWidth: true
            }
            Item { Layout.fillHeight: true }
            ColumnLayout {
                id: colunaDoRodape
                spacing: Espaco.e4
                Layout.fillWidth: true
            }
        }
    }

    Rectangle {
        objectName: "regua"
        x: barraLateral.width
        width: 1
        height: parent.height
        color: Cor.linha
    }

    Rectangle {
        objectName: "areaDoConteudo"
        x: barraLateral.width + 1
        width: parent.width - x
        height: parent.height
        color: Cor.fundo
        clip: true

        ColumnLayout {
            x: Espaco.e32
            y: Espaco.e32
            width: parent.width - 2 * Espaco.e32
            height: parent.height - 2 * Espaco.e32
            spacing: 0

            ColumnLayout {
                id: colunaDoConteudo
                spacing: Espaco.e12
                Layout.fillWidth: true
                Layout.fillHeight: algumEstica

                // Um item do conteúdo que pede a altura que sobra (uma lista
                // rolável) a recebe; senão ela fica com o espaço flexível.
                property bool algumEstica: false
                onChildrenChanged: {
                    let estica = false
                    for (let i = 0; i < children.length; ++i) {
                        if (children[i].Layout.fillHeight)
                            estica = true
                    }
                    algumEstica = estica
                }
            }
            Item {
                objectName: "espacoFlexivel"
                Layout.fillHeight: !colunaDoConteudo.algumEstica
            }
        }
    }
}

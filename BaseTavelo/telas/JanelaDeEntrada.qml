import QtQuick
import QtQuick.Layouts
import Tavelo.Telas

// A tela de quem não entrou: numa área fixa de 900 × 620 sobre `fundo`, um
// cartão de superfície centrado (raio 16) de largura 420 com margem 32 e o
// conteúdo empilhado 16 pontos, alinhado ao começo.
Rectangle {
    id: raiz

    default property alias conteudo: coluna.data

    implicitWidth: 900
    implicitHeight: 620
    width: 900
    height: 620
    color: Cor.fundo

    Superficie {
        id: cartao
        objectName: "cartao"
        anchors.centerIn: parent
        width: 420
        height: coluna.implicitHeight + 2 * Espaco.e32
        radius: Raio.card

        ColumnLayout {
            id: coluna
            x: Espaco.e32
            y: Espaco.e32
            width: cartao.width - 2 * Espaco.e32
            spacing: Espaco.e16
        }
    }
}

import QtQuick
import Tavelo.Telas

// A assinatura do produto: em fila centrada, 12 × tamanho/32 entre as partes, a
// marca (`marca`, tamanho), "Quorvo" em Geist SemiBold de 30 × tamanho/32 em
// `marca`, uma linha vertical de 1 × ¾ tamanho em `divisor` e o produto em
// `destaque` e `suave`. A acessibilidade lê "Quorvo, " e o produto.
Item {
    id: raiz

    property string produto
    property real tamanho: 32

    readonly property real escala: tamanho / 32

    implicitWidth: fila.implicitWidth
    implicitHeight: fila.implicitHeight

    Accessible.role: Accessible.StaticText
    Accessible.name: Telas.nomeDaAssinatura + ", " + produto

    Row {
        id: fila
        spacing: 12 * raiz.escala

        Orbita {
            estilo: "marca"
            tamanho: raiz.tamanho
            anchors.verticalCenter: parent.verticalCenter
        }
        Texto {
            objectName: "nome"
            text: Telas.nomeDaAssinatura
            estilo: Tipografia.estilo(30 * raiz.escala, 600)
            color: Cor.marca
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }
        Rectangle {
            objectName: "regua"
            width: 1
            height: 0.75 * raiz.tamanho
            color: Cor.divisor
            anchors.verticalCenter: parent.verticalCenter
        }
        Texto {
            objectName: "produto"
            text: raiz.produto
            estilo: Tipografia.destaque
            color: Cor.suave
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
        }
    }
}

import QtQuick
import Tavelo.Telas

// Texto de uma linha com algarismos de largura fixa: cada algarismo ocupa a
// largura do mais largo deles, centrado nela (o Qt 6.4 não liga o recurso
// "tnum" das fontes). O resto do texto corre normalmente.
Row {
    id: raiz

    property string texto
    property QtObject estilo: Tipografia.corpo
    property color cor: Cor.texto

    readonly property real larguraDoAlgarismo: medida.advanceWidth

    Accessible.ignored: true

    TextMetrics {
        id: medida
        font.family: raiz.estilo.familia
        font.pixelSize: raiz.estilo.pixels
        font.weight: raiz.estilo.peso
        text: "0"
    }

    // Pedaços: cada algarismo sozinho, o resto em trechos.
    Repeater {
        model: {
            const pedacos = []
            let trecho = ""
            for (const c of raiz.texto) {
                if (c >= "0" && c <= "9") {
                    if (trecho !== "") pedacos.push(trecho)
                    trecho = ""
                    pedacos.push(c)
                } else {
                    trecho += c
                }
            }
            if (trecho !== "") pedacos.push(trecho)
            return pedacos
        }

        Texto {
            required property string modelData
            readonly property bool algarismo: modelData.length === 1 && modelData >= "0" && modelData <= "9"
            text: modelData
            estilo: raiz.estilo
            color: raiz.cor
            width: algarismo ? raiz.larguraDoAlgarismo : implicitWidth
            horizontalAlignment: Text.AlignHCenter
            Accessible.ignored: true
        }
    }
}

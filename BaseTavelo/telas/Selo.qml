import QtQuick
import Tavelo.Telas

// Selo: cápsula com margens 4 na vertical e 8 na horizontal, `corpo` em
// `suave` sobre `divisor`.
Rectangle {
    id: raiz

    property string texto

    implicitWidth: rotulo.implicitWidth + 2 * Espaco.e8
    implicitHeight: rotulo.implicitHeight + 2 * Espaco.e4
    radius: height / 2
    color: Cor.divisor

    Accessible.role: Accessible.StaticText
    Accessible.name: texto

    Texto {
        id: rotulo
        anchors.centerIn: parent
        text: raiz.texto
        color: Cor.suave
        maximumLineCount: 1
        Accessible.ignored: true
    }
}

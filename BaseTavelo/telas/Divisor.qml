import QtQuick
import QtQuick.Layouts
import Tavelo.Telas

// Divisor: uma linha de 1 ponto em `divisor` na largura toda.
Rectangle {
    implicitHeight: 1
    implicitWidth: 1
    Layout.fillWidth: true
    color: Cor.divisor
    Accessible.ignored: true
}

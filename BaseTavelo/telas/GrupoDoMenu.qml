import QtQuick
import QtQuick.Layouts
import Tavelo.Telas

// Legenda de grupo da barra lateral: `corpo` em `terciario`; margens 16 acima,
// 8 dos lados e 4 abaixo.
Item {
    id: raiz

    property string titulo

    implicitWidth: rotulo.implicitWidth + 2 * Espaco.e8
    implicitHeight: rotulo.implicitHeight + Espaco.e16 + Espaco.e4
    Layout.fillWidth: true

    Accessible.role: Accessible.Heading
    Accessible.name: titulo

    Texto {
        id: rotulo
        x: Espaco.e8
        y: Espaco.e16
        width: raiz.width - 2 * Espaco.e8
        text: raiz.titulo
        color: Cor.terciario
        elide: Text.ElideRight
        Accessible.ignored: true
    }
}

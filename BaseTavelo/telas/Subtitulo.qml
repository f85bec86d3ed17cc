import QtQuick
import QtQuick.Layouts
import Tavelo.Telas

// Subtítulo: estilo `corpo` em `suave`.
Texto {
    property string texto

    text: texto
    color: Cor.suave
    wrapMode: Text.Wrap
    Layout.fillWidth: true
}

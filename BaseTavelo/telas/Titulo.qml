import QtQuick
import QtQuick.Layouts
import Tavelo.Telas

// Título: Geist SemiBold 26, tracking −0,65, cor `marca`.
Texto {
    property string texto

    text: texto
    estilo: Tipografia.titulo
    color: Cor.marca
    wrapMode: Text.Wrap
    Accessible.role: Accessible.Heading
}

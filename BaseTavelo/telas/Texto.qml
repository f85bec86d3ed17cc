import QtQuick
import Tavelo.Telas

// Texto das telas: família `sans`, no estilo dado (corpo, destaque ou título).
Text {
    property QtObject estilo: Tipografia.corpo

    font.family: estilo.familia
    font.pixelSize: estilo.pixels
    font.weight: estilo.peso
    font.letterSpacing: estilo.espacamento
    color: Cor.texto
    textFormat: Text.PlainText
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}

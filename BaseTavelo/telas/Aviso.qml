import QtQuick
import QtQuick.Layouts
import Tavelo.Telas

// Aviso de erro: `corpo` em `erro`, margem 12, fundo `erro-fundo` com raio 12;
// ocupa a largura toda quando `larguraInteira`.
Rectangle {
    id: raiz

    property string texto
    property bool larguraInteira: false

    color: Cor.erroFundo
    radius: Raio.campo
    implicitWidth: rotulo.implicitWidth + 2 * Espaco.e12
    implicitHeight: rotulo.implicitHeight + 2 * Espaco.e12
    Layout.fillWidth: larguraInteira
    Layout.maximumWidth: larguraInteira ? Number.POSITIVE_INFINITY : implicitWidth

    Accessible.role: Accessible.StaticText
    Accessible.name: texto

    Texto {
        id: rotulo
        x: Espaco.e12
        y: Espaco.e12
        width: raiz.width - 2 * Espaco.e12
        text: raiz.texto
        color: Cor.erro
        wrapMode: Text.Wrap
        Accessible.ignored: true
    }
}

import QtQuick
import Tavelo.Telas

// Cartão de superfície: fundo `superficie` num retângulo arredondado com um
// traço de 1 ponto em `linha` na borda.
Rectangle {
    color: Cor.superficie
    border.color: Cor.linha
    border.width: 1
    radius: Raio.card
}

import QtQuick
import QtQuick.Layouts
import Tavelo.Telas

// Recipiente do painel da barra: conteúdo empilhado 8 pontos, alinhado ao
// começo, margem 12, largura fixa 280, cartão de superfície com raio 16.
Superficie {
    id: raiz

    default property alias conteudo: coluna.data

    radius: Raio.card
    implicitWidth: 280
    width: 280
    implicitHeight: coluna.implicitHeight + 2 * Espaco.e12

    ColumnLayout {
        id: coluna
        x: Espaco.e12
        y: Espaco.e12
        width: raiz.width - 2 * Espaco.e12
        spacing: Espaco.e8
    }
}

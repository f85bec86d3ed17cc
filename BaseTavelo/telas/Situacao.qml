import QtQuick
import Tavelo.Telas

// Situação: um ponto de 8 pontos, 8 antes do texto (`destaque`, `texto`, com
// algarismos de largura fixa). Cor do ponto pelo tom: pronto → `sucesso-vivo`,
// gravando → `erro-vivo`, enviando → `acento`, parado → `suave`.
Item {
    id: raiz

    property string texto
    property string tom: "pronto"   // "pronto", "gravando", "enviando" ou "parado"

    readonly property color corDoPonto: tom === "gravando" ? Cor.erroVivo
                                      : tom === "enviando" ? Cor.acento
                                      : tom === "parado" ? Cor.suave
                                      : Cor.sucessoVivo

    implicitWidth: fila.implicitWidth
    implicitHeight: fila.implicitHeight

    Accessible.role: Accessible.StaticText
    Accessible.name: texto

    Row {
        id: fila
        spacing: Espaco.e8

        Rectangle {
            objectName: "ponto"
            width: 8
            height: 8
            radius: 4
            color: raiz.corDoPonto
            anchors.verticalCenter: parent.verticalCenter
        }

        Algarismos {
            texto: raiz.texto
            estilo: Tipografia.destaque
            cor: Cor.texto
        }
    }
}

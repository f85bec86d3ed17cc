import QtQuick
import QtQuick.Layouts
import Tavelo.Telas

// O cartão dos avisos flutuantes: largura fixa 340, margem 12, cartão de
// superfície com raio 16; em coluna de 12 em 12: a marca (`icone`, 32) ao lado
// do título (`destaque`, `texto`) e do texto (`corpo`, `suave`, quebrando
// linha), 12 entre eles e 4 entre título e texto; depois, só se houver ações,
// uma fila de Botoes de 8 em 8, um por ação: {titulo, tipo, executar}.
Superficie {
    id: raiz

    property string titulo
    property string texto
    property var acoes: []
    // Emitido com o índice da ação, antes de `executar` dela.
    signal acionada(int indice)

    readonly property bool temAcoes: acoes !== null && acoes !== undefined && acoes.length > 0

    radius: Raio.card
    width: Telas.larguraDoCartaoDeAviso
    implicitWidth: Telas.larguraDoCartaoDeAviso
    implicitHeight: coluna.implicitHeight + 2 * Espaco.e12
    height: implicitHeight

    ColumnLayout {
        id: coluna
        x: Espaco.e12
        y: Espaco.e12
        width: raiz.width - 2 * Espaco.e12
        spacing: Espaco.e12

        RowLayout {
            spacing: Espaco.e12
            Layout.fillWidth: true

            Orbita {
                estilo: "icone"
                tamanho: 32
                Layout.alignment: Qt.AlignTop
            }
            ColumnLayout {
                spacing: Espaco.e4
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop

                Texto {
                    objectName: "titulo"
                    text: raiz.titulo
                    estilo: Tipografia.destaque
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Texto {
                    objectName: "texto"
                    text: raiz.texto
                    color: Cor.suave
                    wrapMode: Text.Wrap
                    visible: raiz.texto !== ""
                    Layout.fillWidth: true
                }
            }
        }

        Row {
            objectName: "botoes"
            spacing: Espaco.e8
            visible: raiz.temAcoes

            Repeater {
                model: raiz.temAcoes ? raiz.acoes : []

                Botao {
                    required property var modelData
                    required property int index
                    titulo: modelData.titulo
                    tipo: modelData.tipo || "primario"
                    onAcionado: {
                        raiz.acionada(index)
                        if (typeof modelData.executar === "function")
                            modelData.executar()
                    }
                }
            }
        }
    }
}

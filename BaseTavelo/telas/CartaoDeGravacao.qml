import QtQuick
import QtQuick.Layouts
import Tavelo.Telas

// O cartão do gravador: cartão de superfície com raio 16 e margem 16; em fila
// centrada de 16 em 16: a marca (`icone`, 48), "Tavelo" (`corpo`, `suave`) sobre
// a Situacao, espaço flexível, a EscolhaDeProjeto quando há `projeto`
// ({opcoes, escolhido, escolher}) e um Botao primário `acao` que roda `acionar`.
// Com `niveis` (gravando), os níveis ao vivo dos dois canais logo abaixo, 12 pontos.
Superficie {
    id: raiz

    property string situacao
    property string tom: "pronto"
    property string acao
    property var acionar: null
    property var projeto: null
    property var niveis: null
    signal acionado()

    radius: Raio.card
    implicitWidth: coluna.implicitWidth + 2 * Espaco.e16
    implicitHeight: coluna.implicitHeight + 2 * Espaco.e16
    Layout.fillWidth: true

    ColumnLayout {
        id: coluna
        anchors.fill: parent
        anchors.margins: Espaco.e16
        spacing: Espaco.e12

        RowLayout {
            id: fila
            Layout.fillWidth: true
            spacing: Espaco.e16

            Orbita {
                estilo: "icone"
                tamanho: 48
                Layout.alignment: Qt.AlignVCenter
            }
            ColumnLayout {
                spacing: Espaco.e4
                Layout.alignment: Qt.AlignVCenter

                Texto {
                    text: "Tavelo"
                    color: Cor.suave
                }
                Situacao {
                    texto: raiz.situacao
                    tom: raiz.tom
                }
            }
            Item { Layout.fillWidth: true }
            EscolhaDeProjeto {
                visible: raiz.projeto !== null && raiz.projeto !== undefined
                opcoes: raiz.projeto ? raiz.projeto.opcoes : []
                escolhido: raiz.projeto ? raiz.projeto.escolhido : null
                escolher: raiz.projeto ? raiz.projeto.escolher : null
                Layout.alignment: Qt.AlignVCenter
            }
            Botao {
                titulo: raiz.acao
                tipo: "primario"
                Layout.alignment: Qt.AlignVCenter
                onAcionado: {
                    raiz.acionado()
                    if (typeof raiz.acionar === "function")
                        raiz.acionar()
                }
            }
        }

        NiveisDaGravacao {
            visible: raiz.niveis !== null && raiz.niveis !== undefined
            niveis: visible ? raiz.niveis : null
            Layout.fillWidth: true
        }
    }
}

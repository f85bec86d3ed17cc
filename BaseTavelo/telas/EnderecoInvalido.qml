import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Tavelo.Telas

// A janela de uma montagem sem endereço válido do Portal ("endereco-invalido").
Window {
    id: janela
    objectName: "endereco-invalido"

    property string mensagem

    title: "Tavelo"
    width: 480
    height: pagina.implicitHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    color: Cor.fundo

    Pagina {
        id: pagina

        // A página centra o que empilha: o título e o subtítulo centram também as linhas,
        // entre as bordas do aviso e do botão, que vão de margem a margem.
        Titulo {
            texto: "O Tavelo não pode abrir"
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        Aviso {
            objectName: "aviso"
            texto: janela.mensagem
            larguraInteira: true
        }
        Subtitulo {
            texto: "Instale de novo pelo instalar.sh, com laboratorio, homologacao ou producao."
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            Layout.fillWidth: true
        }
        Botao {
            objectName: "fechar"
            titulo: "Fechar o app"
            tipo: "primario"
            larguraInteira: true
            acao: function () { Qt.quit() }
        }
    }
}

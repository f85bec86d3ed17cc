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

        // Tudo de margem a margem, com o texto no começo da linha: o título e o subtítulo
        // começam na mesma borda que o texto do aviso e o botão, como na tela de entrada.
        Titulo {
            objectName: "titulo"
            texto: "O Tavelo não pode abrir"
            Layout.fillWidth: true
        }
        Aviso {
            objectName: "aviso"
            texto: janela.mensagem
            larguraInteira: true
        }
        Subtitulo {
            texto: "Instale de novo pelo instalar.sh, com laboratorio, homologacao ou producao."
            objectName: "subtitulo"
            wrapMode: Text.Wrap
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

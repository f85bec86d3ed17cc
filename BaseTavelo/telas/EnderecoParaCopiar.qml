import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavelo.Telas

// O endereço de autorização da entrada, para quando o navegador não abre sozinho: uma
// linha em `suave`, o endereço selecionável (`mono`, num campo de borda `linha`, raio 12,
// que rola depois de seis linhas) e o botão "Copiar endereço", empilhados de 8 em 8.
ColumnLayout {
    id: raiz

    property string endereco
    property var copiar: null

    spacing: Espaco.e8

    Subtitulo { texto: "Se o navegador não abriu, copie este endereço e abra-o num navegador:" }

    Rectangle {
        Layout.fillWidth: true
        // Até seis linhas à vista; um endereço mais longo (um nome de computador comprido)
        // rola dentro do campo, e a janela, de tamanho fixo, não cresce.
        implicitHeight: Math.min(campo.implicitHeight, 6 * campo.font.pixelSize * 1.35) + 2 * Espaco.e8
        radius: Raio.campo
        color: Cor.fundo
        border.width: 1
        border.color: Cor.linha

        Flickable {
            id: rolagem
            x: Espaco.e12
            y: Espaco.e8
            width: parent.width - 2 * Espaco.e12
            height: parent.height - 2 * Espaco.e8
            contentWidth: width
            contentHeight: campo.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            TextEdit {
                id: campo
                objectName: "enderecoDaEntrada"
                width: rolagem.width
                text: raiz.endereco
                readOnly: true
                selectByMouse: true
                persistentSelection: true
                wrapMode: TextEdit.WrapAnywhere
                textFormat: TextEdit.PlainText
                font.family: Tipografia.mono
                font.pixelSize: Tipografia.corpo.pixels
                color: Cor.texto
                selectionColor: Cor.acento
                selectedTextColor: Cor.superficie
                Accessible.role: Accessible.EditableText
                Accessible.name: "Endereço da autorização"
            }
        }
    }

    Botao {
        objectName: "copiarEndereco"
        titulo: "Copiar endereço"
        tipo: "secundario"
        acao: function () {
            if (typeof raiz.copiar === "function")
                raiz.copiar()
        }
    }
}

import QtQuick
import QtQuick.Layouts
import Tavelo.Telas

// O endereço de autorização da entrada, para quando o navegador não abre sozinho: uma
// linha em `suave`, o endereço selecionável (`mono`, num campo de borda `linha`, raio 12)
// e o botão "Copiar endereço", empilhados de 8 em 8.
ColumnLayout {
    id: raiz

    property string endereco
    property var copiar: null

    spacing: Espaco.e8

    Subtitulo { texto: "Se o navegador não abriu, copie este endereço e abra-o num navegador:" }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: campo.implicitHeight + 2 * Espaco.e8
        radius: Raio.campo
        color: Cor.fundo
        border.width: 1
        border.color: Cor.linha

        TextEdit {
            id: campo
            objectName: "enderecoDaEntrada"
            x: Espaco.e12
            y: Espaco.e8
            width: parent.width - 2 * Espaco.e12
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
            Accessible.description: raiz.endereco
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

import QtQuick
import Tavelo.Telas

// O aviso de gravação iniciada: o título leva o app, o texto acompanha a
// situação do gravador enquanto está na tela e "Parar e descartar" (a ação
// `descartar`) só aparece enquanto o gravador grava.
CartaoDeAviso {
    property QtObject gravador: null
    property string app
    property var descartar: ({ titulo: "Parar e descartar", tipo: "secundario" })

    titulo: "Gravação iniciada · " + app
    texto: gravador ? gravador.situacao : ""
    acoes: gravador && gravador.gravando && descartar ? [descartar] : []
}

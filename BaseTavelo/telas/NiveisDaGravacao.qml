import QtQuick
import QtQuick.Layouts
import Tavelo.Telas

// Os níveis ao vivo da gravação: "Microfone" e "Computador", cada um com o seu
// MedidorDeNivel, em fila de 8 em 8. `niveis` é o NiveisAoVivo da vista.
RowLayout {
    id: raiz

    property var niveis: null

    spacing: Espaco.e8

    Texto { text: "Microfone"; color: Cor.suave }
    MedidorDeNivel {
        objectName: "nivelDoMicrofone"
        nome: "Microfone"
        niveis: raiz.niveis
        nivel: raiz.niveis ? raiz.niveis.microfone : 0
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
    }
    Texto { text: "Computador"; color: Cor.suave }
    MedidorDeNivel {
        objectName: "nivelDoComputador"
        nome: "Computador"
        niveis: raiz.niveis
        nivel: raiz.niveis ? raiz.niveis.computador : 0
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignVCenter
    }
}

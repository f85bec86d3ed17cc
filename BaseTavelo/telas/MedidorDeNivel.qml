import QtQuick
import Tavelo.Telas

// Medidor de nível de um canal: trilho `controle` de 4 pontos de altura com borda
// de 1 ponto em `linha`, preenchido em `acento` até `nivel` (0 a 1). Diz à fonte
// (`niveis`, NiveisAoVivo) quando está de fato à vista, para ela só medir e só
// redesenhar enquanto alguém vê. Lido pela acessibilidade como uma barra de
// progresso com o nome do canal.
Rectangle {
    id: raiz

    property string nome
    property real nivel: 0
    property var niveis: null

    // Visível, numa janela visível e não minimizada.
    readonly property bool mostrando: visible && Window.window !== null && Window.window.visible
                                      && Window.visibility !== Window.Minimized
    onMostrandoChanged: if (niveis) niveis.mostrar(raiz, mostrando)
    onNiveisChanged: if (niveis) niveis.mostrar(raiz, mostrando)
    Component.onCompleted: if (niveis) niveis.mostrar(raiz, mostrando)

    implicitWidth: 120
    implicitHeight: 6
    radius: height / 2
    color: Cor.controle
    border.width: 1
    border.color: Cor.linha

    Accessible.role: Accessible.ProgressBar
    Accessible.name: nome
    Accessible.description: Math.round(nivel * 100) + "%"

    Rectangle {
        objectName: "preenchimento"
        x: 1
        y: 1
        height: parent.height - 2
        width: Math.max(0, (parent.width - 2) * Math.min(1, Math.max(0, raiz.nivel)))
        radius: height / 2
        color: Cor.acento
    }
}

import QtQuick
import QtTest
import Tavelo.Telas

TestCase {
    id: caso
    name: "Seletor"
    when: windowShown
    visible: true
    width: 400
    height: 100

    Component {
        id: seletor
        Seletor {
            opcoes: ["ambos", "microfone", "computador"]
            titulo: function (c) { return { ambos: "Os dois", microfone: "Microfone", computador: "Computador" }[c] }
        }
    }

    function segmentos(s) {
        const lista = []
        const fila = s.children[0]
        for (let i = 0; i < fila.children.length; ++i)
            if (fila.children[i].objectName === "segmento")
                lista.push(fila.children[i])
        return lista
    }

    function test_cliqueMudaAEscolha() {
        // A escolha vem de fora e volta para fora pelo sinal da propriedade.
        const tela = { canal: "ambos" }
        const s = createTemporaryObject(seletor, caso, { escolhida: "ambos" })
        s.escolhidaChanged.connect(function () { tela.canal = s.escolhida })
        const partes = segmentos(s)
        compare(partes.length, 3)
        compare(partes.map(p => p.rotulo), ["Os dois", "Microfone", "Computador"])
        verify(partes[0].escolhido)
        compare(partes[0].color, Cor.superficie)
        compare(partes[1].color, Qt.rgba(0, 0, 0, 0))

        mouseClick(partes[2])
        compare(s.escolhida, "computador")
        compare(tela.canal, "computador")
        verify(partes[2].escolhido)
        verify(!partes[0].escolhido)
        compare(partes[2].Accessible.selected, true)
        compare(partes[0].Accessible.selected, false)
    }

    function test_medidas() {
        const s = createTemporaryObject(seletor, caso, { escolhida: "microfone" })
        const partes = segmentos(s)
        compare(s.color, Cor.controle)
        compare(s.radius, s.height / 2)
        // 4 de margem na cápsula; 4 × 12 em volta de cada rótulo; sem folga entre segmentos.
        compare(s.height, partes[0].height + 8)
        compare(partes[1].x, partes[0].width)
        compare(s.width, partes[0].width + partes[1].width + partes[2].width + 8)
    }
}

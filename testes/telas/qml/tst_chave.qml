import QtQuick
import QtTest
import Tavelo.Telas

TestCase {
    id: caso
    name: "Chave"
    when: windowShown
    visible: true
    width: 200
    height: 100

    Component {
        id: chave
        Chave {}
    }

    function test_alternaAoClicar() {
        let vezes = 0
        const c = createTemporaryObject(chave, caso, { nome: "Gravar", ligada: false, alternar: function () { vezes++ } })
        compare(c.width, 40)
        compare(c.height, 24)
        compare(c.valor, "Desligado")
        compare(c.color, Cor.controle)
        mouseClick(c)
        compare(vezes, 1)
        // A chave não se liga sozinha: quem a usa muda `ligada`.
        c.ligada = true
        compare(c.valor, "Ligado")
        compare(c.color, Cor.marca)
        compare(c.opacity, 1)
        tryCompare(findChild(c, "botao"), "x", 18)
        c.ligada = false
        tryCompare(findChild(c, "botao"), "x", 2)
    }

    function test_travadaNaoResponde() {
        let vezes = 0
        const c = createTemporaryObject(chave, caso, {
            nome: "Gravação iniciada", ligada: true, travada: true, alternar: function () { vezes++ }
        })
        let sinais = 0
        c.alternada.connect(function () { sinais++ })
        mouseClick(c)
        mouseClick(c, 5, 5)
        keyClick(Qt.Key_Space)
        c.acionar()
        compare(vezes, 0)
        compare(sinais, 0)
        compare(c.opacity, 0.5)
        verify(!c.enabled)
        // A acessibilidade ainda diz o estado.
        compare(c.valor, "Ligado")
        compare(c.Accessible.checked, true)
        compare(c.Accessible.name, "Gravação iniciada")
    }
}

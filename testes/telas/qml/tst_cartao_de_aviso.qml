import QtQuick
import QtTest
import Tavelo.Telas

TestCase {
    id: caso
    name: "CartaoDeAviso"
    when: windowShown
    visible: true
    width: 400
    height: 400

    Component {
        id: cartao
        CartaoDeAviso {}
    }

    function test_semAcoesNaoTemFilaDeBotoes() {
        const c = createTemporaryObject(cartao, caso, {
            titulo: "Reunião encerrada", texto: "A reunião no Slack terminou. Enviando a gravação ao Quorvo."
        })
        compare(c.width, 340)
        verify(!findChild(c, "botoes").visible)
        const titulo = findChild(c, "titulo")
        const texto = findChild(c, "texto")
        // A altura acompanha o texto: margem 12, título, 4, texto, margem 12.
        tryVerify(function () { return c.height === 12 + Math.max(32, titulo.height + 4 + texto.height) + 12 })
        verify(texto.lineCount >= 2)
        const baixa = c.height
        c.texto = "A reunião no Slack terminou. Enviando a gravação ao Quorvo. " +
                  "Mais uma frase longa para quebrar em várias linhas dentro da largura fixa do cartão."
        tryVerify(function () { return c.height > baixa })
        tryVerify(function () { return c.height === 12 + Math.max(32, titulo.height + 4 + texto.height) + 12 })
        compare(c.width, 340)
    }

    function test_acoesViramBotoesNaOrdem() {
        let feitas = []
        const c = createTemporaryObject(cartao, caso, {
            titulo: "Reunião detectada",
            texto: "No Zoom. Gravar esta reunião?",
            acoes: [
                { titulo: "Gravar", tipo: "primario", executar: function () { feitas.push("gravar") } },
                { titulo: "Agora não", tipo: "secundario", executar: function () { feitas.push("agora não") } }
            ]
        })
        const fila = findChild(c, "botoes")
        verify(fila.visible)
        const botoes = []
        for (let i = 0; i < fila.children.length; ++i)
            if (fila.children[i].titulo !== undefined)
                botoes.push(fila.children[i])
        compare(botoes.length, 2)
        compare(botoes[0].titulo, "Gravar")
        compare(botoes[0].color, Cor.marca)
        compare(botoes[1].titulo, "Agora não")
        compare(botoes[1].color, Cor.superficie)
        compare(botoes[1].x, botoes[0].width + 8)
        let indices = []
        c.acionada.connect(function (i) { indices.push(i) })
        mouseClick(botoes[1])
        mouseClick(botoes[0])
        compare(feitas, ["agora não", "gravar"])
        compare(indices, [1, 0])
    }
}

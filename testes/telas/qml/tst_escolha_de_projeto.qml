import QtQuick
import QtTest
import Tavelo.Telas

TestCase {
    id: caso
    name: "EscolhaDeProjeto"
    when: windowShown
    visible: true
    width: 400
    height: 300

    readonly property var projetos: [null, { chave: "c", nome: "Comercial" }, { chave: "p", nome: "Produto" }]

    Component {
        id: escolha
        EscolhaDeProjeto {}
    }

    function entradas(e) {
        const menu = findChild(e, "menu")
        const lista = []
        const coluna = menu.contentItem
        for (let i = 0; i < coluna.children.length; ++i)
            if (coluna.children[i].objectName === "entrada")
                lista.push(coluna.children[i])
        return lista
    }

    function test_semProjetoMarcaAOpcaoAusente() {
        const e = createTemporaryObject(escolha, caso, { opcoes: projetos, escolhido: null })
        compare(findChild(e, "rotulo").text, "Sem projeto")
        compare(e.Accessible.name, "Projeto: Sem projeto")
        compare(e.color, Cor.superficie)
        compare(e.border.color, Cor.linha)
        compare(e.radius, 12)
        mouseClick(e)
        tryCompare(e, "aberto", true)
        const lista = entradas(e)
        compare(lista.map(x => x.nome), ["Sem projeto", "Comercial", "Produto"])
        compare(lista.map(x => x.marcada), [true, false, false])
        compare(findChild(lista[0], "marca").nome, "checkmark")
        compare(findChild(lista[1], "marca").nome, "")
    }

    function test_escolherChamaComAEntrada() {
        let escolhidos = []
        const e = createTemporaryObject(escolha, caso, {
            opcoes: projetos,
            escolhido: { chave: "p", nome: "Produto" },
            escolher: function (p) { escolhidos.push(p) }
        })
        compare(findChild(e, "rotulo").text, "Produto")
        compare(e.Accessible.name, "Projeto: Produto")
        e.abrir()
        tryCompare(e, "aberto", true)
        let lista = entradas(e)
        compare(lista.map(x => x.marcada), [false, false, true])
        mouseClick(lista[1])
        tryCompare(e, "aberto", false)
        compare(escolhidos.length, 1)
        compare(escolhidos[0].nome, "Comercial")

        // Escolher "Sem projeto" entrega o nulo.
        e.abrir()
        tryCompare(e, "aberto", true)
        lista = entradas(e)
        mouseClick(lista[0])
        compare(escolhidos.length, 2)
        compare(escolhidos[1], null)
    }
}

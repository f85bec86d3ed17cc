import QtQuick
import QtQuick.Layouts
import QtTest
import Tavelo.Telas

// Medidas, cores e comportamento dos demais componentes.
TestCase {
    id: caso
    name: "Componentes"
    when: windowShown
    visible: true
    width: 1000
    height: 700

    Component { id: botao; Botao {} }
    Component { id: aviso; Aviso {} }
    Component { id: selo; Selo {} }
    Component { id: situacao; Situacao {} }
    Component { id: linhaDePainel; LinhaDePainel {} }
    Component { id: itemDeMenu; ItemDeMenu {} }
    Component { id: contaNoRodape; ContaNoRodape {} }
    Component { id: titulo; Titulo {} }
    Component { id: assinatura; Assinatura {} }
    Component {
        id: painel
        Painel {
            Subtitulo { texto: "Reunião detectada no Zoom" }
            Botao { objectName: "inteiro"; titulo: "Iniciar gravação"; larguraInteira: true }
        }
    }
    Component {
        id: janelaComMenu
        JanelaComMenu {
            menu: [ItemDeMenu { objectName: "item"; titulo: "Gravações"; simbolo: "waveform"; escolhido: true }]
            rodape: ContaNoRodape { objectName: "rodape"; titulo: "Ana Souza" }
            Titulo { objectName: "conteudo"; texto: "Geral" }
        }
    }
    Component {
        id: janelaDeEntrada
        JanelaDeEntrada {
            Titulo { objectName: "primeiro"; texto: "Entre no Quorvo" }
            Botao { objectName: "segundo"; titulo: "Entrar"; larguraInteira: true }
        }
    }
    Component {
        id: cartaoDeGravacao
        CartaoDeGravacao {}
    }
    // Uma seção como as da janela: um cartão fora da coluna rolável e N cartões dentro.
    Component {
        id: secaoRolavel
        JanelaComMenu {
            property alias quantos: repetidor.model
            Rectangle { objectName: "acima"; Layout.fillWidth: true; implicitHeight: 60 }
            ColunaRolavel {
                objectName: "coluna"
                Layout.fillWidth: true
                Layout.fillHeight: true
                spacing: 8
                Repeater {
                    id: repetidor
                    model: 2
                    Rectangle { objectName: "cartao" + index; Layout.fillWidth: true; implicitHeight: 100 }
                }
            }
        }
    }

    function test_botao_data() {
        return [
            { tag: "primário", tipo: "primario", fundo: Cor.marca, borda: Cor.marca },
            { tag: "secundário", tipo: "secundario", fundo: Cor.superficie, borda: Cor.linha }
        ]
    }
    function test_botao(d) {
        let vezes = 0
        const b = createTemporaryObject(botao, caso, { titulo: "Gravar", tipo: d.tipo, acao: function () { vezes++ } })
        compare(b.color, d.fundo)
        compare(b.border.color, d.borda)
        compare(b.border.width, 1)
        compare(b.radius, 12)
        compare(b.Accessible.name, "Gravar")
        // A área arredondada inteira é clicável, até perto da borda.
        mouseClick(b, 2, b.height / 2)
        mouseClick(b, b.width - 3, b.height - 3)
        compare(vezes, 2)
    }

    function test_avisoSeloESituacao_data() {
        return [
            { tag: "pronto", tom: "pronto", ponto: Cor.sucessoVivo },
            { tag: "gravando", tom: "gravando", ponto: Cor.erroVivo },
            { tag: "enviando", tom: "enviando", ponto: Cor.acento },
            { tag: "parado", tom: "parado", ponto: Cor.suave }
        ]
    }
    function test_avisoSeloESituacao(d) {
        const s = createTemporaryObject(situacao, caso, { texto: "Gravando · 01:07", tom: d.tom })
        compare(findChild(s, "ponto").color, d.ponto)
        compare(findChild(s, "ponto").width, 8)
        compare(s.Accessible.name, "Gravando · 01:07")

        const a = createTemporaryObject(aviso, caso, { texto: "Não foi possível ouvir esta gravação." })
        compare(a.color, Cor.erroFundo)
        compare(a.radius, 12)
        const se = createTemporaryObject(selo, caso, { texto: "Enviada" })
        compare(se.color, Cor.divisor)
        compare(se.radius, se.height / 2)
    }

    function test_linhaDePainelGuardaOPonteiro() {
        let vezes = 0
        const l = createTemporaryObject(linhaDePainel, caso, { titulo: "Gravações", valor: "1 aguardando envio", acao: function () { vezes++ } })
        l.width = 256
        compare(l.color, Cor.superficie)
        mouseMove(l, 20, 10)
        tryCompare(l, "apontada", true)
        compare(l.color, Cor.hover)
        mouseClick(l)
        compare(vezes, 1)
        mouseMove(caso, caso.width - 5, caso.height - 5)
        tryCompare(l, "apontada", false)
        compare(l.color, Cor.superficie)
    }

    function test_itemDeMenu_data() {
        return [
            { tag: "escolhido", escolhido: true, fundo: Cor.controle, texto: Cor.texto },
            { tag: "fora", escolhido: false, fundo: Cor.superficie, texto: Cor.suave }
        ]
    }
    function test_itemDeMenu(d) {
        const i = createTemporaryObject(itemDeMenu, caso, { titulo: "Geral", simbolo: "gearshape", escolhido: d.escolhido })
        compare(i.color, d.fundo)
        compare(i.corDoTexto, d.texto)
        mouseMove(i, 10, 10)
        tryCompare(i, "apontado", true)
        compare(i.color, d.escolhido ? Cor.controle : Cor.hover)
    }

    function test_contaNoRodape() {
        const c = createTemporaryObject(contaNoRodape, caso, { titulo: "Ana Beatriz Souza", descricao: "Conectado ao Quorvo" })
        compare(findChild(c, "iniciais").text, "AS")
        compare(findChild(c, "iniciais").color, Cor.superficie)
        compare(findChild(c, "iniciais").font.weight, 600)
        compare(c.Accessible.name, "Ana Beatriz Souza, Conectado ao Quorvo")
        c.titulo = ""
        compare(findChild(c, "iniciais").text, "?")
    }

    function test_titulo() {
        const t = createTemporaryObject(titulo, caso, { texto: "Gravações neste computador" })
        compare(t.font.family, "Geist")
        compare(t.font.pixelSize, 26)
        compare(t.font.weight, 600)
        verify(Math.abs(t.font.letterSpacing + 0.65) <= 1 / 64)
        compare(t.color, Cor.marca)
    }

    function test_assinatura() {
        const a = createTemporaryObject(assinatura, caso, { produto: "Tavelo", tamanho: 32 })
        compare(a.Accessible.name, "Quorvo, Tavelo")
        compare(findChild(a, "nome").font.pixelSize, 30)
        compare(findChild(a, "regua").height, 24)
        compare(findChild(a, "regua").color, Cor.divisor)
        compare(findChild(a, "produto").color, Cor.suave)
    }

    function test_painel() {
        const p = createTemporaryObject(painel, caso)
        compare(p.width, 280)
        compare(p.radius, 16)
        compare(p.color, Cor.superficie)
        compare(p.border.color, Cor.linha)
        const b = findChild(p, "inteiro")
        compare(b.width, 280 - 24)
        compare(b.mapToItem(p, 0, 0).x, 12)
    }

    function test_janelas() {
        const j = createTemporaryObject(janelaComMenu, caso)
        compare(j.width, 900)
        compare(j.height, 620)
        compare(findChild(j, "barraLateral").width, 220)
        compare(findChild(j, "barraLateral").color, Cor.superficie)
        compare(findChild(j, "regua").width, 1)
        compare(findChild(j, "regua").color, Cor.linha)
        compare(findChild(j, "areaDoConteudo").color, Cor.fundo)
        const item = findChild(j, "item")
        compare(item.mapToItem(j, 0, 0).x, 12)
        compare(item.width, 220 - 24)
        // O rodapé fica embaixo; o conteúdo começa no alto, depois de 32.
        const rodape = findChild(j, "rodape")
        compare(rodape.mapToItem(j, 0, 0).y + rodape.height, 620 - 12)
        const conteudo = findChild(j, "conteudo")
        compare(conteudo.mapToItem(j, 0, 0).x, 221 + 32)
        compare(conteudo.mapToItem(j, 0, 0).y, 32)

        const e = createTemporaryObject(janelaDeEntrada, caso)
        compare(e.width, 900)
        compare(e.color, Cor.fundo)
        const cartao = findChild(e, "cartao")
        compare(cartao.width, 420)
        compare(cartao.x, (900 - 420) / 2)
        const primeiro = findChild(e, "primeiro")
        const segundo = findChild(e, "segundo")
        compare(primeiro.mapToItem(cartao, 0, 0).x, 32)
        compare(primeiro.mapToItem(cartao, 0, 0).y, 32)
        compare(segundo.mapToItem(cartao, 0, 0).y, 32 + primeiro.height + 16)
        compare(segundo.width, 420 - 64)
    }

    // Os cartões da coluna rolável terminam na mesma borda direita que os de fora dela; o
    // indicador fica na margem, fora dos cartões, e aparece só quando há mais do que cabe.
    function test_colunaRolavel_data() {
        return [{ tag: "cabe", quantos: 2, transborda: false }, { tag: "transborda", quantos: 9, transborda: true }]
    }
    function test_colunaRolavel(d) {
        const j = createTemporaryObject(secaoRolavel, caso, { quantos: d.quantos })
        const acima = findChild(j, "acima")
        const coluna = findChild(j, "coluna")
        tryVerify(function () { return findChild(j, "cartao" + (d.quantos - 1)) !== null })
        const direita = acima.mapToItem(j, acima.width, 0).x
        compare(direita, 900 - 32)
        for (let i = 0; i < d.quantos; ++i) {
            const c = findChild(j, "cartao" + i)
            compare(c.mapToItem(j, c.width, 0).x, direita)
        }
        compare(coluna.transborda, d.transborda)
        const indicador = findChild(j, "indicadorDeRolagem")
        compare(indicador.visible, d.transborda)
        if (!d.transborda)
            return
        // Visível sem rolar (não some quando parado) e fora dos cartões, dentro da margem.
        verify(indicador.opacity > 0)
        compare(indicador.contentItem.color, Cor.neutro)
        const x = indicador.mapToItem(j, 0, 0).x
        verify(x >= direita + 8, "indicador em " + x)
        verify(x + indicador.width <= 900, "indicador em " + x)
        verify(indicador.size < 1)
        coluna.contentY = coluna.contentHeight - coluna.height
        tryVerify(function () { return Math.abs(indicador.position + indicador.size - 1) < 0.01 })
    }

    function test_cartaoDeGravacao() {
        let vezes = 0
        const c = createTemporaryObject(cartaoDeGravacao, caso, {
            situacao: "Pronto", tom: "pronto", acao: "Iniciar gravação", acionar: function () { vezes++ }
        })
        c.width = 600
        compare(c.radius, 16)
        // Sem `projeto` não há menu de projetos.
        let escolhas = 0
        let botoes = []
        const procurar = function (item) {
            for (let i = 0; i < item.children.length; ++i) {
                const filho = item.children[i]
                if (filho.nomeEscolhido !== undefined && filho.visible) escolhas++
                if (filho.titulo === "Iniciar gravação") botoes.push(filho)
                procurar(filho)
            }
        }
        procurar(c)
        compare(escolhas, 0)
        compare(botoes.length, 1)
        mouseClick(botoes[0])
        compare(vezes, 1)

        c.projeto = { opcoes: [null, { chave: "c", nome: "Comercial" }], escolhido: null, escolher: function () {} }
        escolhas = 0
        procurar(c)
        compare(escolhas, 1)
    }
}

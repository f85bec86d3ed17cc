import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tavelo.Telas

// A janela principal ("principal"): sem conta, a tela de entrada; conectada, a janela
// com barra lateral, as seis seções e as duas confirmações. Lê tudo de `tavelo`
// (VistaDoTavelo) e chama as ações dele.
Window {
    id: janela
    objectName: "principal"

    title: "Tavelo"
    width: 900
    height: 620
    minimumWidth: 900
    maximumWidth: 900
    minimumHeight: 620
    maximumHeight: 620
    color: Cor.fundo

    readonly property bool conectada: tavelo.conexao === 2

    // As seções (a ordem do menu): gravacoes, geral, gravacao, notificacoes, sobre, conta.
    readonly property int gravacoes: 0
    readonly property int conta: 5

    Loader {
        anchors.fill: parent
        sourceComponent: janela.conectada ? comMenu : entrada
    }

    Component {
        id: entrada
        JanelaDeEntrada {
            objectName: "entrada"
            Assinatura { produto: "Tavelo"; tamanho: 24 }
            Titulo { texto: tavelo.entradaTitulo }
            Subtitulo {
                texto: tavelo.entradaSubtitulo
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            Aviso {
                visible: tavelo.entradaAviso !== ""
                texto: tavelo.entradaAviso
                larguraInteira: true
            }
            Botao {
                objectName: "botaoDaEntrada"
                titulo: tavelo.entradaBotao
                tipo: tavelo.entradaPrimario ? "primario" : "secundario"
                larguraInteira: true
                acao: function () {
                    if (tavelo.conexao === 0)
                        tavelo.entrar()
                    else
                        tavelo.cancelarEntrada()
                }
            }
        }
    }

    Component {
        id: comMenu
        Item {
            JanelaComMenu {
                id: moldura
                objectName: "comMenu"

                menu: [
                    ItemDeMenu {
                        titulo: tavelo.textoDaSecao(0)
                        simbolo: tavelo.simboloDaSecao(0)
                        escolhido: tavelo.secao === 0
                        Layout.fillWidth: true
                        acao: function () { tavelo.escolherSecao(0) }
                    },
                    GrupoDoMenu {
                        titulo: "Preferências"
                        Layout.fillWidth: true
                        Layout.topMargin: Espaco.e12
                    },
                    Repeater {
                        model: [1, 2, 3, 4]
                        ItemDeMenu {
                            required property int modelData
                            titulo: tavelo.textoDaSecao(modelData)
                            simbolo: tavelo.simboloDaSecao(modelData)
                            escolhido: tavelo.secao === modelData
                            Layout.fillWidth: true
                            acao: function () { tavelo.escolherSecao(modelData) }
                        }
                    }
                ]
                rodape: [
                    ContaNoRodape {
                        titulo: tavelo.rodapeTitulo
                        descricao: tavelo.rodapeDescricao
                        escolhido: tavelo.secao === janela.conta
                        Layout.fillWidth: true
                        acao: function () { tavelo.escolherSecao(janela.conta) }
                    }
                ]

                Loader {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    sourceComponent: [secaoGravacoes, secaoGeral, secaoGravacao, secaoNotificacoes,
                                      secaoSobre, secaoConta][tavelo.secao]
                }
            }

            // As confirmações, presas à janela.
            Confirmacao {
                objectName: "confirmarSaida"
                visible: tavelo.saindo
                titulo: "Sair do Quorvo?"
                mensagem: "As suas gravações neste Mac ficam trancadas até você entrar de novo, e as que aguardam envio vão ao Portal quando você voltar. Apagar não tem como desfazer; o que já está no Portal continua lá."
                botoes: [
                    { titulo: "Sair", destrutivo: false, executar: function () { tavelo.sair(false) } },
                    { titulo: "Sair e apagar as gravações deste Mac", destrutivo: true,
                      executar: function () { tavelo.sair(true) } }
                ]
                cancelar: function () { tavelo.cancelarSaida() }
            }
            Confirmacao {
                objectName: "confirmarApagar"
                visible: tavelo.apagando !== ""
                titulo: "Apagar esta gravação deste Mac?"
                mensagem: tavelo.apagando
                botoes: [
                    { titulo: "Apagar deste Mac", destrutivo: true, executar: function () { tavelo.confirmarApagar() } }
                ]
                cancelar: function () { tavelo.cancelarApagar() }
            }
        }
    }

    // Uma página de preferências: o título da seção sobre uma coluna rolável, 12 em 12.
    component PaginaDeSecao: ColumnLayout {
        id: pagina
        default property alias itens: coluna.data
        property int secao
        spacing: Espaco.e12

        Titulo { texto: tavelo.textoDaSecao(pagina.secao) }
        Flickable {
            id: rolagem
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: coluna.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
            ColumnLayout {
                id: coluna
                width: rolagem.width - Espaco.e12
                spacing: Espaco.e12
            }
        }
    }

    // O "Gravar reuniões automaticamente", igual em duas seções.
    component OpcaoDoAutomatico: Opcao {
        titulo: "Gravar reuniões automaticamente"
        descricao: tavelo.descricaoDoAutomatico
        controle: Chave {
            nome: "Gravar reuniões automaticamente"
            ligada: tavelo.automatico
            alternar: function () { tavelo.alternarAutomatico() }
        }
    }

    Component {
        id: secaoGravacoes
        ColumnLayout {
            objectName: "secaoGravacoes"
            spacing: Espaco.e12

            CartaoDeAviso {
                visible: tavelo.pronta
                Layout.fillWidth: true
                titulo: tavelo.prontaTitulo
                texto: tavelo.prontaTexto
                acoes: tavelo.esperandoGravacao ? []
                    : [{ titulo: "Reiniciar para atualizar", tipo: "primario",
                         executar: function () { tavelo.reiniciarParaAtualizar() } }]
            }
            Aviso {
                visible: tavelo.envioParado !== ""
                texto: tavelo.envioParado
                larguraInteira: true
            }
            CartaoDeGravacao {
                Layout.fillWidth: true
                situacao: tavelo.situacao
                tom: tavelo.tom
                acao: tavelo.gravando ? "Parar" : "Iniciar gravação"
                acionar: function () { tavelo.alternar() }
                niveis: tavelo.gravando ? tavelo.niveis : null
                projeto: tavelo.gravando
                    ? { opcoes: tavelo.opcoesDeProjeto, escolhido: tavelo.projetoDaGravacao,
                        escolher: function (p) { tavelo.mudarProjetoDaGravacao(p) } }
                    : null
            }
            OpcaoDoAutomatico {}
            RowLayout {
                visible: tavelo.alerta !== ""
                Layout.fillWidth: true
                spacing: Espaco.e8
                Aviso { texto: tavelo.alerta; larguraInteira: true }
                Botao {
                    visible: tavelo.ajustesDoAlerta !== ""
                    titulo: "Abrir Ajustes"
                    tipo: "secundario"
                    acao: function () { tavelo.abrirEndereco(tavelo.ajustesDoAlerta) }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Titulo { texto: "Gravações neste Mac" }
                Item { Layout.fillWidth: true }
                Seletor {
                    id: seletor
                    opcoes: [0, 1, 2]
                    titulo: function (c) { return ["Os dois", "Microfone", "Computador"][c] }
                    onEscolhidaChanged: tavelo.mudarCanal(escolhida)
                }
                // O canal vem da vista (que o recomeça quando a janela fecha).
                Binding {
                    target: seletor
                    property: "escolhida"
                    value: tavelo.canal
                }
            }
            Aviso {
                visible: tavelo.falha !== ""
                texto: tavelo.falha
                larguraInteira: true
            }
            Texto {
                visible: tavelo.gravacoes.length === 0
                text: "Nenhuma gravação ainda."
                color: Cor.suave
            }
            Flickable {
                id: lista
                objectName: "listaDeGravacoes"
                visible: tavelo.gravacoes.length > 0
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: width
                contentHeight: linhas.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                ColumnLayout {
                    id: linhas
                    width: lista.width - Espaco.e12
                    spacing: Espaco.e8
                    Repeater {
                        model: tavelo.gravacoes
                        LinhaDeGravacaoVista {
                            required property var modelData
                            linha: modelData
                            opcoes: tavelo.opcoesDeProjeto
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignHCenter
                        }
                    }
                }
            }
            Item { visible: tavelo.gravacoes.length === 0; Layout.fillHeight: true }
        }
    }

    Component {
        id: secaoGeral
        PaginaDeSecao {
            secao: 1
            Opcao {
                titulo: "Abrir ao iniciar o Mac"
                descricao: "O Tavelo abre sozinho e fica na barra de menus."
                controle: Chave {
                    nome: "Abrir ao iniciar o Mac"
                    ligada: tavelo.aberturaLigada
                    alternar: function () { tavelo.alternarAbertura() }
                }
            }
            Opcao {
                visible: tavelo.aguardandoAprovacao
                titulo: "Falta aprovar"
                descricao: "O macOS pede a sua aprovação em Itens de Início."
                controle: Botao {
                    titulo: "Aprovar"
                    tipo: "secundario"
                    acao: function () { tavelo.aprovarInicio() }
                }
            }
        }
    }

    Component {
        id: secaoGravacao
        PaginaDeSecao {
            secao: 2
            // Ao mostrar e a cada mudança da conta, a lista de projetos é atualizada.
            property int conexao: tavelo.conexao
            onConexaoChanged: tavelo.atualizarProjetos()
            Component.onCompleted: tavelo.atualizarProjetos()

            OpcaoDoAutomatico {}
            Opcao {
                titulo: "Projeto padrão"
                descricao: tavelo.descricaoDoPadrao
                controle: EscolhaDeProjeto {
                    opcoes: tavelo.opcoesDeProjeto
                    escolhido: tavelo.projetoPadrao
                    escolher: function (p) { tavelo.escolherPadrao(p) }
                }
            }
            Aviso {
                visible: tavelo.avisoDosProjetos !== ""
                texto: tavelo.avisoDosProjetos
                larguraInteira: true
            }
            Opcao {
                titulo: "Remover o eco dos alto-falantes"
                descricao: "Sem fone de ouvido, tira do canal do microfone as vozes da reunião que o microfone ouve dos alto-falantes."
                controle: Chave {
                    objectName: "chaveDoEco"
                    nome: "Remover o eco dos alto-falantes"
                    ligada: tavelo.removerEco
                    alternar: function () { tavelo.alternarRemoverEco() }
                }
            }
            Opcao {
                titulo: "Microfone"
                descricao: "Permissão para gravar a sua voz. O app usa o microfone escolhido no macOS."
                controle: Botao {
                    visible: tavelo.temAjustesDoMicrofone
                    titulo: "Abrir Ajustes"
                    tipo: "secundario"
                    acao: function () { tavelo.abrirAjustesDoMicrofone() }
                }
            }
            Opcao {
                titulo: "Áudio do computador"
                descricao: "Permissão para gravar o som da reunião."
                controle: Botao {
                    visible: tavelo.temAjustesDoComputador
                    titulo: "Abrir Ajustes"
                    tipo: "secundario"
                    acao: function () { tavelo.abrirAjustesDoComputador() }
                }
            }
            Subtitulo { texto: "Antes de gravar, avise os participantes de que a reunião será gravada." }
        }
    }

    Component {
        id: secaoNotificacoes
        PaginaDeSecao {
            secao: 3
            Repeater {
                model: tavelo.notificacoes
                Opcao {
                    required property var modelData
                    titulo: modelData.titulo
                    descricao: modelData.descricao
                    controle: Chave {
                        nome: modelData.titulo
                        ligada: modelData.ligada
                        travada: modelData.travada
                        alternar: function () { tavelo.alternarNotificacao(modelData.tipo) }
                    }
                }
            }
        }
    }

    Component {
        id: secaoSobre
        PaginaDeSecao {
            secao: 4
            Assinatura { produto: "Tavelo"; tamanho: 24 }
            Subtitulo { texto: tavelo.versao }
            Subtitulo { texto: tavelo.portal }
            Subtitulo { texto: "As gravações ficam neste Mac, cifradas, e vão sozinhas para o Quorvo." }
            Opcao {
                visible: tavelo.atualizadorLigado
                titulo: "Atualizações"
                descricao: tavelo.situacaoDaAtualizacao
                controle: Botao {
                    visible: !(tavelo.pronta && tavelo.esperandoGravacao)
                    titulo: tavelo.pronta ? "Reiniciar para atualizar" : "Verificar atualizações"
                    tipo: tavelo.pronta ? "primario" : "secundario"
                    acao: function () {
                        if (tavelo.pronta)
                            tavelo.reiniciarParaAtualizar()
                        else
                            tavelo.verificarAtualizacoes()
                    }
                }
            }
        }
    }

    Component {
        id: secaoConta
        PaginaDeSecao {
            secao: 5
            Opcao {
                titulo: tavelo.contaTitulo
                descricao: tavelo.contaDescricao
                controle: Botao {
                    titulo: tavelo.contaBotao
                    tipo: tavelo.contaPrimario ? "primario" : "secundario"
                    acao: function () {
                        if (tavelo.conexao === 0)
                            tavelo.entrar()
                        else if (tavelo.conexao === 1)
                            tavelo.cancelarEntrada()
                        else
                            tavelo.pedirSaida()
                    }
                }
            }
            Opcao {
                visible: janela.conectada
                titulo: "Quorvo"
                descricao: tavelo.descricaoDoPortal
                controle: Botao {
                    titulo: "Abrir no navegador"
                    tipo: "secundario"
                    acao: function () { tavelo.abrirPortal() }
                }
            }
            Aviso {
                visible: tavelo.falhaDaConta !== ""
                texto: tavelo.falhaDaConta
                larguraInteira: true
            }
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Tavelo.Telas

// A janela principal ("principal"): sem conta, a tela de entrada; conectada, a janela
// com barra lateral, as seis seções e as confirmações. Lê tudo de `tavelo`
// (VistaDoTavelo) e chama as ações dele. Onde o compositor não desenha a barra de título
// (`desktop.barraPropria`, o GNOME no Wayland), a janela vem sem moldura e com a BarraDeTitulo.
Window {
    id: janela
    objectName: "principal"

    readonly property bool barraPropria: typeof desktop !== "undefined" && desktop !== null && desktop.barraPropria
    readonly property int alturaDaBarra: barraPropria ? barraDeTitulo.height : 0

    title: "Tavelo"
    flags: barraPropria ? (Qt.Window | Qt.FramelessWindowHint) : Qt.Window
    width: 900
    height: 620 + alturaDaBarra
    minimumWidth: 900
    maximumWidth: 900
    minimumHeight: 620 + alturaDaBarra
    maximumHeight: 620 + alturaDaBarra
    color: Cor.fundo

    BarraDeTitulo {
        id: barraDeTitulo
        visible: janela.barraPropria
        width: parent.width
        titulo: janela.title
        mover: function () { desktop.mover(janela) }
        onFechar: janela.close()
    }

    readonly property bool conectada: tavelo.conexao === 2

    // As seções (a ordem do menu): gravacoes, geral, gravacao, notificacoes, sobre, conta.
    readonly property int gravacoes: 0
    readonly property int conta: 5

    Loader {
        anchors.fill: parent
        anchors.topMargin: janela.alturaDaBarra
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
            // Enquanto espera o navegador, o endereço fica à mão de quem precisa abri-lo.
            EnderecoParaCopiar {
                visible: tavelo.enderecoDaEntrada !== ""
                Layout.fillWidth: true
                endereco: tavelo.enderecoDaEntrada
                copiar: function () { tavelo.copiarEnderecoDaEntrada() }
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
                mensagem: "As suas gravações neste computador ficam trancadas até você entrar de novo, e as que aguardam envio vão ao Portal quando você voltar. Apagar não tem como desfazer; o que já está no Portal continua lá."
                botoes: [
                    { titulo: "Sair", destrutivo: false, executar: function () { tavelo.sair(false) } },
                    { titulo: "Sair e apagar as gravações deste computador", destrutivo: true,
                      executar: function () { tavelo.sair(true) } }
                ]
                cancelar: function () { tavelo.cancelarSaida() }
            }
            Confirmacao {
                objectName: "confirmarApagar"
                visible: tavelo.apagando !== ""
                titulo: "Apagar esta gravação deste computador?"
                mensagem: tavelo.apagando
                botoes: [
                    { titulo: "Apagar deste computador", destrutivo: true, executar: function () { tavelo.confirmarApagar() } }
                ]
                cancelar: function () { tavelo.cancelarApagar() }
            }
            Confirmacao {
                objectName: "confirmarDescarte"
                visible: tavelo.descartando
                titulo: "Parar e descartar esta gravação?"
                mensagem: "A gravação para e o que foi gravado até agora é apagado deste computador, sem ir ao Portal. Não tem como desfazer."
                botoes: [
                    { titulo: "Parar e descartar", destrutivo: true, executar: function () { tavelo.confirmarDescarte() } }
                ]
                cancelar: function () { tavelo.cancelarDescarte() }
            }
        }
    }

    // Uma página de preferências: o título da seção sobre uma coluna rolável, 12 em 12.
    component PaginaDeSecao: ColumnLayout {
        id: pagina
        default property alias itens: coluna.itens
        property int secao
        spacing: Espaco.e12

        Titulo { texto: tavelo.textoDaSecao(pagina.secao) }
        ColunaRolavel {
            id: coluna
            objectName: "paginaRolavel"
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: Espaco.e12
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
                    visible: tavelo.temAjustesDoAlerta
                    titulo: "Abrir Configurações"
                    tipo: "secundario"
                    acao: function () { tavelo.abrirAjustesDoAlerta() }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Titulo { texto: "Gravações neste computador" }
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
            ColunaRolavel {
                objectName: "listaDeGravacoes"
                visible: tavelo.gravacoes.length > 0
                Layout.fillWidth: true
                Layout.fillHeight: true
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
            Item { visible: tavelo.gravacoes.length === 0; Layout.fillHeight: true }
        }
    }

    Component {
        id: secaoGeral
        PaginaDeSecao {
            secao: 1
            Opcao {
                titulo: "Abrir ao iniciar o computador"
                descricao: "O Tavelo abre sozinho e fica na barra do sistema."
                controle: Chave {
                    nome: "Abrir ao iniciar o computador"
                    ligada: tavelo.aberturaLigada
                    alternar: function () { tavelo.alternarAbertura() }
                }
            }
            Opcao {
                visible: tavelo.aguardandoAprovacao
                titulo: "Falta aprovar"
                descricao: "O sistema pede a sua aprovação em Aplicativos de inicialização."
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
                descricao: tavelo.descricaoDoEco
                controle: Seletor {
                    id: seletorDoEco
                    objectName: "seletorDoEco"
                    opcoes: [0, 1, 2]
                    titulo: function (m) { return tavelo.rotuloDoEco(m) }
                    onEscolhidaChanged: tavelo.escolherModoDoEco(escolhida)
                }
                // O modo vem da vista (guardado nas preferências).
                Binding {
                    target: seletorDoEco
                    property: "escolhida"
                    value: tavelo.modoDoEco
                }
            }
            Opcao {
                titulo: "Microfone"
                descricao: "Permissão para gravar a sua voz. O app usa o microfone escolhido no sistema."
                controle: Botao {
                    visible: tavelo.temAjustesDoMicrofone
                    titulo: "Abrir Configurações"
                    tipo: "secundario"
                    acao: function () { tavelo.abrirAjustesDoMicrofone() }
                }
            }
            Opcao {
                titulo: "Áudio do computador"
                descricao: "Permissão para gravar o som da reunião."
                controle: Botao {
                    visible: tavelo.temAjustesDoComputador
                    titulo: "Abrir Configurações"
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
            Subtitulo { texto: "As gravações ficam neste computador, cifradas, e vão sozinhas para o Quorvo." }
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

import QtQuick
import QtQuick.Layouts
import Tavelo.Telas

// As cenas das capturas: cada componente, os cartões de aviso e as janelas.
Rectangle {
    id: raiz

    property string cena: "componentes"

    color: Cor.fundo
    width: carregador.item ? carregador.item.width + 48 : 100
    height: carregador.item ? carregador.item.height + 48 : 100

    Loader {
        id: carregador
        x: 24
        y: 24
        sourceComponent: {
            switch (raiz.cena) {
            case "controles": return controles
            case "painel": return painel
            case "avisos": return avisos
            case "janela-com-menu": return janelaComMenu
            case "janela-de-entrada": return janelaDeEntrada
            case "orbita": return orbita
            case "pagina": return pagina
            default: return componentes
            }
        }
    }

    readonly property var projetos: [null, { chave: "p1", nome: "Comercial" }, { chave: "p2", nome: "Produto e pesquisa" }]

    Component {
        id: componentes
        ColumnLayout {
            width: 560
            spacing: 12
            Titulo { texto: "Gravações neste computador" }
            Subtitulo { texto: "Antes de gravar, avise os participantes de que a reunião será gravada." }
            Aviso { texto: "Não foi possível ouvir esta gravação." }
            Aviso { texto: "Esta versão do app está abaixo da mínima do Quorvo; as gravações ficam neste computador."; larguraInteira: true }
            RowLayout {
                spacing: 8
                Botao { titulo: "Iniciar gravação" }
                Botao { titulo: "Agora não"; tipo: "secundario" }
                Selo { texto: "Aguardando envio" }
                Selo { texto: "3 aguardando envio" }
            }
            Botao { titulo: "Entrar"; larguraInteira: true }
            RowLayout {
                spacing: 24
                Situacao { texto: "Pronto"; tom: "pronto" }
                Situacao { texto: "Gravando · 01:07"; tom: "gravando" }
                Situacao { texto: "Enviando"; tom: "enviando" }
                Situacao { texto: "Entre para gravar"; tom: "parado" }
            }
            Divisor {}
            Assinatura { produto: "Tavelo"; tamanho: 24 }
            Assinatura { produto: "Tavelo"; tamanho: 32 }
        }
    }

    Component {
        id: controles
        ColumnLayout {
            width: 620
            spacing: 12
            RowLayout {
                spacing: 16
                Chave { nome: "Ligada"; ligada: true }
                Chave { nome: "Desligada"; ligada: false }
                Chave { nome: "Travada"; ligada: true; travada: true }
                Seletor {
                    opcoes: ["ambos", "microfone", "computador"]
                    titulo: function (c) { return { ambos: "Os dois", microfone: "Microfone", computador: "Computador" }[c] }
                    escolhida: "ambos"
                }
                EscolhaDeProjeto { opcoes: raiz.projetos; escolhido: null }
                EscolhaDeProjeto { opcoes: raiz.projetos; escolhido: raiz.projetos[1] }
            }
            Opcao {
                titulo: "Gravar reuniões automaticamente"
                descricao: "Ao detectar uma reunião no Teams, no Zoom ou no navegador, começa a gravar e avisa. Para sozinho quando ela termina."
                controle: Chave { nome: "Gravar reuniões automaticamente"; ligada: true }
            }
            Opcao {
                titulo: "Projeto padrão"
                descricao: "As gravações novas saem com este projeto, e dá para trocar antes do envio."
                controle: EscolhaDeProjeto { opcoes: raiz.projetos; escolhido: raiz.projetos[2] }
            }
            CartaoDeGravacao {
                situacao: "Gravando · 12:34"
                tom: "gravando"
                acao: "Parar"
                projeto: ({ opcoes: raiz.projetos, escolhido: raiz.projetos[1], escolher: function (p) {} })
            }
            CartaoDeGravacao { situacao: "Pronto"; tom: "pronto"; acao: "Iniciar gravação" }
            Rectangle {
                color: Cor.superficie
                Layout.preferredWidth: 236
                Layout.preferredHeight: menuLateral.implicitHeight + 24
                radius: 16
                ColumnLayout {
                    id: menuLateral
                    x: 12; y: 12; width: 212
                    spacing: 4
                    ItemDeMenu { titulo: "Gravações"; simbolo: "waveform"; escolhido: true }
                    GrupoDoMenu { titulo: "Preferências" }
                    ItemDeMenu { titulo: "Geral"; simbolo: "gearshape" }
                    ItemDeMenu { titulo: "Gravação"; simbolo: "mic" }
                    ItemDeMenu { titulo: "Notificações"; simbolo: "bell" }
                    ItemDeMenu { titulo: "Sobre"; simbolo: "info.circle" }
                    ContaNoRodape { titulo: "Ana Beatriz Souza"; descricao: "Conectado ao Quorvo" }
                    ContaNoRodape { titulo: "Desconectado"; descricao: "Entrar no Quorvo"; escolhido: true }
                }
            }
        }
    }

    Component {
        id: painel
        Row {
            spacing: 24
            Painel {
                RowLayout {
                    spacing: 8
                    Orbita { estilo: "icone"; tamanho: 32 }
                    Situacao { texto: "Pronto"; tom: "pronto" }
                }
                Subtitulo { texto: "Reunião detectada no Zoom" }
                RowLayout {
                    spacing: 8
                    Botao { titulo: "Gravar reunião" }
                    Botao { titulo: "Agora não"; tipo: "secundario" }
                }
                Botao { titulo: "Iniciar gravação"; larguraInteira: true }
                Divisor {}
                ColumnLayout {
                    spacing: 0
                    Layout.fillWidth: true
                    LinhaDePainel { titulo: "Ana Beatriz Souza"; descricao: "Conectado ao Quorvo" }
                    LinhaDePainel { titulo: "Gravações"; valor: "2 aguardando envio" }
                    LinhaDePainel { titulo: "Preferências" }
                    LinhaDePainel { titulo: "Fechar o app"; tom: "secundario" }
                }
            }
            Painel {
                RowLayout {
                    spacing: 8
                    Orbita { estilo: "icone"; tamanho: 32 }
                    Situacao { texto: "Entre para gravar"; tom: "parado" }
                }
                Aviso { texto: "A entrada não foi concluída. Tente de novo."; larguraInteira: true }
                Divisor {}
                ColumnLayout {
                    spacing: 0
                    Layout.fillWidth: true
                    LinhaDePainel { titulo: "Entrar no Quorvo" }
                    LinhaDePainel { titulo: "Fechar o app"; tom: "secundario" }
                }
            }
        }
    }

    Component {
        id: avisos
        Column {
            spacing: 16
            CartaoDeAviso {
                titulo: "Reunião detectada"
                texto: "No Zoom. Gravar esta reunião?"
                acoes: [{ titulo: "Gravar", tipo: "primario" }, { titulo: "Agora não", tipo: "secundario" }]
            }
            AvisoDeGravacao {
                app: "Microsoft Teams"
                gravador: QtObject {
                    property string situacao: "Gravando · 00:07"
                    property bool gravando: true
                }
            }
            AvisoDeGravacao {
                app: "Zoom"
                gravador: QtObject {
                    property string situacao: "Pronto"
                    property bool gravando: false
                }
            }
            CartaoDeAviso {
                titulo: "Reunião encerrada"
                texto: "A reunião no Slack terminou. Enviando a gravação ao Quorvo."
            }
            CartaoDeAviso {
                titulo: "Gravação enviada"
                texto: "Gravação de 16/12/2026 14:05 chegou ao Quorvo."
            }
            CartaoDeAviso {
                titulo: "Envio com falha"
                texto: "O Quorvo recusou a gravação: o arquivo está vazio."
            }
        }
    }

    Component {
        id: janelaComMenu
        JanelaComMenu {
            menu: [
                ItemDeMenu { titulo: "Gravações"; simbolo: "waveform"; escolhido: true },
                GrupoDoMenu { titulo: "Preferências" },
                ItemDeMenu { titulo: "Geral"; simbolo: "gearshape" },
                ItemDeMenu { titulo: "Gravação"; simbolo: "mic" },
                ItemDeMenu { titulo: "Notificações"; simbolo: "bell" },
                ItemDeMenu { titulo: "Sobre"; simbolo: "info.circle" }
            ]
            rodape: ContaNoRodape { titulo: "Ana Beatriz Souza"; descricao: "Conectado ao Quorvo" }

            CartaoDeGravacao { situacao: "Pronto"; tom: "pronto"; acao: "Iniciar gravação" }
            Opcao {
                titulo: "Gravar reuniões automaticamente"
                descricao: "Ao detectar uma reunião, pergunta antes de gravar."
                controle: Chave { nome: "Gravar reuniões automaticamente"; ligada: false }
            }
            RowLayout {
                Layout.fillWidth: true
                Titulo { texto: "Gravações neste computador"; Layout.fillWidth: true }
                Seletor {
                    opcoes: ["ambos", "microfone", "computador"]
                    titulo: function (c) { return { ambos: "Os dois", microfone: "Microfone", computador: "Computador" }[c] }
                    escolhida: "microfone"
                }
            }
            Subtitulo { texto: "Nenhuma gravação ainda." }
        }
    }

    Component {
        id: janelaDeEntrada
        JanelaDeEntrada {
            Assinatura { produto: "Tavelo"; tamanho: 24 }
            Titulo { texto: "Entre no Quorvo" }
            Subtitulo { texto: "Para gravar, entre com a sua conta da Dravenor. O navegador abre para você autorizar este computador." }
            Aviso { texto: "Não foi possível falar com o Portal."; larguraInteira: true }
            Botao { titulo: "Entrar"; larguraInteira: true }
        }
    }

    Component {
        id: orbita
        Column {
            spacing: 16
            Repeater {
                model: ["preenchida", "marca", "icone"]
                Row {
                    id: filaDaOrbita
                    required property string modelData
                    spacing: 16
                    Repeater {
                        model: [16, 18, 32, 48, 96]
                        Orbita {
                            required property int modelData
                            estilo: filaDaOrbita.modelData
                            tamanho: modelData
                        }
                    }
                }
            }
        }
    }

    Component {
        id: pagina
        Item {
            width: 560
            height: 300
            Pagina {
                Titulo { texto: "O Tavelo não pode abrir" }
                Aviso { texto: "O endereço do Portal desta instalação não é https."; larguraInteira: true }
                Subtitulo { texto: "Instale de novo pelo instalar.sh, com laboratorio, homologacao ou producao."; Layout.fillWidth: false }
                Botao { titulo: "Fechar o app" }
            }
        }
    }
}

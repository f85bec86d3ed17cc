#pragma once

#include <QList>
#include <QString>

class VistaDoTavelo;

// O conteúdo do painel da bandeja como linhas de menu, na ordem e com as condições
// do painel (PainelDaBarra.qml): a situação, a falha da conta, a atualização, o envio
// parado, a pergunta da reunião, a ação principal, o alerta e, depois do divisor, as
// linhas (entrar, conta, gravações, preferências, fechar). É o menu do ícone onde o
// painel não pode ir até ele (Wayland).
namespace ConteudoDoPainel {

enum class Acao {
    nenhuma,
    reiniciarParaAtualizar,
    gravarReuniao,
    agoraNao,
    alternar,
    descartar,
    abrirAjustesDoAlerta,
    entrada,
    conta,
    gravacoes,
    preferencias,
    fecharApp,
};

// Cada linha tem um id estável pelo papel: o mesmo papel mantém o id entre as
// mudanças, e o host só relê os textos quando a estrutura não muda.
struct Linha {
    int id = 0;
    QString texto;
    Acao acao = Acao::nenhuma;  // nenhuma: texto informativo, desabilitado
    bool separador = false;
    bool alerta = false;        // falhas e avisos (o host pode destacar)

    friend bool operator==(const Linha&, const Linha&) = default;
};

// O que o painel lê da vista, num valor (para os testes montarem sem o app).
struct Estado {
    int conexao = 0;  // 0 desconectada, 1 entrando, 2 conectada
    QString cabecalho;
    QString avisoDoPainel;
    bool pronta = false;
    bool esperandoGravacao = false;
    QString prontaTitulo;
    QString prontaTexto;
    QString envioParado;
    QString reuniao;
    QString reuniaoDetectada;
    bool gravando = false;
    QString alerta;
    bool ajustesDoAlerta = false;  // o alerta tem um botão para as configurações de som
    QString linhaDeEntrada;
    QString nome;
    QString valorDasGravacoes;

    static Estado da(const VistaDoTavelo& vista);
};

QList<Linha> linhas(const Estado& estado);
// Executa a ação da linha na vista (as mesmas chamadas dos botões do painel, menos o
// descarte, que pede confirmação na janela: o menu fala com qualquer programa da sessão).
void executar(VistaDoTavelo& vista, Acao acao);

} // namespace ConteudoDoPainel

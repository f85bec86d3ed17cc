#pragma once

#include "gravacao/Canal.h"
#include "guarda/Gravacao.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>

#include <optional>

class NiveisAoVivo;
class Reprodutor;
class TaveloApp;

// O que as telas (a janela principal e o painel da bandeja) leem: os textos e as
// condições das regras de tela, refeitos quando um objeto observado muda, e as ações.
// Um único sinal `mudou` avisa as vistas; nada é consultado em intervalos.
class VistaDoTavelo : public QObject {
    Q_OBJECT
    // Conta e tela
    Q_PROPERTY(int conexao READ conexao NOTIFY mudou)  // 0 desconectada, 1 entrando, 2 conectada
    Q_PROPERTY(QString entradaTitulo READ entradaTitulo NOTIFY mudou)
    Q_PROPERTY(QString entradaSubtitulo READ entradaSubtitulo NOTIFY mudou)
    Q_PROPERTY(QString entradaAviso READ entradaAviso NOTIFY mudou)
    Q_PROPERTY(QString entradaBotao READ entradaBotao NOTIFY mudou)
    Q_PROPERTY(bool entradaPrimario READ entradaPrimario NOTIFY mudou)
    // O endereço de autorização enquanto a entrada espera o navegador; vazio fora disso.
    Q_PROPERTY(QString enderecoDaEntrada READ enderecoDaEntrada NOTIFY mudou)
    Q_PROPERTY(QString rodapeTitulo READ rodapeTitulo NOTIFY mudou)
    Q_PROPERTY(QString rodapeDescricao READ rodapeDescricao NOTIFY mudou)
    Q_PROPERTY(int secao READ secao NOTIFY mudou)
    // Gravador
    Q_PROPERTY(QString situacao READ situacao NOTIFY mudou)
    Q_PROPERTY(QString tom READ tom NOTIFY mudou)
    Q_PROPERTY(bool gravando READ gravando NOTIFY projetoMudou)  // muda com o estado, não com o relógio
    Q_PROPERTY(QString acaoPrincipal READ acaoPrincipal NOTIFY mudou)
    Q_PROPERTY(QString alerta READ alerta NOTIFY mudou)
    Q_PROPERTY(bool temAjustesDoAlerta READ temAjustesDoAlerta NOTIFY mudou)
    Q_PROPERTY(QVariant projetoDaGravacao READ projetoDaGravacao NOTIFY projetoMudou)
    Q_PROPERTY(QVariantList gravacoes READ gravacoes NOTIFY listaMudou)
    Q_PROPERTY(int canal READ canal NOTIFY mudou)
    Q_PROPERTY(QString falha READ falha NOTIFY mudou)
    Q_PROPERTY(QObject* niveis READ niveis CONSTANT)  // NiveisAoVivo: os medidores dos dois canais
    // A remoção do eco: 0 Automático, 1 Sempre, 2 Nunca (a ordem de ModoDoEco), com a descrição.
    Q_PROPERTY(int modoDoEco READ modoDoEco NOTIFY mudou)
    Q_PROPERTY(QString descricaoDoEco READ descricaoDoEco NOTIFY mudou)
    Q_PROPERTY(QString apagando READ apagando NOTIFY mudou)  // a mensagem da confirmação; vazia sem pedido
    // "Parar e descartar" pedido de fora da janela (a bandeja) espera a confirmação nela.
    Q_PROPERTY(bool descartando READ descartando NOTIFY mudou)
    Q_PROPERTY(bool saindo READ saindo NOTIFY mudou)
    // Vigia
    Q_PROPERTY(bool automatico READ automatico NOTIFY mudou)
    Q_PROPERTY(QString descricaoDoAutomatico READ descricaoDoAutomatico NOTIFY mudou)
    Q_PROPERTY(QString reuniao READ reuniao NOTIFY mudou)
    // Projetos
    Q_PROPERTY(QVariantList opcoesDeProjeto READ opcoesDeProjeto NOTIFY listaMudou)
    Q_PROPERTY(QVariant projetoPadrao READ projetoPadrao NOTIFY mudou)
    Q_PROPERTY(QString descricaoDoPadrao READ descricaoDoPadrao NOTIFY mudou)
    Q_PROPERTY(QString avisoDosProjetos READ avisoDosProjetos NOTIFY mudou)
    // Há configuração de som do ambiente para abrir? (Sem ela, o botão não aparece.)
    Q_PROPERTY(bool temAjustesDoMicrofone READ temAjustesDoMicrofone CONSTANT)
    Q_PROPERTY(bool temAjustesDoComputador READ temAjustesDoComputador CONSTANT)
    // Abertura, notificações
    Q_PROPERTY(bool aberturaLigada READ aberturaLigada NOTIFY mudou)
    Q_PROPERTY(bool aguardandoAprovacao READ aguardandoAprovacao NOTIFY mudou)
    Q_PROPERTY(QVariantList notificacoes READ notificacoes NOTIFY mudou)
    // Sobre, atualização
    Q_PROPERTY(QString versao READ versao NOTIFY mudou)
    Q_PROPERTY(QString portal READ portal NOTIFY mudou)
    Q_PROPERTY(bool atualizadorLigado READ atualizadorLigado NOTIFY mudou)
    Q_PROPERTY(bool pronta READ pronta NOTIFY mudou)
    Q_PROPERTY(QString prontaTitulo READ prontaTitulo NOTIFY mudou)
    Q_PROPERTY(QString prontaTexto READ prontaTexto NOTIFY mudou)
    Q_PROPERTY(bool esperandoGravacao READ esperandoGravacao NOTIFY mudou)
    Q_PROPERTY(QString envioParado READ envioParado NOTIFY mudou)
    Q_PROPERTY(QString situacaoDaAtualizacao READ situacaoDaAtualizacao NOTIFY mudou)
    // Seção Conta
    Q_PROPERTY(QString contaTitulo READ contaTitulo NOTIFY mudou)
    Q_PROPERTY(QString contaDescricao READ contaDescricao NOTIFY mudou)
    Q_PROPERTY(QString contaBotao READ contaBotao NOTIFY mudou)
    Q_PROPERTY(bool contaPrimario READ contaPrimario NOTIFY mudou)
    Q_PROPERTY(QString descricaoDoPortal READ descricaoDoPortal NOTIFY mudou)
    Q_PROPERTY(QString falhaDaConta READ falhaDaConta NOTIFY mudou)
    Q_PROPERTY(QString nome READ nome NOTIFY mudou)
    // Painel da bandeja
    Q_PROPERTY(QString cabecalho READ cabecalho NOTIFY mudou)
    Q_PROPERTY(QString tomDoCabecalho READ tomDoCabecalho NOTIFY mudou)
    Q_PROPERTY(QString linhaDeEntrada READ linhaDeEntrada NOTIFY mudou)
    Q_PROPERTY(QString avisoDoPainel READ avisoDoPainel NOTIFY mudou)
    Q_PROPERTY(QString valorDasGravacoes READ valorDasGravacoes NOTIFY mudou)
    Q_PROPERTY(QString reuniaoDetectada READ reuniaoDetectada NOTIFY mudou)
    Q_PROPERTY(QString rotulo READ rotulo NOTIFY mudou)

public:
    explicit VistaDoTavelo(TaveloApp& app, QObject* pai = nullptr);

    int conexao() const;
    QString entradaTitulo() const;
    QString entradaSubtitulo() const;
    QString entradaAviso() const;
    QString entradaBotao() const;
    bool entradaPrimario() const;
    QString enderecoDaEntrada() const;
    QString rodapeTitulo() const;
    QString rodapeDescricao() const;
    int secao() const;
    QString situacao() const;
    QString tom() const;
    bool gravando() const;
    QString acaoPrincipal() const;
    QString alerta() const;
    bool temAjustesDoAlerta() const;
    QVariant projetoDaGravacao() const;
    QVariantList gravacoes() const;
    int canal() const { return static_cast<int>(canal_); }
    QString falha() const { return falha_.value_or(QString()); }
    QObject* niveis() const;
    int modoDoEco() const;
    QString descricaoDoEco() const;
    QString apagando() const;
    bool descartando() const;
    bool saindo() const { return saindo_; }
    bool automatico() const;
    QString descricaoDoAutomatico() const;
    QString reuniao() const;
    QVariantList opcoesDeProjeto() const;
    QVariant projetoPadrao() const;
    QString descricaoDoPadrao() const;
    QString avisoDosProjetos() const;
    bool temAjustesDoMicrofone() const;
    bool temAjustesDoComputador() const;
    bool aberturaLigada() const;
    bool aguardandoAprovacao() const;
    QVariantList notificacoes() const;
    QString versao() const;
    QString portal() const;
    bool atualizadorLigado() const;
    bool pronta() const;
    QString prontaTitulo() const;
    QString prontaTexto() const;
    bool esperandoGravacao() const;
    QString envioParado() const;
    QString situacaoDaAtualizacao() const;
    QString contaTitulo() const;
    QString contaDescricao() const;
    QString contaBotao() const;
    bool contaPrimario() const;
    QString descricaoDoPortal() const;
    QString falhaDaConta() const;
    QString nome() const;
    QString cabecalho() const;
    QString tomDoCabecalho() const;
    QString linhaDeEntrada() const;
    QString avisoDoPainel() const;
    QString valorDasGravacoes() const;
    QString reuniaoDetectada() const;
    QString rotulo() const;

    Q_INVOKABLE QString textoDaSecao(int secao) const;
    Q_INVOKABLE QString simboloDaSecao(int secao) const;

    // Conta
    Q_INVOKABLE void entrar();
    Q_INVOKABLE void cancelarEntrada();
    // Põe o endereço de autorização na área de transferência (e na seleção do X11).
    Q_INVOKABLE void copiarEnderecoDaEntrada();
    Q_INVOKABLE void pedirSaida() { mudarSaindo(true); }
    Q_INVOKABLE void cancelarSaida() { mudarSaindo(false); }
    Q_INVOKABLE void sair(bool apagando);
    Q_INVOKABLE void escolherSecao(int secao);
    // Gravador
    Q_INVOKABLE void alternar();
    Q_INVOKABLE void descartar();
    // Da bandeja: pede a confirmação na janela antes de descartar a gravação em andamento.
    // Vale só para a gravação daquele momento: se ela acaba antes, não há o que confirmar.
    Q_INVOKABLE void pedirDescarte();
    Q_INVOKABLE void confirmarDescarte();
    Q_INVOKABLE void cancelarDescarte();
    Q_INVOKABLE void mudarProjetoDaGravacao(const QVariant& projeto);
    Q_INVOKABLE void mudarCanal(int canal);
    // Linhas da lista (pelo índice na lista do gravador)
    Q_INVOKABLE void ouvir(int indice);
    Q_INVOKABLE void pedirApagar(int indice);
    Q_INVOKABLE void confirmarApagar();
    Q_INVOKABLE void cancelarApagar();
    Q_INVOKABLE void tentarDeNovo(int indice);
    Q_INVOKABLE void enviarDeNovo(int indice);
    Q_INVOKABLE void abrirNoPortal(int indice);
    Q_INVOKABLE void mudarProjeto(int indice, const QVariant& projeto);
    // Vigia
    Q_INVOKABLE void alternarAutomatico();
    Q_INVOKABLE void gravarReuniao();
    Q_INVOKABLE void agoraNao();
    // Preferências
    Q_INVOKABLE void escolherPadrao(const QVariant& projeto);
    Q_INVOKABLE void atualizarProjetos();
    Q_INVOKABLE void alternarAbertura();
    Q_INVOKABLE void escolherModoDoEco(int modo);
    Q_INVOKABLE QString rotuloDoEco(int modo) const;
    Q_INVOKABLE void aprovarInicio();
    Q_INVOKABLE void alternarNotificacao(int tipo);
    Q_INVOKABLE void abrirAjustesDoMicrofone();
    Q_INVOKABLE void abrirAjustesDoComputador();
    Q_INVOKABLE void abrirAjustesDoAlerta();
    Q_INVOKABLE void abrirPortal();
    // Atualização
    Q_INVOKABLE void reiniciarParaAtualizar();
    Q_INVOKABLE void verificarAtualizacoes();
    // Bandeja
    Q_INVOKABLE void abrirSecao(int secao);  // escolhe a seção e pede a janela
    Q_INVOKABLE void fecharApp();            // para e guarda a gravação e encerra
    // A janela fechou: canal, confirmações e a falha de ouvir recomeçam.
    void recomecar();

    // Ouvir/apagar por gravação (também para os testes).
    void ouvirGravacao(const Gravacao& gravacao);
    void apagarGravacao(const Gravacao& gravacao);

signals:
    void mudou();
    // A lista de gravações e as opções de projeto, à parte: o relógio do gravador muda
    // `mudou` a cada segundo, e refazer as linhas fecharia um menu aberto nelas.
    void listaMudou();
    void projetoMudou();
    // A bandeja pede a janela principal.
    void janelaPedida();

private:
    std::optional<Gravacao> gravacaoEm(int indice) const;
    void mudarSaindo(bool saindo);
    void pararSeTocando(const Gravacao& gravacao);

    Reprodutor& reprodutor();  // criado no primeiro uso
    std::optional<QUuid> tocando() const;

    TaveloApp& app_;
    QPointer<Reprodutor> reprodutor_;
    NiveisAoVivo* niveis_;
    Canal canal_ = Canal::ambos;
    std::optional<Gravacao> apagando_;
    std::optional<QUuid> descartando_;  // a gravação que o pedido de descarte nomeou
    bool saindo_ = false;
    std::optional<QString> falha_;
};

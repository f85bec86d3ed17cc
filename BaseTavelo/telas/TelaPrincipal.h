#pragma once

#include "guarda/Gravacao.h"

#include <QList>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <array>
#include <optional>

class Gravador;

// As regras da janela principal que não dependem do desenho: os textos, as condições e a
// escolha de tela. A vista (QML) só lê o que sai daqui.
struct TelaPrincipal {
    // As seções, na ordem do menu; o texto é o título da página e o rótulo do item.
    enum class Secao { gravacoes, geral, gravacao, notificacoes, sobre, conta };
    static inline constexpr std::array<Secao, 6> secoes{Secao::gravacoes, Secao::geral, Secao::gravacao,
                                                        Secao::notificacoes, Secao::sobre, Secao::conta};
    // As do grupo "Preferências".
    static inline constexpr std::array<Secao, 4> preferencias{Secao::geral, Secao::gravacao, Secao::notificacoes,
                                                              Secao::sobre};
    static QString texto(Secao secao);
    // O nome do símbolo do item de menu da seção.
    static QString simbolo(Secao secao);

    // O tom de uma situação (o ponto colorido do componente Situacao).
    enum class Tom { pronto, gravando, enviando, parado };
    static QString texto(Tom tom);  // "pronto", "gravando", "enviando", "parado"

    struct Situacao {
        QString texto;
        Tom tom = Tom::pronto;
        friend bool operator==(const Situacao&, const Situacao&) = default;
    };
    // A situação do gravador, a mesma na janela e no painel da bandeja: gravando, o texto
    // do gravador; parado, "Enviando" se alguma gravação está em envio, senão "Pronto".
    static Situacao situacao(const Gravador& gravador);
    static Situacao situacao(bool gravando, const QString& situacaoDoGravador, const QList<Gravacao>& gravacoes);

    // O caso do estado da conta (Conta::Estado).
    enum class Conexao { desconectada, entrando, conectada };

    // Conectada: a janela com a barra lateral; senão, a tela de entrada.
    enum class Tela { entrada, comMenu };
    static Tela tela(Conexao conexao);

    // A tela de entrada, de cima para baixo.
    struct Entrada {
        QString titulo;
        QString subtitulo;
        std::optional<QString> aviso;  // a falha da conta, só desconectada
        QString botao;
        bool botaoPrimario = true;     // "Entrar" é primário; "Cancelar", secundário
        friend bool operator==(const Entrada&, const Entrada&) = default;
    };
    static Entrada entrada(Conexao conexao, const std::optional<QString>& falha);

    // O rodapé da barra lateral (ContaNoRodape).
    struct Rodape {
        QString titulo;
        QString descricao;
        friend bool operator==(const Rodape&, const Rodape&) = default;
    };
    static Rodape rodape(Conexao conexao, const QString& nome);

    // A descrição da escolha do projeto padrão.
    static QString projetoPadrao(bool conectada);
    // A descrição da opção "Gravar reuniões automaticamente".
    static QString descricaoDoAutomatico(bool automatico);
    // A mensagem da confirmação de apagar uma gravação.
    static QString confirmarApagar(const Gravacao& gravacao, const QTimeZone& fuso = QTimeZone::systemTimeZone());

    // A seção "Conta": a opção principal e, conectada, a do endereço do Portal.
    struct OpcaoDaConta {
        QString titulo;
        QString descricao;
        QString botao;
        bool botaoPrimario = false;
        friend bool operator==(const OpcaoDaConta&, const OpcaoDaConta&) = default;
    };
    static OpcaoDaConta opcaoDaConta(Conexao conexao, const QString& nome);
    // A descrição da opção "Quorvo" conectada: o host do endereço (ou o endereço inteiro sem host).
    static QString descricaoDoPortal(const QUrl& portal);

    // A seção "Sobre".
    static QString versao(const QString& versao);  // "Versão 1.2 · Quorvo · Dravenor"
    static QString portal(const QUrl& portal);     // "Portal: https://…"

    // Textos fixos das confirmações e da falha ao ouvir.
    static inline const QString tituloDeSair = QStringLiteral("Sair do Quorvo?");
    static inline const QString mensagemDeSair = QStringLiteral(
        "As suas gravações neste computador ficam trancadas até você entrar de novo, e as que aguardam envio vão ao "
        "Portal quando você voltar. Apagar não tem como desfazer; o que já está no Portal continua lá.");
    static inline const QString sair = QStringLiteral("Sair");
    static inline const QString sairEApagar = QStringLiteral("Sair e apagar as gravações deste computador");
    static inline const QString tituloDeApagar = QStringLiteral("Apagar esta gravação deste computador?");
    static inline const QString apagarDesteMac = QStringLiteral("Apagar deste computador");
    static inline const QString falhaAoOuvir = QStringLiteral("Não foi possível ouvir esta gravação.");
    static inline const QString nenhumaGravacao = QStringLiteral("Nenhuma gravação ainda.");
};

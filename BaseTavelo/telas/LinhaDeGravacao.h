#pragma once

#include "guarda/EnvioDaGravacao.h"
#include "guarda/Gravacao.h"

#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <optional>

// As regras da linha de uma gravação na janela principal: o selo, os textos e o que
// aparece em cada situação de envio. A vista (QML) só lê o que sai daqui.
struct LinhaDeGravacao {
    // O texto do selo: "Outro Portal" para outro Portal; senão pelo código do envio
    // (sem registro conta como aguardando).
    static QString selo(const std::optional<EnvioDaGravacao::Codigo>& codigo, bool outroPortal);
    static QString selo(const Gravacao& gravacao, bool outroPortal);

    // Os textos de uma gravação num fuso, no formato pt_BR.
    struct Textos {
        QString data;     // data numérica, sem hora
        QString hora;     // hora curta, sem data
        QString duracao;  // fim − início como o tempo do gravador (sem fim: 00:00)
        QString tamanho;  // o tamanho do arquivo
        friend bool operator==(const Textos&, const Textos&) = default;
    };
    static Textos textos(const Gravacao& gravacao, const QTimeZone& fuso = QTimeZone::systemTimeZone());

    // Um tamanho de arquivo em pt_BR: unidades decimais (1 KB = 1 000 bytes), a maior que
    // deixa o número em 1 ou mais; KB sem casas, MB com até uma, GB e acima com até duas;
    // zero por extenso ("Zero KB").
    static QString tamanhoDeArquivo(qint64 bytes);

    // Tudo o que a linha mostra, para uma gravação.
    struct Linha {
        QString titulo;
        QString detalhes;                    // duração · app · tamanho · projeto
        QString selo;
        std::optional<QString> motivo;       // a razão da falha de envio (na cor de erro)
        std::optional<QString> explicacao;   // outro Portal, ou fora do Portal
        QString ouvir;                       // "Parar" enquanto toca, senão "Ouvir"
        std::optional<QUrl> abrirNoPortal;   // "Abrir no Portal"
        bool tentarDeNovo = false;           // "Tentar de novo"
        bool enviarDeNovo = false;           // "Enviar de novo"
        bool escolhaDeProjeto = false;       // o seletor de projeto
        friend bool operator==(const Linha&, const Linha&) = default;
    };

    // portalDoGravador: o Portal das gravações deste app (outro Portal é o de uma gravação
    // que não bate com ele); portal: o endereço da janela, para o link da gravação enviada;
    // opcoesDeProjeto: quantas opções o seletor de projeto teria ("Sem projeto" incluído).
    static Linha linha(const Gravacao& gravacao, bool tocando, const std::optional<QUrl>& portalDoGravador,
                       const QUrl& portal, int opcoesDeProjeto, const QTimeZone& fuso = QTimeZone::systemTimeZone());

    static inline const QString textoDeOutroPortal =
        QStringLiteral("Gravada para outro Portal. Fica neste computador e não é enviada.");
    static inline const QString textoForaDoPortal =
        QStringLiteral("O Portal não tem mais esta gravação. Ela continua neste computador.");
};

#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>

// A configuração de atualização da montagem: o endereço do feed (no host e na
// porta do Portal, com caminho) e a chave pública Ed25519 em Base64 (32 bytes).
struct ConfiguracaoDoAtualizador {
    QUrl appcast;
    QString chavePublica;

    // Nomes das duas entradas no arquivo de informações da montagem.
    static inline const QString chaveDoAppcast = QStringLiteral("EnderecoDoAppcast");
    static inline const QString chaveDaChavePublica = QStringLiteral("ChavePublicaDoAppcast");

    friend bool operator==(const ConfiguracaoDoAtualizador&, const ConfiguracaoDoAtualizador&) = default;

    // Ausente se alguma regra falha: feed ausente ou que não é endereço, fora
    // do Portal, com caminho vazio ou "/"; chave ausente ou que não decodifica
    // de Base64 para exatamente 32 bytes.
    static std::optional<ConfiguracaoDoAtualizador> de(const std::optional<QString>& appcast,
                                                       const std::optional<QString>& chavePublica,
                                                       const QUrl& portal);
    // As duas entradas de umas informações (ausentes ou não texto dão ausente).
    static std::optional<ConfiguracaoDoAtualizador> deInformacoes(const QJsonObject& info, const QUrl& portal);

    // Os 32 bytes da chave pública.
    QByteArray bytesDaChave() const;
};

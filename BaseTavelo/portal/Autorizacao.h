#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QtGlobal>

// Uma tentativa de entrada pelo navegador: o verificador PKCE (32 bytes
// aleatórios, 43 caracteres base64url) e o estado (16 bytes, 22 caracteres),
// ambos do gerador seguro do sistema.
struct Autorizacao {
    // O identificador do app mandado ao Portal.
    static inline const QString aplicativo = QStringLiteral("tavelo");
    static inline const QString rota = QStringLiteral("aplicativo/autorizar");
    static constexpr int maximoDoNome = 120;  // caracteres percebidos

    QString verificador;
    QString estado;

    // Sorteia um verificador e um estado novos.
    Autorizacao();
    Autorizacao(QString verificadorDado, QString estadoDado)
        : verificador(std::move(verificadorDado)), estado(std::move(estadoDado)) {}

    // O desafio S256: base64url do SHA-256 dos bytes UTF-8 do verificador.
    QString desafio() const;
    // O endereço da página de autorização do Portal.
    QUrl endereco(const QUrl& portal, const QString& dispositivo, quint16 porta) const;
    // O código do retorno, depois de conferir o estado. Lança FalhaDeConta
    // (retornoInvalido ou cancelada).
    QString codigo(const QUrl& retorno) const;

    // "http://127.0.0.1:<porta>/retorno".
    static QString enderecoDeRetorno(quint16 porta);
    // n bytes do gerador seguro em base64url sem "=".
    static QString aleatorio(int n);
    static QString base64url(const QByteArray& bytes);
    // Sem caracteres de controle, sem espaços nas pontas, "Linux" se nada
    // sobra, no máximo 120 caracteres percebidos.
    static QString nomeDoDispositivo(const QString& nome);
};

/*
 * Builds one browser sign-in attempt for the Portal. It draws a random PKCE verifier and state,
 * derives the S256 challenge, and assembles the authorisation page URL with a percent-encoded
 * query. It then checks the return URL before giving back the code. The same object must serve
 * both endereco and codigo, since the state sent is the one checked.
 */
#include "portal/Autorizacao.h"

#include "portal/EnderecoDaRota.h"
#include "portal/FalhaDeConta.h"

#include <QCryptographicHash>
#include <QTextBoundaryFinder>
#include <QUrlQuery>

#include <openssl/rand.h>

#include <stdexcept>

namespace {

// Caracteres que ficam como estão num valor da consulta; o resto vira %XX dos
// bytes UTF-8 (inclusive "&", "=", "#", "%" e espaços). O "+" vira "%2B" depois.
const QByteArray permitidosNaConsulta = QByteArrayLiteral("!$'()*+,;:@/?");

QString codificar(const QString& texto) {
    // Example: "a b&c" becomes "a%20b%26c".
    return QString::fromLatin1(QUrl::toPercentEncoding(texto, permitidosNaConsulta));
}

bool ehEspaco(char32_t c) {
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

} // namespace

// The verifier comes from 32 random bytes (43 characters) and the state from 16 (22 characters).
Autorizacao::Autorizacao() : verificador(aleatorio(32)), estado(aleatorio(16)) {}

QString Autorizacao::base64url(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString Autorizacao::aleatorio(int n) {
    QByteArray bytes(n, Qt::Uninitialized);
    // RAND_bytes returns 1 only on success; anything else throws, so no attempt is built from
    // unfilled bytes.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), n) != 1)
        throw std::runtime_error("O gerador aleatório do sistema falhou.");
    return base64url(bytes);
}

QString Autorizacao::desafio() const {
    return base64url(QCryptographicHash::hash(verificador.toUtf8(), QCryptographicHash::Sha256));
}

QString Autorizacao::enderecoDeRetorno(quint16 porta) {
    return QStringLiteral("http://127.0.0.1:%1/retorno").arg(porta);
}

QString Autorizacao::nomeDoDispositivo(const QString& nome) {
    QList<char32_t> pontos;
    // Works on code points so surrogate pairs are never split. Every control character, including
    // tab and newlines, is dropped wherever it appears.
    for (const uint c : nome.toUcs4()) {
        if (QChar::category(c) != QChar::Other_Control)
            pontos.append(c);
    }
    qsizetype inicio = 0;
    qsizetype fim = pontos.size();
    // Only the ends are trimmed and inner spaces stay: "  meu pc  " becomes "meu pc".
    while (inicio < fim && ehEspaco(pontos[inicio]))
        ++inicio;
    while (fim > inicio && ehEspaco(pontos[fim - 1]))
        --fim;
    const QString limpo = QString::fromUcs4(pontos.constData() + inicio, fim - inicio);
    if (limpo.isEmpty())
        return QStringLiteral("Linux");
    // The cut counts grapheme clusters, not UTF-16 units, so a name of 130 emoji with skin-tone
    // modifiers keeps its first 120 whole.
    QTextBoundaryFinder limites(QTextBoundaryFinder::Grapheme, limpo);
    int contados = 0;
    while (limites.toNextBoundary() != -1) {
        if (++contados == maximoDoNome)
            return limpo.left(limites.position());
    }
    return limpo;
}

QUrl Autorizacao::endereco(const QUrl& portal, const QString& dispositivo, quint16 porta) const {
    const QList<std::pair<QString, QString>> itens = {
        {QStringLiteral("aplicativo"), aplicativo},
        {QStringLiteral("dispositivo"), nomeDoDispositivo(dispositivo)},
        {QStringLiteral("redirect_uri"), enderecoDeRetorno(porta)},
        {QStringLiteral("code_challenge"), desafio()},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("state"), estado},
    };
    QStringList partes;
    for (const auto& [nome, valor] : itens)
        partes.append(codificar(nome) + QLatin1Char('=') + codificar(valor));
    QString consulta = partes.join(QLatin1Char('&'));
    // "+" passes codificar unescaped because it is in the allowed set; it is escaped here, so a
    // server decoding the query as a form does not read it as a space.
    consulta.replace(QLatin1String("+"), QLatin1String("%2B"));
    QUrl url = enderecoDaRota(portal, rota);
    // The query is already fully encoded, so StrictMode takes it as is.
    url.setQuery(consulta, QUrl::StrictMode);
    return url;
}

QString Autorizacao::codigo(const QUrl& retorno) const {
    const QUrlQuery consulta(retorno);
    const auto valor = [&consulta](const QString& nome) -> std::optional<QString> {
        if (!consulta.hasQueryItem(nome))
            return std::nullopt;
        // hasQueryItem tells an absent item from one present but empty, and the empty code is
        // rejected below.
        return consulta.queryItemValue(nome, QUrl::FullyDecoded);
    };
    const auto estadoRecebido = valor(QStringLiteral("state"));
    // The state is checked first, so an error reply carrying a wrong or missing state is invalid,
    // not a cancellation.
    if (!estadoRecebido || *estadoRecebido != estado)
        throw FalhaDeConta::retornoInvalido();
    // Only "acesso_negado" counts as cancellation. Any other error value falls through to the code
    // check and, without a code, becomes retornoInvalido.
    if (valor(QStringLiteral("error")) == QStringLiteral("acesso_negado"))
        throw FalhaDeConta::cancelada();
    const auto codigo = valor(QStringLiteral("code"));
    if (!codigo || codigo->isEmpty())
        throw FalhaDeConta::retornoInvalido();
    return *codigo;
}

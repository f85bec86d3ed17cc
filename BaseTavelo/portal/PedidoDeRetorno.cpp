/*
 * Turns the raw bytes read on one loopback connection into a decision: keep reading, close without
 * a reply, or send a complete HTTP response. analisar waits for the first CR and reads only the
 * request line. A GET of /retorno whose state matches the expected value gets the 200 page from
 * PaginaDeRetorno plus the URL to hand on. Other /retorno requests get a 400, anything else a 404.
 */
#include "portal/PedidoDeRetorno.h"

#include "portal/PaginaDeRetorno.h"

#include <QUrlQuery>

namespace PedidoDeRetorno {

QByteArray resposta(const QByteArray& status, const QByteArray& corpo) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(corpo.size())
        + "\r\nCache-Control: no-store\r\nContent-Security-Policy: default-src 'none'; style-src 'unsafe-inline'"
          "\r\nConnection: close\r\n\r\n"
        + corpo;
}

Decisao analisar(const QByteArray& recebidos, const QString& estado, bool acabou) {
    Decisao d;
    // Without a CR the request line is incomplete: keep reading, unless the peer is done or more
    // than limite bytes came without one.
    if (!recebidos.contains('\r')) {
        if (acabou || recebidos.size() > limite)
            d.tipo = Decisao::Tipo::fecharCalado;
        return d;
    }
    d.tipo = Decisao::Tipo::responder;
    // Sequências inválidas viram o caractere de substituição.
    const QString texto = QString::fromUtf8(recebidos);
    const qsizetype fim = texto.indexOf(QStringLiteral("\r\n"));
    const QString linha = fim < 0 ? texto : texto.left(fim);
    const QStringList pecas = linha.split(QLatin1Char(' '), Qt::SkipEmptyParts);

    std::optional<QUrl> endereco;
    if (pecas.size() == 3 && pecas[0] == QLatin1String("GET")) {
        // The target is put after a fixed loopback origin so QUrl splits path and query; e.g.
        // "/retorno/?state=x" gives path "/retorno/", which the chop below matches.
        const QUrl url(QStringLiteral("http://127.0.0.1") + pecas[1]);
        if (url.isValid())
            endereco = url;
    }
    if (endereco) {
        QString caminho = endereco->path();
        if (caminho.endsWith(QLatin1Char('/')))
            caminho.chop(1);
        if (caminho == QLatin1String("/retorno")) {
            const QUrlQuery consulta(*endereco);
            const bool temEstado = consulta.hasQueryItem(QStringLiteral("state"));
            // An empty expected state never matches, so no request is accepted before a state
            // exists.
            if (temEstado && consulta.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) == estado
                && !estado.isEmpty()) {
                d.resposta = resposta("200 OK", PaginaDeRetorno(*endereco).html().toUtf8());
                d.retorno = endereco;
                return d;
            }
            d.resposta = resposta("400 Bad Request", {});
            return d;
        }
    }
    d.resposta = resposta("404 Not Found", {});
    return d;
}

} // namespace PedidoDeRetorno

#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

// O que a escuta faz com os bytes que chegaram numa conexão. Tudo aqui é
// entrada de fora: qualquer sequência de bytes dá uma decisão.
namespace PedidoDeRetorno {

// Maior pedido sem CR aceito antes de fechar a conexão calado.
constexpr qsizetype limite = 8192;

struct Decisao {
    enum class Tipo { lerMais, fecharCalado, responder };
    Tipo tipo = Tipo::lerMais;
    QByteArray resposta;           // em responder: a resposta inteira
    std::optional<QUrl> retorno;   // em responder: o retorno válido a entregar
};

// `acabou`: o outro lado terminou de mandar ou a leitura falhou.
Decisao analisar(const QByteArray& recebidos, const QString& estado, bool acabou);

// "HTTP/1.1 <status>" com os cabeçalhos fixos e o corpo.
QByteArray resposta(const QByteArray& status, const QByteArray& corpo);

} // namespace PedidoDeRetorno

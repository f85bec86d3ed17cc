#pragma once

#include <QByteArray>
#include <QUuid>

// Os bytes de contexto (dados associados) do bloco n do áudio de uma gravação:
// o texto do id em maiúsculas, ":" e n em decimal. É o único lugar que os monta:
// a escrita do áudio, a abertura e Guarda::contextoDoBloco usam este. O texto
// do id é feito uma vez; cada bloco só acrescenta o número.
class ContextoDoBloco {
public:
    explicit ContextoDoBloco(const QUuid& id);
    QByteArray operator()(quint64 indice) const;

private:
    QByteArray prefixo_;  // "ID:"
};

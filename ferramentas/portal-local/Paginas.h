#pragma once

// Páginas HTML do Portal substituto: a autorização (com "Autorizar" e "Negar"), as
// gravações recebidas, a página de uma gravação e a de erro. Todo valor vindo de fora
// é escapado.

#include <QList>
#include <QMap>
#include <QString>

#include "Estado.h"

namespace paginas {

QString escapar(const QString& t);

// Os parâmetros da autorização voltam no formulário como campos escondidos.
QString autorizacao(const QString& base, const QList<std::pair<QString, QString>>& parametros,
                    const QString& dispositivo, const QString& usuario, const QString& nome);
QString erro(const QString& titulo, const QString& mensagem);
QString gravacoes(const QString& base, const QList<GravacaoRecebida>& lista);
QString gravacao(const QString& base, const GravacaoRecebida& g);

}  // namespace paginas

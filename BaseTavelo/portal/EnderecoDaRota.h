#pragma once

#include <QString>
#include <QUrl>

// O endereço de uma rota do Portal: o caminho da rota acrescentado ao caminho
// do endereço do Portal com exatamente uma "/" entre eles (um Portal servido
// num caminho o mantém). Consulta e fragmento do endereço base são descartados.
inline QUrl enderecoDaRota(const QUrl& portal, const QString& rota) {
    QUrl url = portal;
    QString caminho = portal.path(QUrl::FullyEncoded);
    while (caminho.endsWith(QLatin1Char('/')))
        caminho.chop(1);
    QString resto = rota;
    while (resto.startsWith(QLatin1Char('/')))
        resto.remove(0, 1);
    url.setPath(caminho + QLatin1Char('/') + resto, QUrl::TolerantMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

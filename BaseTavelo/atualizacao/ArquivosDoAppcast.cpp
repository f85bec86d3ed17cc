/*
 * Accepts an update only when the main archive and every delta URL point to the Portal's own https
 * host and port, rejecting at the first URL that fails.
 */
#include "atualizacao/ArquivosDoAppcast.h"

namespace ArquivosDoAppcast {

namespace {

bool aceito(const QUrl& url, const QUrl& portal) {
    if (url.scheme().toLower() != QLatin1String("https"))
        return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return false;
    const QString hostDoPortal = portal.host().toLower();
    if (hostDoPortal.isEmpty() || url.host().toLower() != hostDoPortal)
        return false;
    // Example: a Portal given as http with no port gives 80, so an https file on the default 443
    // is rejected; an https Portal gives 443, and the two match.
    int portaDoPortal = portal.port();
    if (portaDoPortal == -1)
        portaDoPortal = portal.scheme().toLower() == QLatin1String("http") ? 80 : 443;
    return url.port(443) == portaDoPortal;
}

} // namespace

bool aceitos(const std::optional<QUrl>& arquivo, const QList<QUrl>& diferencas, const QUrl& portal) {
    if (!arquivo || arquivo->isEmpty())
        return false;
    if (!aceito(*arquivo, portal))
        return false;
    for (const QUrl& diferenca : diferencas) {
        if (!aceito(diferenca, portal))
            return false;
    }
    return true;
}

} // namespace ArquivosDoAppcast

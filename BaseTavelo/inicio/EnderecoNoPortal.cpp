/*
 * Checks whether a URL belongs to the Portal's own origin. aceito requires https and compares with
 * the Portal's effective port. mesmaOrigem accepts any scheme that matches the Portal's. Both
 * reject embedded user or password, and both compare hosts lowercased in encoded form.
 */
#include "inicio/EnderecoNoPortal.h"

namespace EnderecoNoPortal {

int porta(const QUrl& portal) {
    if (portal.port() != -1)
        return portal.port();
    return portal.scheme().toLower() == QLatin1String("http") ? 80 : 443;
}

bool aceito(const QUrl& url, const QUrl& portal) {
    if (url.scheme().isEmpty() || url.scheme().toLower() != QLatin1String("https"))
        return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return false;
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    const QString hostDoPortal = portal.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty() || hostDoPortal.isEmpty() || host != hostDoPortal)
        return false;
    return url.port(443) == porta(portal);
}

bool mesmaOrigem(const QUrl& url, const QUrl& portal) {
    const QString esquema = url.scheme().toLower();
    if (esquema.isEmpty() || esquema != portal.scheme().toLower())
        return false;
    if (!url.userName().isEmpty() || !url.password().isEmpty())
        return false;
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty() || host != portal.host(QUrl::FullyEncoded).toLower())
        return false;
    return porta(url) == porta(portal);
}

} // namespace EnderecoNoPortal

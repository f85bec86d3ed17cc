#include "inicio/EnderecoDoPortal.h"

namespace EnderecoDoPortal {

Resultado validar(const std::optional<QString>& texto) {
    if (!texto || texto->isEmpty())
        return FalhaDeEndereco(QStringLiteral("Esta montagem não traz o endereço do Portal."));

    const FalhaDeEndereco naoHttps(QStringLiteral("O endereço do Portal desta montagem não é https: ") + *texto);
    const QUrl url(*texto, QUrl::StrictMode);
    // O QUrl põe o esquema em minúsculas; a comparação é com o texto como foi escrito.
    const qsizetype doisPontos = texto->indexOf(u':');
    if (!url.isValid() || doisPontos < 0 || texto->left(doisPontos) != QLatin1String("https")
        || url.host().isEmpty())
        return naoHttps;
    return url;
}

} // namespace EnderecoDoPortal

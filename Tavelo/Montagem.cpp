/*
 * Reads the Portal address from the build information JSON and validates it; endereco() computes
 * it once, through a function-local static, and returns that same result afterwards.
 */
#include "Montagem.h"

#include "inicio/Informacoes.h"

namespace Montagem {

EnderecoDoPortal::Resultado enderecoDe(const QJsonObject& informacoes) {
    const QJsonValue valor = informacoes.value(QStringLiteral("EnderecoDoPortal"));
    return EnderecoDoPortal::validar(valor.isString() ? std::optional<QString>(valor.toString()) : std::nullopt);
}

const EnderecoDoPortal::Resultado& endereco() {
    static const EnderecoDoPortal::Resultado resultado = enderecoDe(Informacoes::daMontagem());
    return resultado;
}

} // namespace Montagem

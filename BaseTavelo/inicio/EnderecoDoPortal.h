#pragma once

#include "Falha.h"

#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

// Endereço do Portal que a montagem traz, quando não serve.
class FalhaDeEndereco : public Falha {
public:
    explicit FalhaDeEndereco(QString mensagem) : Falha(std::move(mensagem)) {}
    const QString& mensagem() const noexcept { return descricao(); }
};

namespace EnderecoDoPortal {

using Resultado = std::variant<QUrl, FalhaDeEndereco>;

// Aceita só um endereço https (esquema escrito exatamente assim) com host;
// devolve o endereço como foi escrito, com caminho e barra final.
Resultado validar(const std::optional<QString>& texto);

} // namespace EnderecoDoPortal

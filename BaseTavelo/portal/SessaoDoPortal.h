#pragma once

#include <QString>
#include <optional>

// Configuração que o Portal manda junto com a sessão; as duas chaves são opcionais.
struct ConfiguracaoDoTavelo {
    std::optional<QString> versaoMinima;
    std::optional<qint64> prazoDeGuardaDias;

    friend bool operator==(const ConfiguracaoDoTavelo&, const ConfiguracaoDoTavelo&) = default;
};

// Corpo de uma resposta de token bem-sucedida.
struct SessaoDoPortal {
    QString acesso;
    qint64 prazo = 0;  // segundos de validade do acesso, contados do recebimento
    QString renovacao;
    QString nome;
    std::optional<ConfiguracaoDoTavelo> tavelo;

    friend bool operator==(const SessaoDoPortal&, const SessaoDoPortal&) = default;
};

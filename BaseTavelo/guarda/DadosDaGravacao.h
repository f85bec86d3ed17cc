#pragma once

#include "guarda/EnvioDaGravacao.h"
#include "portal/ProjetoDoApp.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

// O registro de uma gravação, guardado selado em ID.dados como um objeto JSON.
struct DadosDaGravacao {
    QUuid id;
    QString origem = QStringLiteral("mac");
    QDateTime inicio;
    std::optional<QDateTime> fim;
    std::optional<EnvioDaGravacao> envio;
    std::optional<QString> app;
    std::optional<ProjetoDoApp> projeto;
    std::optional<QUrl> portal;
    // Se o eco dos alto-falantes foi tirado do canal do microfone ("ecoRemovido"): no registro
    // do começo, se a remoção está ligada; no final, se ela rodou em algum trecho (no
    // Automático, com fone de ouvido, não roda). Ausente nos registros de antes dessa opção,
    // que gravavam o microfone cru.
    std::optional<bool> ecoRemovido;

    friend bool operator==(const DadosDaGravacao&, const DadosDaGravacao&) = default;

    // JSON compacto: datas em UTC com segundos inteiros, ausentes omitidos.
    QByteArray json() const;
    // Ausente se não for um objeto, se faltar um membro obrigatório ou se um valor
    // estiver malformado; membros desconhecidos são ignorados.
    static std::optional<DadosDaGravacao> deJson(const QByteArray& json);
};

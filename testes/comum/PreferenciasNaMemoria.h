/*
 * Keeps preferences in a public QHash instead of persistent storage, so a test can seed values or
 * read them back directly.
 */
#pragma once

#include "inicio/Preferencias.h"

#include <QHash>

// Preferências só na memória, para testes.
class PreferenciasNaMemoria : public Preferencias {
public:
    std::optional<ValorDaPreferencia> valor(const QString& chave) const override {
        const auto i = valores.constFind(chave);
        if (i == valores.constEnd())
            return std::nullopt;
        return *i;
    }
    // QHash::insert replaces any value already stored under the key.
    void definir(const QString& chave, const ValorDaPreferencia& v) override { valores.insert(chave, v); }
    void remover(const QString& chave) override { valores.remove(chave); }

    QHash<QString, ValorDaPreferencia> valores;
};

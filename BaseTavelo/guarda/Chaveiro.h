#pragma once

#include "guarda/ArmazemDoChaveiro.h"

#include <QByteArray>
#include <QString>

// A chave mestra das gravações no chaveiro.
class Chaveiro {
public:
    static inline const QString servicoPadrao = QStringLiteral("taveloapp");
    static inline const QString contaDaChave = QStringLiteral("chave-das-gravacoes");
    static constexpr int tamanhoDaChave = 32;

    // A chave mestra (os bytes do item). Ausente: com podeCriar, cria 32 bytes
    // aleatórios, grava e devolve (se a gravação falha, a chave nova não é
    // usada); sem podeCriar, FalhaDoChaveiro(naoEncontrado). Erros do
    // armazém passam adiante.
    static QByteArray chave(const QString& servico, bool podeCriar, const LugarDoChaveiro& lugar,
                            ArmazemDoChaveiro& armazem);

    static void apagar(const QString& servico, const QString& conta, const LugarDoChaveiro& lugar,
                       ArmazemDoChaveiro& armazem) noexcept {
        armazem.apagar(servico, conta, lugar);
    }
};

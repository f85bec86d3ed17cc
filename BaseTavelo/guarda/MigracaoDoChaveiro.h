#pragma once

#include "guarda/ArmazemDoChaveiro.h"
#include "inicio/Preferencias.h"

#include <QString>
#include <QStringList>

// Mudança única dos dois itens do chaveiro (chave mestra e sessão do Portal)
// do lugar de arquivo para o de proteção de dados. Nunca apaga a única cópia
// da chave mestra.
class MigracaoDoChaveiro {
public:
    // Preferência booleana posta quando uma partida termina a migração limpa.
    static inline const QString chaveDaMarca = QStringLiteral("migracaoDoChaveiro");
    static inline const QString contaDaSessao = QStringLiteral("sessao-do-portal");
    // Preferências da conta removidas quando a sessão antiga só existia no arquivo.
    static inline const QStringList preferenciasDaConta = {
        QStringLiteral("nomeDaConta"), QStringLiteral("portalDaSessao"), QStringLiteral("usuarioDaConta")};

    // Textos do registro (categoria "taveloapp.chaveiro").
    static inline const QString textoOutraChave = QStringLiteral(
        "O chaveiro de proteção de dados já tem outra chave das gravações. "
        "Ela prevalece e a do chaveiro de arquivo fica onde está.");
    static inline const QString textoChaveNaoVoltou =
        QStringLiteral("A chave das gravações não voltou para o chaveiro de arquivo.");
    static inline const QString textoChaveNaoCopiada = QStringLiteral(
        "Não foi possível copiar a chave das gravações para o chaveiro de proteção de dados. "
        "Esta partida continua no chaveiro de arquivo.");
    static inline const QString textoNaoMarcada =
        QStringLiteral("A migração não ficou marcada. A partida segue no chaveiro de proteção de dados.");
    static inline const QString textoRegravado = QStringLiteral(
        "A exclusão no chaveiro de arquivo atingiu o item de proteção de dados. "
        "O valor foi regravado no destino e a migração não ficou marcada.");

    // Resultado de um passo.
    enum class Resultado {
        concluido,     // nada mais a fazer
        regravado,     // a exclusão da cópia velha levou a nova, e o valor foi gravado de novo no destino
        interrompido,  // o passo não terminou
    };

    // Faz a migração quando preciso e devolve o lugar que o programa usa no resto da partida.
    static LugarDoChaveiro preparar(const LugarDoChaveiro& destino, const QString& servico,
                                    ArmazemDoChaveiro& armazem, Preferencias& preferencias);
};

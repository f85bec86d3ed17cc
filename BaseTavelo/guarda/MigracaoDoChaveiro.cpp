/*
 * Moves keychain entries from the file place to a data-protection place, once per installation,
 * guarded by a boolean preference. The master key is copied, checked by reading it back, and only
 * then removed from the file. The Portal session is not copied: a session that exists only in the
 * file is deleted along with its account preferences. Each step reports concluded, rewritten or
 * interrupted. preparar falls back to the file place when the key step does not succeed, and sets
 * the mark only when both steps concluded without a rewrite.
 */
#include "guarda/MigracaoDoChaveiro.h"

#include "guarda/Chaveiro.h"
#include "guarda/FalhaDoChaveiro.h"

#include <QLoggingCategory>

// Nível padrão → info; erro → warning; falha grave → critical.
Q_LOGGING_CATEGORY(registroDoChaveiro, "taveloapp.chaveiro", QtInfoMsg)

namespace {

using Resultado = MigracaoDoChaveiro::Resultado;

// Leitura em que um erro conta como valor diferente.
std::optional<QByteArray> lerOuNada(ArmazemDoChaveiro& armazem, const QString& servico, const QString& conta,
                                    const LugarDoChaveiro& lugar) {
    try {
        // Turns any FalhaDoChaveiro into nullopt, so a failed read compares unequal to a value
        // that is present.
        return armazem.ler(servico, conta, lugar);
    } catch (const FalhaDoChaveiro&) {
        return std::nullopt;
    }
}

// Grava de novo no destino e relê; se o valor volta igual, o passo foi regravado.
bool regravar(ArmazemDoChaveiro& armazem, const QByteArray& valor, const QString& servico, const QString& conta,
              const LugarDoChaveiro& destino) {
    try {
        armazem.gravar(valor, servico, conta, destino);
        // Counts as rewritten only if the read-back returns the same bytes; a thrown failure
        // counts as not rewritten.
        return armazem.ler(servico, conta, destino) == valor;
    } catch (const FalhaDoChaveiro&) {
        return false;
    }
}

void devolverAoArquivo(ArmazemDoChaveiro& armazem, const QByteArray& chave, const QString& servico) {
    try {
        // Puts the key back in the file place after a failed move. If that also fails, the failure
        // is only logged as critical.
        armazem.gravar(chave, servico, Chaveiro::contaDaChave, LugarDoChaveiro::arquivo());
    } catch (const FalhaDoChaveiro&) {
        qCCritical(registroDoChaveiro).noquote() << MigracaoDoChaveiro::textoChaveNaoVoltou;
    }
}

// Passo da chave mestra. Lança FalhaDoChaveiro quando falha.
Resultado migrarChave(const LugarDoChaveiro& destino, const QString& servico, ArmazemDoChaveiro& armazem) {
    const QString& conta = Chaveiro::contaDaChave;
    const LugarDoChaveiro arquivo = LugarDoChaveiro::arquivo();

    // As duas leituras vêm antes de qualquer decisão: um erro em qualquer uma falha o passo.
    const std::optional<QByteArray> o = armazem.ler(servico, conta, arquivo);
    const std::optional<QByteArray> d = armazem.ler(servico, conta, destino);
    // No key in the file means there is nothing to move.
    if (!o)
        return Resultado::concluido;
    // The destination already holds a different key, so that key is kept and the file copy is left
    // untouched.
    if (d && *d != *o) {
        qCInfo(registroDoChaveiro).noquote() << MigracaoDoChaveiro::textoOutraChave;
        return Resultado::concluido;
    }
    if (!d) {
        armazem.gravar(*o, servico, conta, destino);
        // Checks the copy by reading it back. On a mismatch, the partial copy is removed from the
        // destination and the step is interrupted, with the file copy still in place.
        if (armazem.ler(servico, conta, destino) != o) {
            armazem.apagar(servico, conta, destino);
            return Resultado::interrompido;
        }
    }

    // O destino tem os mesmos bytes: só agora a cópia do arquivo sai.
    armazem.apagar(servico, conta, arquivo);
    // Checks the destination again after the file copy is gone. On a mismatch, one rewrite is
    // tried, and if that also fails the key goes back to the file.
    if (lerOuNada(armazem, servico, conta, destino) == o)
        return Resultado::concluido;
    if (regravar(armazem, *o, servico, conta, destino))
        return Resultado::regravado;
    devolverAoArquivo(armazem, *o, servico);
    return Resultado::interrompido;
}

// Passo da sessão do Portal: a do arquivo não é copiada. Lança FalhaDoChaveiro quando falha.
Resultado apagarSessaoDeArquivo(const LugarDoChaveiro& destino, const QString& servico,
                                ArmazemDoChaveiro& armazem, Preferencias& preferencias) {
    const QString& conta = MigracaoDoChaveiro::contaDaSessao;
    const LugarDoChaveiro arquivo = LugarDoChaveiro::arquivo();

    // Either read can throw, which fails the step before anything is deleted.
    const std::optional<QByteArray> d = armazem.ler(servico, conta, destino);
    const std::optional<QByteArray> a = armazem.ler(servico, conta, arquivo);
    // The session is in both places: only the file copy is removed, and the destination copy is
    // then checked as in the key step.
    if (d && a) {
        armazem.apagar(servico, conta, arquivo);
        if (lerOuNada(armazem, servico, conta, destino) == d)
            return Resultado::concluido;
        return regravar(armazem, *d, servico, conta, destino) ? Resultado::regravado : Resultado::interrompido;
    }
    // The session exists only in the file: it is removed along with each listed account
    // preference, and the step still counts as concluded.
    if (!d && a) {
        // A pessoa entra de novo.
        armazem.apagar(servico, conta, arquivo);
        for (const QString& chave : MigracaoDoChaveiro::preferenciasDaConta)
            preferencias.remover(chave);
    }
    return Resultado::concluido;
}

}  // namespace

LugarDoChaveiro MigracaoDoChaveiro::preparar(const LugarDoChaveiro& destino, const QString& servico,
                                             ArmazemDoChaveiro& armazem, Preferencias& preferencias) {
    if (destino.ehArquivo())
        return destino;
    // Only a stored true mark skips the migration.
    if (preferencias.booleano(chaveDaMarca) == true)
        return destino;

    std::optional<Resultado> chave;
    try {
        chave = migrarChave(destino, servico, armazem);
    } catch (const FalhaDoChaveiro&) {
    }
    // A thrown failure leaves chave empty, which counts like interrompido: the process stays on
    // the file place and the mark is not set.
    if (chave != Resultado::concluido && chave != Resultado::regravado) {
        qCWarning(registroDoChaveiro).noquote() << textoChaveNaoCopiada;
        return LugarDoChaveiro::arquivo();
    }

    std::optional<Resultado> sessao;
    try {
        sessao = apagarSessaoDeArquivo(destino, servico, armazem, preferencias);
    } catch (const FalhaDoChaveiro&) {
    }

    // The destination is returned even when the session step fails. The mark stays unset in that
    // case, so a later call runs the migration again.
    if (sessao != Resultado::concluido && sessao != Resultado::regravado)
        qCWarning(registroDoChaveiro).noquote() << textoNaoMarcada;
    else if (sessao == Resultado::regravado || chave == Resultado::regravado)
        qCWarning(registroDoChaveiro).noquote() << textoRegravado;
    else
        preferencias.definirBooleano(chaveDaMarca, true);
    return destino;
}

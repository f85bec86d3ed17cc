/*
 * Defines the error type for the Portal client, the browser sign-in and the account. Each error
 * carries a Caso and a sentence for the user, stored as the Falha description. Every case except
 * portal gets a fixed sentence from textoDe through the one-argument constructor, while portal
 * takes the caller's message through the two-argument one. Both constructors are private, so
 * errors come only from the named static factories, and callers such as Conta::comAcesso branch on
 * caso().
 */
#pragma once

#include "Falha.h"

#include <QString>

// Erro do cliente do Portal, da entrada pelo navegador e da conta.
class FalhaDeConta : public Falha {
public:
    // chaveiro: o chaveiro do sistema não respondeu (trancado, sem serviço) ao ler a sessão.
    enum class Caso { portal, cancelada, retornoInvalido, sessaoInvalida, semConexao, semRetorno, chaveiro };

    static FalhaDeConta portal(QString mensagem) { return FalhaDeConta(Caso::portal, std::move(mensagem)); }
    static FalhaDeConta cancelada() { return FalhaDeConta(Caso::cancelada); }
    static FalhaDeConta retornoInvalido() { return FalhaDeConta(Caso::retornoInvalido); }
    static FalhaDeConta sessaoInvalida() { return FalhaDeConta(Caso::sessaoInvalida); }
    static FalhaDeConta semConexao() { return FalhaDeConta(Caso::semConexao); }
    static FalhaDeConta semRetorno() { return FalhaDeConta(Caso::semRetorno); }
    static FalhaDeConta chaveiro() { return FalhaDeConta(Caso::chaveiro); }

    Caso caso() const noexcept { return caso_; }
    // Frase mostrada à pessoa.
    const QString& texto() const noexcept { return descricao(); }

    // Both the case and the text must match, so two portal errors with different messages are
    // unequal, while two errors from the same non-portal factory compare equal.
    friend bool operator==(const FalhaDeConta& a, const FalhaDeConta& b) {
        return a.caso_ == b.caso_ && a.texto() == b.texto();
    }

private:
    FalhaDeConta(Caso caso, QString mensagem) : Falha(std::move(mensagem)), caso_(caso) {}
    explicit FalhaDeConta(Caso caso) : Falha(textoDe(caso)), caso_(caso) {}

    // Maps each fixed case to its sentence; portal has no fixed sentence and falls through to an
    // empty string, which the factories never reach because portal() passes its own message.
    static QString textoDe(Caso caso) {
        switch (caso) {
        case Caso::cancelada: return QStringLiteral("A autorização foi cancelada no Portal.");
        case Caso::retornoInvalido: return QStringLiteral("O retorno do Portal não confere. Entre de novo.");
        case Caso::sessaoInvalida: return QStringLiteral("A sessão terminou. Entre de novo.");
        case Caso::semConexao: return QStringLiteral("Não foi possível falar com o Portal.");
        case Caso::semRetorno: return QStringLiteral("A entrada não foi concluída. Tente de novo.");
        case Caso::chaveiro: return QStringLiteral("Não foi possível ler o chaveiro do sistema. Tente de novo.");
        case Caso::portal: break;
        }
        return {};
    }

    Caso caso_;
};

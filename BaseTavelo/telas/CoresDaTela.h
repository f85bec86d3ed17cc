/*
 * Exposes the color tokens to QML as the singleton Cor, with one read-only property per token
 * generated from the TAVELO_CORES table. Each getter resolves its token from Cor for the current
 * dark flag on every read, so no color is cached here. All properties share the one mudou signal,
 * so a change of appearance re-evaluates every color binding at once. porNome does the same lookup
 * by the table's string name, for code that picks a token at run time.
 */
#pragma once

#include "telas/Cor.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>

// Os tokens de cor para o QML (`Cor.acento`, `Cor.erroFundo`, …), já
// resolvidos na aparência atual; todos avisam juntos quando ela muda.
class CoresDaTela : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Cor)
    QML_SINGLETON
    Q_PROPERTY(bool escura READ escura NOTIFY mudou)
    Q_PROPERTY(QColor acento READ acento NOTIFY mudou)
    Q_PROPERTY(QColor acentoFundo READ acentoFundo NOTIFY mudou)
    Q_PROPERTY(QColor atencao READ atencao NOTIFY mudou)
    Q_PROPERTY(QColor atencaoFundo READ atencaoFundo NOTIFY mudou)
    Q_PROPERTY(QColor borda READ borda NOTIFY mudou)
    Q_PROPERTY(QColor bordaCampo READ bordaCampo NOTIFY mudou)
    Q_PROPERTY(QColor bordaForte READ bordaForte NOTIFY mudou)
    Q_PROPERTY(QColor controle READ controle NOTIFY mudou)
    Q_PROPERTY(QColor divisor READ divisor NOTIFY mudou)
    Q_PROPERTY(QColor erro READ erro NOTIFY mudou)
    Q_PROPERTY(QColor erroFundo READ erroFundo NOTIFY mudou)
    Q_PROPERTY(QColor erroSuave READ erroSuave NOTIFY mudou)
    Q_PROPERTY(QColor erroVivo READ erroVivo NOTIFY mudou)
    Q_PROPERTY(QColor folha READ folha NOTIFY mudou)
    Q_PROPERTY(QColor fundo READ fundo NOTIFY mudou)
    Q_PROPERTY(QColor hover READ hover NOTIFY mudou)
    Q_PROPERTY(QColor linha READ linha NOTIFY mudou)
    Q_PROPERTY(QColor linhaFuncional READ linhaFuncional NOTIFY mudou)
    Q_PROPERTY(QColor marca READ marca NOTIFY mudou)
    Q_PROPERTY(QColor modelo1 READ modelo1 NOTIFY mudou)
    Q_PROPERTY(QColor modelo2 READ modelo2 NOTIFY mudou)
    Q_PROPERTY(QColor modelo3 READ modelo3 NOTIFY mudou)
    Q_PROPERTY(QColor modelo4 READ modelo4 NOTIFY mudou)
    Q_PROPERTY(QColor modelo5 READ modelo5 NOTIFY mudou)
    Q_PROPERTY(QColor neutro READ neutro NOTIFY mudou)
    Q_PROPERTY(QColor serie1 READ serie1 NOTIFY mudou)
    Q_PROPERTY(QColor serie2 READ serie2 NOTIFY mudou)
    Q_PROPERTY(QColor serie3 READ serie3 NOTIFY mudou)
    Q_PROPERTY(QColor serie4 READ serie4 NOTIFY mudou)
    Q_PROPERTY(QColor serie5 READ serie5 NOTIFY mudou)
    Q_PROPERTY(QColor serie6 READ serie6 NOTIFY mudou)
    Q_PROPERTY(QColor serie7 READ serie7 NOTIFY mudou)
    Q_PROPERTY(QColor serie8 READ serie8 NOTIFY mudou)
    Q_PROPERTY(QColor suave READ suave NOTIFY mudou)
    Q_PROPERTY(QColor sucesso READ sucesso NOTIFY mudou)
    Q_PROPERTY(QColor sucessoFundo READ sucessoFundo NOTIFY mudou)
    Q_PROPERTY(QColor sucessoVivo READ sucessoVivo NOTIFY mudou)
    Q_PROPERTY(QColor superficie READ superficie NOTIFY mudou)
    Q_PROPERTY(QColor terciario READ terciario NOTIFY mudou)
    Q_PROPERTY(QColor texto READ texto NOTIFY mudou)
public:
    // The constructor ties mudou to the shared Aparencia dark-mode signal; without that connection
    // QML would keep showing colors from the old appearance.
    explicit CoresDaTela(QObject* pai = nullptr);

    // Read straight from Aparencia on each call, with no copy kept in this object.
    bool escura() const;
    // A cor de um token pelo nome da tabela ("erro-fundo"); preta para um nome desconhecido.
    Q_INVOKABLE QColor porNome(const QString& nome) const;

// Expands once per TAVELO_CORES entry into a getter named after the constant, which calls resolver
// on the matching Cor constant with the current escura(); the entry's name and its two color
// arguments are not used here.
#define TAVELO_COR_LER(constante, nome, claro, escuro) \
    QColor constante() const { return Cor::constante.resolver(escura()); }
    TAVELO_CORES(TAVELO_COR_LER)
#undef TAVELO_COR_LER

signals:
    // The single notifier for every property above, escura included.
    void mudou();
};

#pragma once

#include "atualizacao/RegistroDeInicio.h"

#include <QObject>
#include <QString>

class Preferencias;

// A preferência "Abrir ao iniciar o computador": liga o registro sozinha uma vez por conta de
// usuário (na primeira partida), alterna pelo botão das preferências e renova o registro
// quando o instalador abre o app. A situação guardada é sempre a que o sistema relata
// depois de cada operação; os erros do registro são engolidos. Só na thread principal.
class AberturaComOMac : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ligada READ ligada NOTIFY situacaoMudou)
    Q_PROPERTY(bool aguardandoAprovacao READ aguardandoAprovacao NOTIFY situacaoMudou)

public:
    // Preferência booleana: a ligação automática da primeira partida já foi feita.
    static inline const QString chaveConfigurada = QStringLiteral("aberturaComOMacConfigurada");

    // registro e preferencias vivem mais que este objeto.
    AberturaComOMac(RegistroDeInicio& registro, Preferencias& preferencias, QObject* pai = nullptr);

    SituacaoDeInicio situacao() const { return situacao_; }
    // Para a chave: registrado, mesmo esperando aprovação.
    bool ligada() const { return situacao_ != SituacaoDeInicio::desligada; }
    bool aguardandoAprovacao() const { return situacao_ == SituacaoDeInicio::aguardandoAprovacao; }

    Q_INVOKABLE void alternar();
    // Registra de novo um registro ativo (para apontar para a cópia recém-instalada).
    void renovar();

signals:
    void situacaoMudou();

private:
    void ler();

    RegistroDeInicio& registro_;
    Preferencias& preferencias_;
    SituacaoDeInicio situacao_ = SituacaoDeInicio::desligada;
};

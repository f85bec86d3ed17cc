#pragma once

#include "inicio/Preferencias.h"

#include <QList>
#include <QObject>
#include <QString>

#include <array>

// Quais dos cinco tipos de aviso a pessoa quer ver, guardados nas preferências
// ("aviso." + tipo, booleano; true = mostrar). Uma regra não se desliga:
// enquanto a gravação automática estiver ligada, o aviso de gravação iniciada
// sempre aparece. Thread principal.
class Notificacoes : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString motivoDoObrigatorio READ motivoDoObrigatorio CONSTANT)

public:
    enum class Tipo { reuniaoDetectada, gravacaoIniciada, gravacaoEncerrada, envioConcluido, envioComFalha };
    Q_ENUM(Tipo)

    // Os cinco tipos, nesta ordem.
    static const std::array<Tipo, 5>& todos();
    // "reuniaoDetectada", … (o sufixo da chave).
    static QString valorBruto(Tipo tipo);
    // "aviso." + o valor bruto.
    Q_INVOKABLE static QString chave(Tipo tipo);
    Q_INVOKABLE static QString titulo(Tipo tipo);
    Q_INVOKABLE static QString descricao(Tipo tipo);
    // O de gravação iniciada, com a gravação automática ligada.
    Q_INVOKABLE static bool obrigatorio(Tipo tipo, bool automatico);
    // A explicação ao lado do interruptor travado.
    static QString motivoDoObrigatorio();

    // Lê a escolha guardada de cada tipo: ausente ou não booleano conta como ligado.
    explicit Notificacoes(Preferencias& preferencias, QObject* pai = nullptr);

    // Os tipos ligados pela pessoa, na ordem de todos().
    QList<Tipo> ligados() const;
    // Se o aviso deste tipo deve aparecer, dada a gravação automática.
    Q_INVOKABLE bool ligado(Tipo tipo, bool automatico) const;
    // Troca a escolha da pessoa e a guarda; nada quando o tipo está travado.
    Q_INVOKABLE void alternar(Tipo tipo, bool automatico);

signals:
    void ligadosMudou();

private:
    static int indice(Tipo tipo) { return static_cast<int>(tipo); }

    Preferencias& preferencias_;
    std::array<bool, 5> ligados_{};
};

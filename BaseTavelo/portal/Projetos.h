#pragma once

#include "inicio/Preferencias.h"
#include "portal/ProjetoDoApp.h"
#include "portal/ServicoDeProjetos.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Conta;

// Os projetos que a pessoa pode escolher, o projeto padrão das gravações novas
// (lembrado entre partidas) e um aviso quando algo neles pede atenção. Vive na
// thread principal; as propriedades só avisam quando o valor muda de fato.
class Projetos : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList nomesDasOpcoes READ nomesDasOpcoes NOTIFY opcoesMudaram)
    Q_PROPERTY(QString nomeDoPadrao READ nomeDoPadrao NOTIFY padraoMudou)
    Q_PROPERTY(QString aviso READ textoDoAviso NOTIFY avisoMudou)

public:
    static inline const QString chaveDoPadrao = QStringLiteral("projeto.padrao");
    static inline const QString textoSemProjeto = QStringLiteral("Sem projeto");
    static inline const QString textoFalhaAoBuscar = QStringLiteral("Não foi possível buscar os projetos no Portal.");

    // Restaura o padrão guardado.
    explicit Projetos(Preferencias& preferencias, QObject* pai = nullptr);

    const QList<ProjetoDoApp>& disponiveis() const { return disponiveis_; }
    const std::optional<ProjetoDoApp>& padrao() const { return padrao_; }
    const std::optional<QString>& aviso() const { return aviso_; }
    // Sem projeto, os disponíveis na ordem e o padrão quando ele não está entre eles.
    QList<std::optional<ProjetoDoApp>> opcoes() const;

    static QString nome(const std::optional<ProjetoDoApp>& projeto);

    void escolher(std::optional<ProjetoDoApp> projeto);
    void esquecer();
    // Recarrega a lista pela conta (só conectada).
    QCoro::Task<> carregar(Conta& conta, std::shared_ptr<ServicoDeProjetos> servico);

    QStringList nomesDasOpcoes() const;
    QString nomeDoPadrao() const { return nome(padrao_); }
    QString textoDoAviso() const { return aviso_.value_or(QString()); }

signals:
    void disponiveisMudaram();
    void padraoMudou();
    void avisoMudou();
    void opcoesMudaram();

private:
    // Troca os campos dados e só então avisa.
    void mudar(std::optional<QList<ProjetoDoApp>> disponiveis, std::optional<std::optional<ProjetoDoApp>> padrao,
               std::optional<std::optional<QString>> aviso);

    Preferencias& preferencias_;
    QList<ProjetoDoApp> disponiveis_;
    std::optional<ProjetoDoApp> padrao_;
    std::optional<QString> aviso_;
};

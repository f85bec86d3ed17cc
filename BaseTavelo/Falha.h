#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <utility>

// Base dos erros tipados do app. Toda falha carrega a frase em português
// mostrada à pessoa; as operações que falham lançam uma subclasse dela.
class Falha : public std::exception {
public:
    explicit Falha(QString descricao)
        : descricao_(std::move(descricao)), utf8_(descricao_.toUtf8()) {}

    // Frase mostrada à pessoa (a "descrição localizada" do erro).
    const QString& descricao() const noexcept { return descricao_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString descricao_;
    QByteArray utf8_;
};

// Erro de uma chamada ao sistema (arquivo, pasta, permissões), já em português.
class FalhaDoSistema : public Falha {
public:
    using Falha::Falha;
};

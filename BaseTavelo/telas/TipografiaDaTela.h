#pragma once

#include "telas/Tipografia.h"

#include <QObject>
#include <QQmlEngine>

// Um estilo de texto para o QML: `font.family: estilo.familia`,
// `font.pixelSize: estilo.pixels`, `font.weight: estilo.peso`,
// `font.letterSpacing: estilo.espacamento`.
class EstiloDaTela : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString familia READ familia CONSTANT)
    Q_PROPERTY(double tamanho READ tamanho CONSTANT)
    Q_PROPERTY(int pixels READ pixels CONSTANT)
    Q_PROPERTY(int peso READ peso CONSTANT)
    Q_PROPERTY(double tracking READ tracking CONSTANT)
    Q_PROPERTY(double espacamento READ espacamento CONSTANT)

public:
    EstiloDaTela(const Familia& familia, const Estilo& estilo, QObject* pai);

    QString familia() const { return familia_; }
    double tamanho() const { return estilo_.tamanho; }
    int pixels() const;
    int peso() const { return estilo_.peso; }
    double tracking() const { return estilo_.tracking; }
    double espacamento() const { return estilo_.espacamento(); }

private:
    QString familia_;
    Estilo estilo_;
};

// A escala tipográfica para o QML (`Tipografia.corpo`, `Tipografia.destaque`,
// `Tipografia.titulo`). Criá-la registra as fontes do app, se ainda não foram.
class TipografiaDaTela : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Tipografia)
    QML_SINGLETON
    Q_PROPERTY(QString sans READ sans CONSTANT)
    Q_PROPERTY(QString mono READ mono CONSTANT)
    Q_PROPERTY(EstiloDaTela* corpo READ corpo CONSTANT)
    Q_PROPERTY(EstiloDaTela* destaque READ destaque CONSTANT)
    Q_PROPERTY(EstiloDaTela* titulo READ titulo CONSTANT)

public:
    explicit TipografiaDaTela(QObject* pai = nullptr);

    QString sans() const { return Tipografia::sans.nome; }
    QString mono() const { return Tipografia::mono.nome; }
    EstiloDaTela* corpo() const { return corpo_; }
    EstiloDaTela* destaque() const { return destaque_; }
    EstiloDaTela* titulo() const { return titulo_; }

    // Um estilo da família `sans` com tamanho e peso dados (a assinatura usa 30 × tamanho/32).
    Q_INVOKABLE EstiloDaTela* estilo(double tamanho, int peso);

private:
    EstiloDaTela* corpo_;
    EstiloDaTela* destaque_;
    EstiloDaTela* titulo_;
};

/*
 * Publishes the Raio and Espaco constants to QML as two singletons named Raio and Espaco. Each
 * property is backed by a member field initialized from the C++ constant, because Q_PROPERTY
 * MEMBER reads an object field rather than a static. Being CONSTANT, the values never notify.
 */
#pragma once

#include "telas/Espaco.h"
#include "telas/Raio.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

// Os raios para o QML: `Raio.campo`, `Raio.card`, …
class RaioDaTela : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Raio)
    QML_SINGLETON
    Q_PROPERTY(double campo MEMBER campo_ CONSTANT)
    Q_PROPERTY(double card MEMBER card_ CONSTANT)
    Q_PROPERTY(double folha MEMBER folha_ CONSTANT)
    Q_PROPERTY(double modal MEMBER modal_ CONSTANT)
    Q_PROPERTY(double pilula MEMBER pilula_ CONSTANT)

public:
    using QObject::QObject;

private:
    // Each field mirrors the Raio constant of the same name; nothing writes them after
    // construction.
    double campo_ = Raio::campo;
    double card_ = Raio::card;
    double folha_ = Raio::folha;
    double modal_ = Raio::modal;
    double pilula_ = Raio::pilula;
};

// Os espaçamentos para o QML: `Espaco.e4` … `Espaco.e64`.
class EspacoDaTela : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Espaco)
    QML_SINGLETON
    Q_PROPERTY(double e4 MEMBER e4_ CONSTANT)
    Q_PROPERTY(double e8 MEMBER e8_ CONSTANT)
    Q_PROPERTY(double e12 MEMBER e12_ CONSTANT)
    Q_PROPERTY(double e16 MEMBER e16_ CONSTANT)
    Q_PROPERTY(double e24 MEMBER e24_ CONSTANT)
    Q_PROPERTY(double e32 MEMBER e32_ CONSTANT)
    Q_PROPERTY(double e48 MEMBER e48_ CONSTANT)
    Q_PROPERTY(double e64 MEMBER e64_ CONSTANT)

public:
    using QObject::QObject;

private:
    // Mirrors the Espaco steps e4 through e64 the same way.
    double e4_ = Espaco::e4;
    double e8_ = Espaco::e8;
    double e12_ = Espaco::e12;
    double e16_ = Espaco::e16;
    double e24_ = Espaco::e24;
    double e32_ = Espaco::e32;
    double e48_ = Espaco::e48;
    double e64_ = Espaco::e64;
};

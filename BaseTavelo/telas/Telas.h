#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

// Ajudas das telas para o QML: constantes dos componentes e as iniciais do rodapé.
class Telas : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double larguraDoCartaoDeAviso READ larguraDoCartaoDeAviso CONSTANT)
    Q_PROPERTY(QString nomeDaAssinatura READ nomeDaAssinatura CONSTANT)

public:
    using QObject::QObject;

    double larguraDoCartaoDeAviso() const;
    QString nomeDaAssinatura() const;
    Q_INVOKABLE QString iniciais(const QString& titulo) const;

    // Prepara as telas no processo: registra as fontes e começa a seguir a
    // aparência do desktop. Chamar uma vez, depois do QGuiApplication e antes
    // de carregar o QML (chamadas a mais não fazem nada).
    static void iniciar();
};

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <utility>

// O corpo multipart de um envio, montado byte a byte e inteiro na memória.
class Formulario {
public:
    // Fronteira nova: "tavelo-" e um UUID aleatório em maiúsculas.
    Formulario();
    explicit Formulario(QString fronteira) : fronteira_(std::move(fronteira)) {}

    const QString& fronteira() const { return fronteira_; }
    // O valor de Content-Type.
    QString tipo() const { return QStringLiteral("multipart/form-data; boundary=") + fronteira_; }
    // Os campos de texto na ordem dada e, por fim, o arquivo "gravacao.m4a". Um
    // arquivo só deste chamador (movido) com folga livre nas pontas vira o corpo
    // no próprio buffer, sem cópia; senão o corpo é montado à parte.
    QByteArray corpo(const QList<std::pair<QString, QString>>& campos, QByteArray arquivo) const;

    // "AAAA-MM-DDTHH:MM:SS.sssZ" em UTC.
    static QString instante(const QDateTime& quando);

private:
    QString fronteira_;
};

#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QStringList>

// Os símbolos de sistema que as telas usam, desenhados com o QPainter numa
// grade de 16 × 16 escalada para o menor lado do item: "waveform", "gearshape",
// "mic", "bell", "info.circle", "person.crop.circle", "chevron.up.chevron.down"
// e "checkmark". Um nome desconhecido não desenha nada.
class Simbolo : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString nome READ nome WRITE mudarNome NOTIFY nomeMudou)
    Q_PROPERTY(QColor cor READ cor WRITE mudarCor NOTIFY corMudou)

public:
    explicit Simbolo(QQuickItem* pai = nullptr);

    static const QStringList& conhecidos();

    QString nome() const { return nome_; }
    void mudarNome(const QString& nome);
    QColor cor() const { return cor_; }
    void mudarCor(const QColor& cor);

    void paint(QPainter* pintor) override;

signals:
    void nomeMudou();
    void corMudou();

private:
    QString nome_;
    QColor cor_ = Qt::black;
};

#pragma once

#include <QImage>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QString>

#include <optional>

class QPainter;

// A marca: um anel aberto com três raios, três satélites e um núcleo, numa
// grade de 32 × 32 escalada por tamanho/32.
struct Orbita {
    enum class Estilo {
        preenchida, // ladrilho #14181E com o símbolo vazado (ícone da bandeja)
        marca,      // só o símbolo, em `marca` e `acento`, seguindo a aparência
        icone,      // ladrilho #14181E com o símbolo reduzido em cores fixas
    };

    static std::optional<Estilo> estiloDoNome(const QString& nome);

    // Desenha a marca no quadrado (0, 0, tamanho, tamanho) do pintor.
    static void desenhar(QPainter& pintor, Estilo estilo, double tamanho, bool escura);
    // A marca numa imagem transparente de tamanho × escala pixels.
    static QImage imagem(Estilo estilo, double tamanho, double escala, bool escura);
    // O símbolo inteiro numa forma só, preenchida, na grade de 32 (anel e raios já
    // contornados): o desenho dos ícones monocromáticos (simbólicos).
    static QPainterPath contorno();
};

// A marca no QML, desenhada com o QPainter (Orbita.qml a esconde da acessibilidade).
class DesenhoDaOrbita : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString estilo READ estilo WRITE mudarEstilo NOTIFY estiloMudou)
    Q_PROPERTY(double tamanho READ tamanho WRITE mudarTamanho NOTIFY tamanhoMudou)

public:
    explicit DesenhoDaOrbita(QQuickItem* pai = nullptr);

    QString estilo() const { return estilo_; }
    void mudarEstilo(const QString& estilo);
    double tamanho() const { return tamanho_; }
    void mudarTamanho(double tamanho);

    void paint(QPainter* pintor) override;

signals:
    void estiloMudou();
    void tamanhoMudou();

private:
    QString estilo_ = QStringLiteral("marca");
    double tamanho_ = 32;
};

/*
 * Draws the brand mark with QPainter on a 32-unit grid, in three styles, and exposes it to QML as
 * DesenhoDaOrbita. tracoDoSimbolo builds the open ring and spokes; simbolo strokes that path and
 * fills the satellites and core, while contorno turns the same geometry into one filled outline.
 * desenhar scales the grid and paints the style's tile, imagem renders into a transparent bitmap,
 * and the QML item repaints when its style, size or the appearance changes.
 */
#include "telas/Orbita.h"

#include "telas/Aparencia.h"
#include "telas/Cor.h"

#include <QPainter>
#include <QPainterPath>

#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr double centro = 16;
constexpr double raioDoAnel = 9.6;
// Satellite and spoke directions in degrees, clockwise from +x with y down: -90 points straight
// up, and the other two follow 120 degrees apart.
constexpr std::array<double, 3> angulos{-90, 30, 150};

// Um ponto a `raio` do centro no ângulo dado: graus no sentido horário a partir
// do eixo x positivo, com y para baixo.
QPointF noAngulo(double raio, double graus) {
    const double rad = graus * std::numbers::pi / 180.0;
    return {centro + raio * std::cos(rad), centro + raio * std::sin(rad)};
}

// O anel e os raios como um traço (o desenho os contorna com a caneta de 1,75).
QPainterPath tracoDoSimbolo() {
    const QRectF anel(centro - raioDoAnel, centro - raioDoAnel, 2 * raioDoAnel, 2 * raioDoAnel);
    QPainterPath traco;
    traco.arcMoveTo(anel, 12);
    // A negative sweep runs clockwise on screen, leaving a 36-degree opening between the arc's end
    // and start.
    traco.arcTo(anel, 12, -324);
    for (double a : angulos) {
        // Each spoke runs from radius 3.66 to 6.76, between the core and the ring.
        traco.moveTo(noAngulo(3.66, a));
        traco.lineTo(noAngulo(6.76, a));
    }
    return traco;
}

// O símbolo na grade de 32: anel de 348° a 672° e raios num traço só, os três
// satélites na cor principal e o núcleo na cor do centro.
void simbolo(QPainter& p, const QColor& principal, const QColor& doCentro) {
    // O QPainterPath conta os ângulos no sentido anti-horário da tela: 348° horário = 12°.
    const QPainterPath traco = tracoDoSimbolo();
    QPen caneta(principal, 1.75, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.strokePath(traco, caneta);

    p.setPen(Qt::NoPen);
    p.setBrush(principal);
    for (double a : angulos)
        p.drawEllipse(noAngulo(raioDoAnel, a), 4.1 / 2, 4.1 / 2);
    p.setBrush(doCentro);
    // The core is a 5.4-unit circle centered on (16, 16).
    p.drawEllipse(QRectF(13.3, 13.3, 5.4, 5.4));
}

void ladrilho(QPainter& p, const QRectF& quadrado, double raio) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgb(0x14181E));
    p.drawRoundedRect(quadrado, raio, raio);
}

} // namespace

std::optional<Orbita::Estilo> Orbita::estiloDoNome(const QString& nome) {
    if (nome == QLatin1String("preenchida"))
        return Estilo::preenchida;
    if (nome == QLatin1String("marca"))
        return Estilo::marca;
    if (nome == QLatin1String("icone"))
        return Estilo::icone;
    return std::nullopt;
}

void Orbita::desenhar(QPainter& pintor, Estilo estilo, double tamanho, bool escura) {
    pintor.save();
    pintor.setRenderHint(QPainter::Antialiasing, true);
    // Maps the 32-unit grid onto tamanho, e.g. 64 doubles every coordinate; save and restore give
    // the caller back its transform and composition mode.
    pintor.scale(tamanho / 32.0, tamanho / 32.0);
    switch (estilo) {
    case Estilo::preenchida:
        ladrilho(pintor, QRectF(1.5, 1.5, 29, 29), 7);
        // DestinationOut makes the symbol erase the tile where it is painted, leaving a
        // transparent cut-out; only the color's alpha matters.
        pintor.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        simbolo(pintor, Qt::black, Qt::black);
        break;
    case Estilo::marca:
        simbolo(pintor, Cor::marca.resolver(escura), Cor::acento.resolver(escura));
        break;
    case Estilo::icone:
        ladrilho(pintor, QRectF(3, 3, 25, 25), 5.78125);
        // Scales about the grid center, so the symbol shrinks in place inside the smaller tile.
        pintor.translate(centro, centro);
        pintor.scale(0.64375, 0.64375);
        pintor.translate(-centro, -centro);
        simbolo(pintor, QColor::fromRgb(0xF4F6F8), QColor::fromRgb(0x8FD0DE));
        break;
    }
    pintor.restore();
}

QImage Orbita::imagem(Estilo estilo, double tamanho, double escala, bool escura) {
    // The pixel side is tamanho × escala rounded up, at least 1; e.g. 32 at 1.5 gives 48, and 0
    // still gives a 1-pixel image.
    const int lado = std::max(1, static_cast<int>(std::ceil(tamanho * escala)));
    QImage img(lado, lado, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    // With the device pixel ratio set, the painter works in logical units, so desenhar maps
    // tamanho points onto lado pixels.
    img.setDevicePixelRatio(escala);
    QPainter p(&img);
    desenhar(p, estilo, tamanho, escura);
    return img;
}

DesenhoDaOrbita::DesenhoDaOrbita(QQuickItem* pai) : QQuickPaintedItem(pai) {
    setAntialiasing(true);
    setImplicitSize(tamanho_, tamanho_);
    // Repaints on appearance changes because the marca style reads escura at paint time.
    connect(&Aparencia::instancia(), &Aparencia::escuraMudou, this, [this] { update(); });
}

void DesenhoDaOrbita::mudarEstilo(const QString& estilo) {
    if (estilo == estilo_)
        return;
    estilo_ = estilo;
    update();
    emit estiloMudou();
}

void DesenhoDaOrbita::mudarTamanho(double tamanho) {
    if (tamanho == tamanho_)
        return;
    tamanho_ = tamanho;
    setImplicitSize(tamanho_, tamanho_);
    update();
    emit tamanhoMudou();
}

void DesenhoDaOrbita::paint(QPainter* pintor) {
    const auto estilo = Orbita::estiloDoNome(estilo_);
    // An unknown style name paints nothing.
    if (!estilo)
        return;
    Orbita::desenhar(*pintor, *estilo, tamanho_, Aparencia::instancia().escura());
}

QPainterPath Orbita::contorno() {
    QPainterPathStroker caneta;
    caneta.setWidth(1.75);
    caneta.setCapStyle(Qt::RoundCap);
    caneta.setJoinStyle(Qt::RoundJoin);
    // Stroked with the same width, caps and joins as the pen in simbolo, so the outline covers
    // what simbolo draws.
    QPainterPath forma = caneta.createStroke(tracoDoSimbolo());
    for (double a : angulos) {
        QPainterPath satelite;
        satelite.addEllipse(noAngulo(raioDoAnel, a), 4.1 / 2, 4.1 / 2);
        forma = forma.united(satelite);
    }
    QPainterPath nucleo;
    nucleo.addEllipse(QRectF(13.3, 13.3, 5.4, 5.4));
    // Merges the stroke, the satellites and the core, then simplifies the result into one fill
    // without overlaps.
    return forma.united(nucleo).simplified();
}

#pragma once

#include <QColor>
#include <QImage>
#include <QString>

// O ícone da bandeja: a marca em uma cor só (simbólico), que a barra pinta com a cor
// do próprio texto (o GNOME pinta de claro a barra preta; o KDE segue o esquema de
// cores); gravando, um ponto na cor do token `erroVivo` no canto de baixo à direita,
// recortado da marca. Instalado no tema hicolor (symbolic/apps) com os nomes abaixo.
namespace IconeDaBandeja {

QString nome(bool gravando);
// O SVG instalado: a marca com class="ColorScheme-Text" e cor padrão clara, e o ponto
// numa <ellipse> na cor do token (o GNOME repinta o ícone todo na cor da barra; ali o
// ponto se lê pela forma recortada).
QByteArray svg(bool gravando);
// A cor do ponto de gravação: o token `erroVivo` na aparência escura, a das barras.
QColor corDoPonto();
// O mesmo desenho num quadrado de `lado` pixels, com a marca em `frente` e, para ler
// em barra clara e escura (bandejas XEmbed, que não dizem a cor), um contorno em `halo`.
QImage imagem(bool gravando, int lado, const QColor& frente, const QColor& halo = Qt::transparent);

} // namespace IconeDaBandeja

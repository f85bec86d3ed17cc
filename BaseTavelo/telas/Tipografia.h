#pragma once

#include <QFont>
#include <QList>
#include <QMap>
#include <QString>

// Um estilo de texto. `tamanho` em pontos (um ponto = um pixel lógico do Qt),
// `peso` no peso da fonte (400, 500, 600) e `tracking` como fração do tamanho.
struct Estilo {
    double tamanho = 0;
    int peso = 400;
    double tracking = 0;

    // O espaçamento entre letras em pontos: tamanho × tracking.
    double espacamento() const { return tamanho * tracking; }
    friend bool operator==(const Estilo&, const Estilo&) = default;
};

// Uma família de fontes com os pesos que o app usa.
struct Familia {
    QString nome;
    QList<int> pesos;

    // Nome de cada peso: 400 → "Regular", 500 → "Medium", 600 → "SemiBold".
    static const QMap<int, QString>& estilos();

    // O nome PostScript de um peso: o nome sem espaços, "-" e o nome do peso
    // ("Geist-SemiBold", "GeistMono-Medium"). Um peso fora da tabela usa o mais
    // próximo dela.
    QString postScript(int peso) const;

    // A fonte desta família no peso e no tamanho do estilo, com o espaçamento
    // entre letras dele. Sem os arquivos registrados, o sistema escolhe outra.
    QFont fonte(const Estilo& estilo) const;
};

// A escala tipográfica.
struct Tipografia {
    static inline const Familia sans{QStringLiteral("Geist"), {400, 500, 600}};
    static inline const Familia mono{QStringLiteral("Geist Mono"), {400, 500}};

    // O tamanho da fonte padrão da interface do desktop, em pontos do app
    // (pixels lógicos), lido uma vez depois que o QGuiApplication existe; antes
    // dele, ou sem tamanho legível, 13.
    static double tamanhoDoSistema();

    static Estilo corpo() { return {tamanhoDoSistema(), sans.pesos.front(), 0}; }
    static Estilo destaque() { return {tamanhoDoSistema(), 600, 0}; }
    static inline const Estilo titulo{26, 600, -0.025};
};

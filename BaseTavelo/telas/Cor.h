#pragma once

#include <QColor>
#include <QMap>
#include <QString>
#include <QtGlobal>

// A tabela dos tokens de cor: X(constante, nome, claro, escuro), na ordem dos nomes.
#define TAVELO_CORES(X) \
    X(acento, "acento", 0x0B5F73, 0x8FD0DE)\
    X(acentoFundo, "acento-fundo", 0xE3F2F5, 0x14343C)\
    X(atencao, "atencao", 0x3A4654, 0xD5DCE4)\
    X(atencaoFundo, "atencao-fundo", 0xE8EDF2, 0x2A3340)\
    X(borda, "borda", 0xE6EAEE, 0x29313B)\
    X(bordaCampo, "borda-campo", 0x858F9C, 0x62707F)\
    X(bordaForte, "borda-forte", 0xD5DBE1, 0x3A4450)\
    X(controle, "controle", 0xEEF1F4, 0x222932)\
    X(divisor, "divisor", 0xEEF1F4, 0x222932)\
    X(erro, "erro", 0x8B2C2C, 0xF0B4B0)\
    X(erroFundo, "erro-fundo", 0xF8ECEC, 0x3A2222)\
    X(erroSuave, "erro-suave", 0xC98A8A, 0xC08C89)\
    X(erroVivo, "erro-vivo", 0xB85656, 0xE07C76)\
    X(folha, "folha", 0xFAFBFC, 0x131820)\
    X(fundo, "fundo", 0xF4F6F8, 0x0E1217)\
    X(hover, "hover", 0xEEF1F4, 0x1F262E)\
    X(linha, "linha", 0xE6EAEE, 0x29313B)\
    X(linhaFuncional, "linha-funcional", 0x7E8B99, 0x6A7A8C)\
    X(marca, "marca", 0x14181E, 0xF4F6F8)\
    X(modelo1, "modelo-1", 0x0B5F73, 0x8FD0DE)\
    X(modelo2, "modelo-2", 0x5C9BAA, 0x5C9BAA)\
    X(modelo3, "modelo-3", 0xA9CCD4, 0x3F6F7B)\
    X(modelo4, "modelo-4", 0x6B7686, 0x9AA5B3)\
    X(modelo5, "modelo-5", 0xC3CAD3, 0x5B6573)\
    X(neutro, "neutro", 0xAEB8C3, 0x6A7A8C)\
    X(serie1, "serie-1", 0x0B5F73, 0x8FD0DE)\
    X(serie2, "serie-2", 0x5B4BB7, 0xB3A8F0)\
    X(serie3, "serie-3", 0x2E7D32, 0x8FCF92)\
    X(serie4, "serie-4", 0xAD2F6B, 0xF09AC0)\
    X(serie5, "serie-5", 0x1F5FA8, 0x8FB8EF)\
    X(serie6, "serie-6", 0x4F6475, 0xB4C3CF)\
    X(serie7, "serie-7", 0x7B3FA0, 0xD0A6E6)\
    X(serie8, "serie-8", 0x5A6E00, 0xC5D67A)\
    X(suave, "suave", 0x4E5968, 0xB7C0CB)\
    X(sucesso, "sucesso", 0x0F5C40, 0x8FCBB0)\
    X(sucessoFundo, "sucesso-fundo", 0xE5F4ED, 0x163028)\
    X(sucessoVivo, "sucesso-vivo", 0x2F8F6A, 0x5FBF95)\
    X(superficie, "superficie", 0xFFFFFF, 0x171C23)\
    X(terciario, "terciario", 0x66707D, 0x8693A2)\
    X(texto, "texto", 0x14181E, 0xF4F6F8)

// Um token de cor: um valor para a aparência clara e outro para a escura, cada
// um 0xRRGGBB em sRGB de 8 bits, opacidade 1. Dois tokens são iguais quando os
// dois valores são iguais.
struct Cor {
    quint32 claro = 0;
    quint32 escuro = 0;

    // A cor na aparência pedida.
    QColor resolver(bool escura) const { return QColor::fromRgb(escura ? escuro : claro); }
    // A cor na aparência atual (Aparencia::instancia()); só na thread principal.
    QColor atual() const;

    friend bool operator==(const Cor&, const Cor&) = default;

    // Os 40 tokens pelo nome da tabela ("acento-fundo", "serie-8", …).
    static const QMap<QString, Cor>& todas();

#define TAVELO_COR_DECLARAR(constante, nome, claro, escuro) static const Cor constante;
    TAVELO_CORES(TAVELO_COR_DECLARAR)
#undef TAVELO_COR_DECLARAR
};

#define TAVELO_COR_DEFINIR(constante, nome, claro, escuro) inline constexpr Cor Cor::constante{claro, escuro};
TAVELO_CORES(TAVELO_COR_DEFINIR)
#undef TAVELO_COR_DEFINIR

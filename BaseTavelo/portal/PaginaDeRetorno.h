#pragma once

#include <QString>
#include <QUrl>

// A página que o navegador recebe na volta da autorização.
class PaginaDeRetorno {
public:
    enum class Caso { recebida, cancelada };

    // cancelada quando a consulta traz um "error" não vazio ou nenhum "code" não vazio.
    explicit PaginaDeRetorno(const QUrl& retorno);
    explicit PaginaDeRetorno(Caso caso) : caso_(caso) {}

    Caso caso() const { return caso_; }
    QString titulo() const;
    QString paragrafo() const;
    QString html() const;

    static QString folhaDeEstilo();
    // A marca Órbita em SVG, com as cores das variáveis da folha.
    static QString marca();

private:
    Caso caso_;
};

#pragma once

// Leitura estrita de um corpo multipart/form-data (RFC 7578). Tudo o que não segue a
// forma dá uma mensagem em português, nunca um corpo lido pela metade.

#include <QByteArray>
#include <QList>
#include <QString>
#include <variant>

struct ParteDoFormulario {
    QString nome;
    QString nomeDoArquivo;  // vazio quando a parte não é arquivo
    bool temArquivo = false;
    QByteArray tipo;        // Content-Type da parte (vazio quando ausente)
    QByteArray conteudo;
};

struct FalhaDoFormulario {
    QString mensagem;
};

// A fronteira do valor de Content-Type "multipart/form-data; boundary=…", ou vazio.
QByteArray fronteiraDoTipo(const QByteArray& tipo);

std::variant<QList<ParteDoFormulario>, FalhaDoFormulario> lerFormulario(const QByteArray& corpo,
                                                                         const QByteArray& fronteira);

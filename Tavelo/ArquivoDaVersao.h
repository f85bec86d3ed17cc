#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <variant>

// O arquivo .tar de uma versão, lido antes de qualquer coisa ir ao disco.
//
// Só entram arquivos comuns e pastas: um link (simbólico ou físico), um
// dispositivo, um FIFO, um arquivo esparso ou qualquer tipo desconhecido
// recusam o arquivo inteiro. Aceita os cabeçalhos ustar e GNU do `tar -c`,
// com nomes longos GNU ("L") e cabeçalhos pax por entrada ("x") que não mudem
// o tamanho. Cada cabeçalho tem de ter a soma certa e cada conteúdo tem de
// caber no arquivo; o fim é o primeiro bloco zerado.
namespace ArquivoDaVersao {

struct Entrada {
    QString nome;       // sem "./" no começo
    bool pasta = false;
    qsizetype inicio = 0;  // onde o conteúdo começa no arquivo
    qsizetype tamanho = 0;
};

// As entradas, ou o motivo da recusa (em português).
std::variant<QList<Entrada>, QString> ler(const QByteArray& tar);

// O conteúdo da última entrada comum com esse nome (a que o tar deixa no disco).
std::optional<QByteArray> conteudo(const QByteArray& tar, const QList<Entrada>& entradas, const QString& nome);

} // namespace ArquivoDaVersao

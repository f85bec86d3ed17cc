/*
 * Splits a raw multipart/form-data body into its parts, or returns one Portuguese error message
 * and no parts at all. fronteiraDoTipo pulls the boundary out of a Content-Type value, and
 * lerFormulario walks the body from delimiter to delimiter, reading each part's headers with
 * parametro. lerFormulario has to be given a non-empty boundary, which is what fronteiraDoTipo
 * returns on success.
 */
#include "Multipart.h"

#include <optional>

namespace {

// Takes its argument by value because trimmed() builds a new array anyway.
QByteArray aparado(QByteArray s) { return s.trimmed(); }

// Lê um parâmetro (nome=valor ou nome="valor") de um cabeçalho com parâmetros separados por ";".
// Devolve nada quando ausente; uma aspa sem par torna o cabeçalho inválido (erro = true).
std::optional<QByteArray> parametro(const QByteArray& valor, const QByteArray& nome, bool& erro) {
    // The search starts after the first ';', so the leading media type or disposition word is
    // never read as a parameter.
    qsizetype i = valor.indexOf(';');
    while (i >= 0 && i < valor.size()) {
        ++i;
        while (i < valor.size() && (valor[i] == ' ' || valor[i] == '\t')) ++i;
        const qsizetype igual = valor.indexOf('=', i);
        // A segment with no '=' ends the search, so any later parameters are not examined.
        if (igual < 0) return std::nullopt;
        // Keys are lowercased before the comparison, so "Boundary=" matches. This means the name
        // passed in must already be lowercase.
        const QByteArray chave = aparado(valor.mid(i, igual - i)).toLower();
        qsizetype j = igual + 1;
        QByteArray v;
        if (j < valor.size() && valor[j] == '"') {
            ++j;
            bool fechou = false;
            for (; j < valor.size(); ++j) {
                // A backslash keeps the next byte literally. For example, name="a\"b" gives a"b.
                if (valor[j] == '\\' && j + 1 < valor.size()) {
                    v += valor[++j];
                } else if (valor[j] == '"') {
                    fechou = true;
                    ++j;
                    break;
                } else {
                    v += valor[j];
                }
            }
            // Setting erro makes the whole header invalid instead of just missing this one
            // parameter.
            if (!fechou) {
                erro = true;
                return std::nullopt;
            }
            i = valor.indexOf(';', j);
        } else {
            const qsizetype fim = valor.indexOf(';', j);
            v = aparado(valor.mid(j, fim < 0 ? -1 : fim - j));
            i = fim;
        }
        // The first parameter with a matching name wins, and any later duplicates are never
        // reached.
        if (chave == nome) return v;
    }
    return std::nullopt;
}

}  // namespace

QByteArray fronteiraDoTipo(const QByteArray& tipo) {
    const qsizetype pv = tipo.indexOf(';');
    // Only the part before ';' is compared, trimmed and case-insensitively, so
    // "Multipart/Form-Data ; boundary=x" is accepted.
    if (aparado(tipo.left(pv < 0 ? tipo.size() : pv)).toLower() != "multipart/form-data") return {};
    bool erro = false;
    const auto f = parametro(tipo, "boundary", erro);
    // An empty result means "no usable boundary". That covers a different media type, a bad quote,
    // an empty boundary, or one longer than the 70 characters that RFC 2046 allows.
    if (erro || !f || f->isEmpty() || f->size() > 70) return {};
    return *f;
}

std::variant<QList<ParteDoFormulario>, FalhaDoFormulario> lerFormulario(const QByteArray& corpo,
                                                                         const QByteArray& fronteira) {
    const auto malformado = [](const char* porque) {
        return FalhaDoFormulario{QStringLiteral("O corpo multipart está malformado: %1.").arg(QString::fromUtf8(porque))};
    };
    const QByteArray marca = "--" + fronteira;
    // The CRLF in front of each later delimiter belongs to the delimiter, so it is never part of
    // the previous part's content.
    const QByteArray separador = "\r\n" + marca;
    // O primeiro delimitador abre o corpo (um preâmbulo antes dele é ignorado).
    qsizetype pos;
    if (corpo.startsWith(marca)) {
        pos = marca.size();
    } else {
        const qsizetype i = corpo.indexOf(separador);
        if (i < 0) return malformado("falta a fronteira de abertura");
        pos = i + separador.size();
    }
    QList<ParteDoFormulario> partes;
    for (;;) {
        // Two dashes right after a delimiter mark the closing delimiter, so anything that follows
        // is ignored as the epilogue.
        if (corpo.mid(pos, 2) == "--") {
            // Delimitador de fechamento; depois dele só pode vir o epílogo.
            if (partes.isEmpty()) return malformado("não há partes");
            return partes;
        }
        if (corpo.mid(pos, 2) != "\r\n") return malformado("fronteira sem quebra de linha");
        pos += 2;
        const qsizetype fimDosCabecalhos = corpo.indexOf("\r\n\r\n", pos);
        // The next delimiter is found before the headers are parsed. This lets headers that run
        // past the end of the part be rejected at the next check.
        const qsizetype fimDaParte = corpo.indexOf(separador, pos);
        if (fimDaParte < 0) return malformado("falta a fronteira de fechamento");
        ParteDoFormulario parte;
        bool temDisposicao = false;
        qsizetype inicioDoConteudo;
        // A CRLF right after the delimiter's CRLF means an empty header block. Such a part still
        // fails further down because it has no Content-Disposition.
        if (corpo.mid(pos, 2) == "\r\n") {
            inicioDoConteudo = pos + 2;  // parte sem cabeçalhos
        } else {
            if (fimDosCabecalhos < 0 || fimDosCabecalhos > fimDaParte) return malformado("cabeçalhos da parte sem fim");
            const QList<QByteArray> linhas = corpo.mid(pos, fimDosCabecalhos - pos).split('\n');
            for (QByteArray linha : linhas) {
                // Lines are split on LF and a trailing CR is dropped, so bare-LF header lines are
                // accepted too.
                if (linha.endsWith('\r')) linha.chop(1);
                const qsizetype dp = linha.indexOf(':');
                if (dp <= 0) return malformado("cabeçalho de parte sem dois-pontos");
                const QByteArray nome = aparado(linha.left(dp)).toLower();
                const QByteArray valor = aparado(linha.mid(dp + 1));
                if (nome == "content-disposition") {
                    if (temDisposicao) return malformado("Content-Disposition repetido");
                    temDisposicao = true;
                    const qsizetype pv = valor.indexOf(';');
                    if (aparado(valor.left(pv < 0 ? valor.size() : pv)).toLower() != "form-data")
                        return malformado("Content-Disposition não é form-data");
                    bool erro = false;
                    const auto n = parametro(valor, "name", erro);
                    // Both lookups share one erro flag, so an unmatched quote anywhere in the
                    // header rejects the part.
                    const auto a = parametro(valor, "filename", erro);
                    if (erro) return malformado("aspas sem par no Content-Disposition");
                    if (!n || n->isEmpty()) return malformado("parte sem nome");
                    parte.nome = QString::fromUtf8(*n);
                    // Any filename parameter, even an empty one, marks the part as a file.
                    if (a) {
                        parte.temArquivo = true;
                        parte.nomeDoArquivo = QString::fromUtf8(*a);
                    }
                } else if (nome == "content-type") {
                    // A repeated Content-Type overwrites the earlier one, and all other part
                    // headers are ignored.
                    parte.tipo = valor;
                }
            }
            inicioDoConteudo = fimDosCabecalhos + 4;
        }
        if (!temDisposicao) return malformado("parte sem Content-Disposition");
        // For example, with headers ending at offset 40 and the next "\r\n--boundary" at 50, the
        // content is bytes 44 to 49.
        parte.conteudo = corpo.mid(inicioDoConteudo, fimDaParte - inicioDoConteudo);
        partes.append(std::move(parte));
        pos = fimDaParte + separador.size();
    }
}

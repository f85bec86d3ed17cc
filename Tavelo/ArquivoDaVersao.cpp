/*
 * Checks and indexes a tar archive held in memory, without writing anything. ler walks the
 * 512-byte headers in order, checking each checksum, magic and size, and records the name, offset
 * and length of regular files and folders. A long-name ("L") or pax ("x") header stores a name
 * that replaces the name of the next regular entry. Any other entry type, a malformed header or a
 * cut body rejects the whole archive with a Portuguese reason. conteudo reads from the buffer
 * using the offsets from ler, so both calls must receive the same bytes.
 */
#include "ArquivoDaVersao.h"

#include <algorithm>

namespace ArquivoDaVersao {

namespace {

constexpr qsizetype bloco = 512;

// Um campo numérico octal do cabeçalho (espaços antes, NUL ou espaço no fim).
// A forma binária do GNU (bit alto no primeiro byte) fica de fora: nenhuma
// versão passa de 8 GiB.
std::optional<qint64> octal(const char* campo, int largura) {
    int i = 0;
    // Leading spaces are skipped first, so a field holding "   17" parses as 15.
    while (i < largura && campo[i] == ' ')
        ++i;
    qint64 valor = 0;
    int digitos = 0;
    for (; i < largura && campo[i] >= '0' && campo[i] <= '7'; ++i, ++digitos) {
        // Refuses before multiplying when one more digit could overflow qint64.
        if (valor > (std::numeric_limits<qint64>::max() >> 3))
            return std::nullopt;
        valor = valor * 8 + (campo[i] - '0');
    }
    // A field with no digits, such as all spaces or NULs, is rejected rather than read as 0.
    if (digitos == 0)
        return std::nullopt;
    // After the digits only NUL or space may follow; a stray character such as '8' invalidates the
    // field.
    for (; i < largura; ++i)
        if (campo[i] != '\0' && campo[i] != ' ')
            return std::nullopt;
    return valor;
}

QString texto(const char* campo, int largura) {
    // A field is NUL-terminated only when its text is shorter than the width; a full-width name
    // has no terminator and is read up to the width.
    const char* fim = std::find(campo, campo + largura, '\0');
    return QString::fromUtf8(campo, fim - campo);
}

QString semPrefixo(QString nome) {
    // Strips any mix of leading "./" and "/" repeatedly, so ".//./a/" becomes "a".
    for (;;) {
        if (nome.startsWith(QLatin1String("./")))
            nome.remove(0, 2);
        else if (nome.startsWith(QLatin1Char('/')))
            nome.remove(0, 1);
        else
            break;
    }
    while (nome.endsWith(QLatin1Char('/')))
        nome.chop(1);
    return nome;
}

bool somaConfere(const char* cabecalho) {
    const auto declarada = octal(cabecalho + 148, 8);
    if (!declarada)
        return false;
    qint64 semSinal = 0;
    qint64 comSinal = 0;
    for (int i = 0; i < bloco; ++i) {
        // The checksum field itself counts as eight spaces in the sum.
        const char c = (i >= 148 && i < 156) ? ' ' : cabecalho[i];
        semSinal += static_cast<unsigned char>(c);
        comSinal += static_cast<signed char>(c);
    }
    // Either reading of bytes above 127 is accepted, summed as unsigned or as signed.
    return *declarada == semSinal || *declarada == comSinal;
}

// Os registros "N chave=valor\n" de um cabeçalho pax; ausente quando malformado.
std::optional<QList<std::pair<QByteArray, QByteArray>>> registrosPax(const QByteArray& dados) {
    QList<std::pair<QByteArray, QByteArray>> registros;
    qsizetype p = 0;
    while (p < dados.size()) {
        const qsizetype espaco = dados.indexOf(' ', p);
        // The length prefix must start exactly at p and be at most 20 characters long.
        if (espaco <= p || espaco - p > 20)
            return std::nullopt;
        bool ok = false;
        const qint64 n = dados.mid(p, espaco - p).toLongLong(&ok);
        // N counts the whole record, including its digits, the space and the newline: "12
        // path=abc\n" has N = 12 and must end exactly at that newline.
        if (!ok || n <= espaco - p + 1 || n > dados.size() - p || dados.at(p + n - 1) != '\n')
            return std::nullopt;
        const QByteArray registro = dados.mid(espaco + 1, p + n - 1 - (espaco + 1));
        const qsizetype igual = registro.indexOf('=');
        // The key must be non-empty; the value may be empty.
        if (igual <= 0)
            return std::nullopt;
        registros.append({registro.left(igual), registro.mid(igual + 1)});
        p += n;
    }
    return registros;
}

} // namespace

std::variant<QList<Entrada>, QString> ler(const QByteArray& tar) {
    QList<Entrada> entradas;
    std::optional<QString> nomeLongo;  // de um "L" ou de um "path" pax, para a entrada seguinte
    qsizetype p = 0;
    while (p + bloco <= tar.size()) {
        const char* h = tar.constData() + p;
        // The first all-zero block ends the archive, and nothing after it is read.
        if (std::all_of(h, h + bloco, [](char c) { return c == '\0'; }))
            return entradas;  // o fim do arquivo
        if (!somaConfere(h))
            return QStringLiteral("cabeçalho danificado no byte %1").arg(p);
        // Each comparison includes the magic's NULs: POSIX is the 6 bytes "ustar\0", GNU the 8
        // bytes "ustar  \0".
        const bool posix = std::equal(h + 257, h + 263, "ustar\0");
        const bool gnu = std::equal(h + 257, h + 265, "ustar  \0");
        if (!posix && !gnu)
            return QStringLiteral("formato desconhecido no byte %1").arg(p);
        const auto tamanho = octal(h + 124, 12);
        if (!tamanho)
            return QStringLiteral("tamanho ilegível no byte %1").arg(p);
        const qsizetype inicio = p + bloco;
        // Compared against the bytes remaining, not inicio + tamanho, so a huge declared size
        // cannot overflow the sum.
        if (*tamanho > tar.size() - inicio)
            return QStringLiteral("conteúdo cortado no byte %1").arg(p);
        // Bodies are padded to whole blocks: a 513-byte file occupies 1024 bytes, and an empty one
        // occupies none.
        const qsizetype ocupado = (*tamanho + bloco - 1) / bloco * bloco;
        const char tipo = h[156];
        const QByteArray dados = tar.mid(inicio, *tamanho);

        switch (tipo) {
        case 'L':
            // The long name is cut at its first NUL, or taken whole when it has none.
            nomeLongo = QString::fromUtf8(dados.left(dados.indexOf('\0') < 0 ? dados.size() : dados.indexOf('\0')));
            break;
        case 'x': {
            const auto registros = registrosPax(dados);
            if (!registros)
                return QStringLiteral("cabeçalho pax ilegível no byte %1").arg(p);
            for (const auto& [chave, valor] : *registros) {
                // A pax size or sparse record would make the real body length differ from the
                // header's size field, so such archives are refused.
                if (chave == "size" || chave.startsWith("GNU.sparse"))
                    return QStringLiteral("cabeçalho pax com \"%1\"").arg(QString::fromUtf8(chave));
                if (chave == "path")
                    nomeLongo = QString::fromUtf8(valor);
            }
            break;
        }
        case '0':
        case '\0':
        case '5': {
            QString nome = texto(h, 100);
            // Only in POSIX headers is the prefix field at offset 345 joined before the name with
            // a slash; for GNU headers that area is not read as a name.
            if (posix && h[345] != '\0')
                nome = texto(h + 345, 155) + QLatin1Char('/') + nome;
            // A pending long name replaces the header name and is cleared after exactly one entry,
            // so it never carries over to a later entry.
            if (nomeLongo)
                nome = *nomeLongo;
            nomeLongo.reset();
            entradas.append(Entrada{semPrefixo(nome), tipo == '5', inicio, *tamanho});
            break;
        }
        case '1':
            return QStringLiteral("link físico no arquivo");
        case '2':
            return QStringLiteral("link simbólico no arquivo");
        case '3':
        case '4':
            return QStringLiteral("dispositivo no arquivo");
        case '6':
            return QStringLiteral("FIFO no arquivo");
        default:
            return QStringLiteral("entrada de tipo '%1' no arquivo").arg(QLatin1Char(tipo));
        }
        p = inicio + ocupado;
    }
    // Without a zero block, the archive is still accepted when it ends exactly on a block
    // boundary; a partial trailing block is refused.
    if (p != tar.size())
        return QStringLiteral("arquivo cortado no fim");
    return entradas;
}

std::optional<QByteArray> conteudo(const QByteArray& tar, const QList<Entrada>& entradas, const QString& nome) {
    // Searches from the end, so a repeated name resolves to its last entry, and a folder with that
    // name gives nullopt even if an earlier file shares the name.
    for (auto e = entradas.crbegin(); e != entradas.crend(); ++e)
        if (e->nome == nome)
            return e->pasta ? std::nullopt : std::optional(tar.mid(e->inicio, e->tamanho));
    return std::nullopt;
}

} // namespace ArquivoDaVersao

/*
 * Tests a preference store kept in a file. Most tests write values with one PreferenciasEmArquivo,
 * destroy it or keep it alive, then open a second instance on the same path so the read can only
 * come from disk. A value is a variant of bool, QString or QByteArray, and the typed readers
 * answer only for their own alternative. The tests also cover a broken file, entries of a foreign
 * type, owner-only permissions, a parent path that cannot be a folder, and a long run of changes.
 * ultimaEscritaSalva is how each test learns whether the latest save reached the file.
 */
#include "inicio/Preferencias.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

class TestePreferencias : public QObject {
    Q_OBJECT

private slots:
    void tiposSobrevivemAPartida_data();
    void tiposSobrevivemAPartida();
    void removerSomeDepoisDaPartida();
    void arquivoIlegivelComecaVazioESeRefaz();
    void valorDeOutroTipoNaoEhLido();
    void arquivoSoDaPessoa();
    void pastaQueNaoDaParaCriarNaoPerdeOValor();
    void mudancasSeguidasTerminamNaUltima();
};

// Every variant alternative appears, plus an empty text and an empty byte array, so the round trip
// must keep an empty value apart from a missing key and from the other types.
void TestePreferencias::tiposSobrevivemAPartida_data() {
    QTest::addColumn<ValorDaPreferencia>("valor");
    QTest::newRow("verdadeiro") << ValorDaPreferencia(true);
    QTest::newRow("falso") << ValorDaPreferencia(false);
    QTest::newRow("texto") << ValorDaPreferencia(QStringLiteral("Ana Souza — ação"));
    QTest::newRow("texto vazio") << ValorDaPreferencia(QString());
    // The explicit length of 9 (1 NUL + 1 0xFF + 7 characters of braces and quotes) keeps the
    // leading NUL byte, which a plain C-string constructor would stop at.
    QTest::newRow("bytes") << ValorDaPreferencia(QByteArray("\x00\xff{\"x\":1}", 9));
    QTest::newRow("bytes vazios") << ValorDaPreferencia(QByteArray());
}

void TestePreferencias::tiposSobrevivemAPartida() {
    QFETCH(ValorDaPreferencia, valor);
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("Tavelo/preferencias.json"));
    {
        // The inner block destroys this instance before the second one opens, so the later read
        // cannot be served from memory.
        PreferenciasEmArquivo p(caminho);
        p.definir(QStringLiteral("a"), valor);
        // Checked inside the block so a failed save shows up here rather than as a missing value
        // later.
        QVERIFY(p.ultimaEscritaSalva());
    }
    PreferenciasEmArquivo outra(caminho);
    const auto lido = outra.valor(QStringLiteral("a"));
    QVERIFY(lido.has_value());
    // Comparing the variant index first makes a type change, such as empty bytes coming back as
    // empty text, fail before the value comparison.
    QCOMPARE(lido->index(), valor.index());
    QVERIFY(*lido == valor);
    // As leituras tipadas só respondem ao próprio tipo.
    QCOMPARE(outra.booleano(QStringLiteral("a")).has_value(), std::holds_alternative<bool>(valor));
    QCOMPARE(outra.texto(QStringLiteral("a")).has_value(), std::holds_alternative<QString>(valor));
    QCOMPARE(outra.bytes(QStringLiteral("a")).has_value(), std::holds_alternative<QByteArray>(valor));
}

void TestePreferencias::removerSomeDepoisDaPartida() {
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("p.json"));
    {
        PreferenciasEmArquivo p(caminho);
        p.definirTexto(QStringLiteral("nomeDaConta"), QStringLiteral("Ana"));
        p.definirBooleano(QStringLiteral("fica"), true);
        // Removal comes after two writes in the same session; only the removed key may be missing
        // from disk, while the boolean must persist.
        p.remover(QStringLiteral("nomeDaConta"));
    }
    PreferenciasEmArquivo outra(caminho);
    QVERIFY(!outra.valor(QStringLiteral("nomeDaConta")).has_value());
    QCOMPARE(outra.booleano(QStringLiteral("fica")), std::optional<bool>(true));
}

void TestePreferencias::arquivoIlegivelComecaVazioESeRefaz() {
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("p.json"));
    {
        QFile f(caminho);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The brace is never closed, so the content is not valid JSON; the store is expected to
        // start empty rather than fail, and the next write must replace the file.
        f.write("{ isto não é json");
    }
    PreferenciasEmArquivo p(caminho);
    QVERIFY(!p.valor(QStringLiteral("x")).has_value());
    p.definirBooleano(QStringLiteral("x"), true);
    QVERIFY(p.ultimaEscritaSalva());
    // A temporary instance reads the file again, which shows the rewrite produced content the
    // store can parse.
    QCOMPARE(PreferenciasEmArquivo(caminho).booleano(QStringLiteral("x")), std::optional<bool>(true));
}

void TestePreferencias::valorDeOutroTipoNaoEhLido() {
    // Um número, uma lista ou bytes em base64 quebrado não são de nenhum dos três tipos;
    // ficam no arquivo e não viram um booleano.
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("p.json"));
    {
        QFile f(caminho);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // "t" holds the string true, which must stay a text and must not be coerced by the boolean
        // reader; "b" has the byte-entry shape but content that cannot decode.
        f.write(R"({"n": 1, "l": [true], "b": {"bytes": "@@@"}, "t": "true"})");
    }
    PreferenciasEmArquivo p(caminho);
    QVERIFY(!p.valor(QStringLiteral("n")).has_value());
    QVERIFY(!p.valor(QStringLiteral("l")).has_value());
    QVERIFY(!p.valor(QStringLiteral("b")).has_value());
    QVERIFY(!p.booleano(QStringLiteral("t")).has_value());
    QCOMPARE(p.texto(QStringLiteral("t")), std::optional<QString>(QStringLiteral("true")));

    // Writing an unrelated key afterwards checks that entries the store could not read survive the
    // rewrite: "n" must still be 1 in the raw JSON.
    p.definirBooleano(QStringLiteral("outra"), false);
    QVERIFY(p.ultimaEscritaSalva());
    QFile f(caminho);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    QCOMPARE(o.value(QStringLiteral("n")).toInt(), 1);
    QVERIFY(o.value(QStringLiteral("outra")).isBool());
}

void TestePreferencias::arquivoSoDaPessoa() {
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("Tavelo/preferencias.json"));
    PreferenciasEmArquivo p(caminho);
    p.definirTexto(QStringLiteral("a"), QStringLiteral("b"));
    QVERIFY(p.ultimaEscritaSalva());
    // 0x0077 masks the group and other bits of QFile::Permissions, so the result is empty only
    // when nobody but the owner has any access.
    QCOMPARE(QFile::permissions(caminho) & 0x0077, QFile::Permissions());
    // The same check on the parent folder, which did not exist in the temporary directory, so the
    // store had to create it.
    QCOMPARE(QFile::permissions(pasta.filePath(QStringLiteral("Tavelo"))) & 0x0077, QFile::Permissions());
}

void TestePreferencias::pastaQueNaoDaParaCriarNaoPerdeOValor() {
    QTemporaryDir pasta;
    // A plain file takes the name the store would need as a directory, so creating the folder and
    // saving both fail.
    QFile bloqueio(pasta.filePath(QStringLiteral("arquivo")));
    QVERIFY(bloqueio.open(QIODevice::WriteOnly));
    bloqueio.close();
    // A pasta do arquivo é um arquivo comum: nada dá para salvar.
    PreferenciasEmArquivo p(pasta.filePath(QStringLiteral("arquivo/preferencias.json")));
    p.definirBooleano(QStringLiteral("x"), true);
    QVERIFY(!p.ultimaEscritaSalva());
    // After the failed save, the value is still readable from the same instance.
    QCOMPARE(p.booleano(QStringLiteral("x")), std::optional<bool>(true));
}

// Muitas mudanças seguidas (a escrita vai para a fila): o arquivo termina com o retrato
// mais novo, nunca com um intermediário escrito por último.
void TestePreferencias::mudancasSeguidasTerminamNaUltima() {
    QTemporaryDir pasta;
    const QString caminho = pasta.filePath(QStringLiteral("Tavelo/preferencias.json"));
    {
        PreferenciasEmArquivo p(caminho);
        // Two setters per pass over 200 passes give 400 changes before the removal, each starting
        // its own save.
        for (int i = 0; i < 200; ++i) {
            p.definirTexto(QStringLiteral("n"), QString::number(i));
            p.definirBooleano(QStringLiteral("par"), i % 2 == 0);
        }
        p.remover(QStringLiteral("par"));
        QVERIFY(p.ultimaEscritaSalva());
        // While p is still alive, a fresh instance reads "199", the last value the loop set (i
        // runs from 0 to 199).
        QCOMPARE(PreferenciasEmArquivo(caminho).texto(QStringLiteral("n")), std::optional<QString>(QStringLiteral("199")));
        // This change has no save check; destroying p must still write it, which the read after
        // the block confirms.
        p.definirTexto(QStringLiteral("n"), QStringLiteral("fim"));
    }
    PreferenciasEmArquivo outra(caminho);
    QCOMPARE(outra.texto(QStringLiteral("n")), std::optional<QString>(QStringLiteral("fim")));
    // "par" stays absent because the removal followed every loop write, so no older snapshot
    // overwrote it.
    QVERIFY(!outra.valor(QStringLiteral("par")).has_value());
}

QTEST_GUILESS_MAIN(TestePreferencias)
#include "teste_preferencias.moc"

// Formato selado: derivação da chave, blocos, cabeçalho e arquivos quebrados.
#include "guarda/Cofre.h"
#include "guarda/FalhaDeAutenticacao.h"
#include "guarda/FalhaDeGravacao.h"

#include <QtConcurrent>
#include <QtTest>

#include <algorithm>
#include <cstring>

namespace {

// Calculados à parte (Python `cryptography` e `openssl kdf ... HKDF`) e fixados
// aqui para o formato não derivar:
//   mestra = 00 01 02 … 1f, usuario = "usuária-7", sal "cedros-arquivados".
const QByteArray mestra = [] {
    // Every byte of the derived key and identifier depends on this exact 32-byte sequence, which
    // holds 0 to 31 in order.
    QByteArray m(32, 0);
    for (int i = 0; i < 32; ++i)
        m[i] = char(i);
    return m;
}();
const QString usuario = QStringLiteral("usuária-7");
// Two uses: the value that deriving from mestra and usuario must reproduce, and the key of every
// Cofre made by cofreDeTeste, so audioDeReferencia has to open with it.
const QByteArray chaveEsperada =
    QByteArray::fromHex("a43ffcc6425e495ef6fb37b8a68b2b8d9ba51241959758e6847d1c7e35b7a74c");
// These are the 8 bytes that follow the 4-byte version tag, which together make the 12-byte header
// checked in daPessoaBateComOValorCalculadoAParte.
const QByteArray identificadorEsperado = QByteArray::fromHex("7eb451c34f591f4b");
// The prefix of every audio block context. It must match the text the reference file was sealed
// with, or audioDeReferencia no longer opens.
const QByteArray idTexto = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
// Dois blocos de áudio (contextos "ID:0" e "ID:1", nonces 01…01 e 02…02).
const QByteArray audioDeReferencia = QByteArray::fromHex(
    "545643327eb451c34f591f4b000000270101010101010101010101014bf7b27933c0366998c9ed79fc102f42"
    "a767bbf06c85cd6fe7bea70000002b02020202020202020202020214d78ab3151d053d2bb31b5ce102d985e6"
    "fb72ffd41f6b4f232089e119df65");

// FalhaDeGravacao tells a foreign format from a foreign key only by this exact message, so
// arquivosQuebrados compares the text itself.
const QString formatoDesconhecido = QStringLiteral("Esta gravação não está num formato que o app conhece.");
const QString deOutraChave = QStringLiteral("Esta gravação é de outra pessoa ou foi cifrada com outra chave.");

// Block n is opened with idTexto, ':' and n in decimal, so block 1 uses
// "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0:1". Because the index is part of the context, a block
// moved to another position fails to authenticate.
QByteArray contextoDoAudio(quint64 n) {
    return idTexto + ':' + QByteArray::number(n);
}

// Builds from the fixed key directly, skipping the derivation from mestra.
Cofre cofreDeTeste() {
    return Cofre(chaveEsperada);
}

// Arquivo de áudio com os pedaços dados, selados com os contextos do áudio.
QByteArray arquivoCom(const Cofre& cofre, const QList<QByteArray>& pedacos) {
    // Starts with the 12-byte header. Each piece then adds 4 length bytes, 12 nonce bytes, the
    // text and a 16-byte tag, so the piece "um" adds 34 bytes.
    QByteArray arquivo = cofre.cabecalho();
    for (qsizetype i = 0; i < pedacos.size(); ++i)
        arquivo += cofre.selarBloco(pedacos[i], contextoDoAudio(quint64(i)));
    return arquivo;
}

// texto means the file opens to the given bytes. formato and outraChave mean a FalhaDeGravacao
// with the matching message. autenticacao means a FalhaDeAutenticacao.
enum class Resultado { texto, formato, outraChave, autenticacao };

// Abre pelo caminho de leitura aos pedaços, entregando `passo` bytes por vez.
QByteArray abrirAosPedacos(const Cofre& cofre, const QByteArray& arquivo, qsizetype passo) {
    // This counter of bytes already handed out is shared with the lambda by reference, so each
    // call resumes where the last one stopped.
    qsizetype lidos = 0;
    const auto ler = [&](char* destino, qsizetype maximo) -> qsizetype {
        // A call returns at most passo bytes, at most what the caller asks for, and 0 at the end.
        // With passo 7 and a 34-byte file, successive calls give 7, 7, 7, 7, 6 and then 0.
        const qsizetype n = std::min({passo, maximo, arquivo.size() - lidos});
        std::memcpy(destino, arquivo.constData() + lidos, size_t(n));
        lidos += n;
        return n;
    };
    // The file's real size is passed as the expected size, and contextoDoAudio supplies the
    // context for each block index.
    return cofre.abrirDe(ler, arquivo.size(), contextoDoAudio);
}

}  // namespace

// QTest data columns need the type registered with the meta-type system, or the
// addColumn<Resultado> call would not compile.
Q_DECLARE_METATYPE(Resultado)

class TesteCofre : public QObject {
    Q_OBJECT

private slots:
    void daPessoaBateComOValorCalculadoAParte() {
        const Cofre cofre = Cofre::daPessoa(mestra, usuario);
        QCOMPARE(cofre.chave(), chaveEsperada);
        QCOMPARE(cofre.identificador(), identificadorEsperado);
        QCOMPARE(Cofre(chaveEsperada).identificador(), identificadorEsperado);
        QCOMPARE(Cofre::versao, QByteArray("TVC2"));
        QCOMPARE(Cofre::tamanhoDoCabecalho, 12);
    }

    // The same master secret with different users must give unrelated keys and identifiers, and
    // repeating a derivation must give the same key again.
    void cadaPessoaTemSuaChave() {
        const Cofre a = Cofre::daPessoa(mestra, QStringLiteral("pessoa-a"));
        const Cofre b = Cofre::daPessoa(mestra, QStringLiteral("pessoa-b"));
        QVERIFY(a.chave() != b.chave());
        QVERIFY(a.identificador() != b.identificador());
        QCOMPARE(Cofre::daPessoa(mestra, QStringLiteral("pessoa-a")).chave(), a.chave());
    }

    // Sizes on both sides of 32 (empty, one short, one over, double) must all be refused.
    void chaveSemTrintaEDoisBytesERecusada_data() {
        QTest::addColumn<int>("tamanho");
        QTest::newRow("vazia") << 0;
        QTest::newRow("31") << 31;
        QTest::newRow("33") << 33;
        QTest::newRow("64") << 64;
    }
    void chaveSemTrintaEDoisBytesERecusada() {
        QFETCH(int, tamanho);
        // The constructor must throw before any Cofre exists with a key of the wrong size.
        QVERIFY_THROWS_EXCEPTION(FalhaDeGravacao, Cofre(QByteArray(tamanho, 'k')));
    }

    // The bytes were sealed elsewhere, so any change to the length field, the nonce placement, the
    // tag size or the context text breaks this test.
    void abreArquivoSeladoAParte() {
        QCOMPARE(cofreDeTeste().abrirBlocos(audioDeReferencia, contextoDoAudio),
                 QByteArray("ftyp-iniciomoof-um-segundo"));
    }

    void seladoPorNosAbreEBlocoTemOFormato() {
        const Cofre cofre = cofreDeTeste();
        const QByteArray texto = "segmento de áudio";
        const QByteArray bloco = cofre.selarBloco(texto, "ctx");
        // "segmento de áudio" is 18 bytes in UTF-8, because "á" takes two bytes, so the block is 4
        // + 12 + 18 + 16 = 50 bytes.
        QCOMPARE(bloco.size(), 4 + 12 + texto.size() + 16);
        // The big-endian length counts only what follows it: 18 + 28 = 46.
        QCOMPARE(qFromBigEndian<quint32>(bloco.constData()), quint32(texto.size() + 28));
        QCOMPARE(cofre.abrirBlocos(cofre.cabecalho() + bloco, [](quint64) { return QByteArray("ctx"); }), texto);

        // selar gives a whole file, header included, rather than a bare block.
        const QByteArray selado = cofre.selar(texto, "ID:dados");
        QVERIFY(selado.startsWith("TVC2" + cofre.identificador()));
        QCOMPARE(cofre.abrir(selado, "ID:dados"), texto);
        // selar acrescenta 0x00 ao contexto
        QCOMPARE(cofre.abrirBlocos(selado, [](quint64) { return QByteArray("ID:dados", 9); }), texto);
    }

    // Blocos do tamanho máximo passam pela janela de leitura: vários seguidos,
    // lidos em pedaços que não casam com os blocos, e a folga pedida nas pontas.
    void blocosGrandesAosPedacos() {
        const Cofre cofre = cofreDeTeste();
        const QByteArray maior(qsizetype(Cofre::maiorBloco) - Cofre::acrescimoDoBloco, 'g');
        // Maximum-size, medium and tiny blocks in a row make read boundaries fall inside lengths,
        // nonces and tags.
        const QList<QByteArray> pedacos = {"init", maior, QByteArray(5000, 'p'), maior, maior, "fim"};
        const QByteArray arquivo = arquivoCom(cofre, pedacos);
        const QByteArray esperado = pedacos.join();
        // One step is small and the other large and odd, so blocks and reads almost never line up.
        for (const qsizetype passo : {qsizetype(4096), qsizetype(1000003)})
            QCOMPARE(abrirAosPedacos(cofre, arquivo, passo), esperado);
        // Um tamanho previsto menor que o real (o arquivo cresceu) também abre.
        qsizetype lidos = 0;
        // This reader ignores any step and returns as much as each call asks for.
        const auto ler = [&](char* destino, qsizetype maximo) -> qsizetype {
            const qsizetype n = std::min(maximo, arquivo.size() - lidos);
            std::memcpy(destino, arquivo.constData() + lidos, size_t(n));
            lidos += n;
            return n;
        };
        // The expected size of 100 is far below the real size. The 4096 and 256 ask for free room
        // before and after the result.
        QByteArray comFolga = cofre.abrirDe(ler, 100, contextoDoAudio, 4096, 256);
        QCOMPARE(comFolga, esperado);
        // freeSpaceAtBegin and freeSpaceAtEnd show the room was reserved inside the returned
        // array, not just requested.
        QVERIFY(comFolga.data_ptr().freeSpaceAtBegin() >= 4096);
        QVERIFY(comFolga.data_ptr().freeSpaceAtEnd() >= 256);
    }

    // O maior bloco que a escrita aceita selar é o maior que a leitura aceita abrir.
    void blocoNoLimiteAbreEAcimaNaoESelado() {
        const Cofre cofre = cofreDeTeste();
        const QByteArray maior(qsizetype(Cofre::maiorBloco) - Cofre::acrescimoDoBloco, 'm');
        const QByteArray arquivo = arquivoCom(cofre, {maior});
        // The first length field sits at offset 12, right after the header, and must equal the
        // limit exactly.
        QCOMPARE(qFromBigEndian<quint32>(arquivo.constData() + 12), Cofre::maiorBloco);
        QCOMPARE(cofre.abrirBlocos(arquivo, contextoDoAudio), maior);
        try {
            // One byte more than the largest text makes the block exceed maiorBloco. Sealing must
            // then throw the generic cipher message instead of writing a block the reader would
            // refuse.
            cofre.selarBloco(maior + 'x', "ctx");
            QFAIL("selou um bloco acima do limite");
        } catch (const FalhaDeGravacao& falha) {
            QCOMPARE(falha.mensagem(), QStringLiteral("Não foi possível cifrar a gravação."));
        }
    }

    // A fresh nonce each time makes two seals of the same text and context differ; a fixed nonce
    // would make them equal.
    void mesmoTextoSeladoDuasVezesDaBlocosDiferentes() {
        const Cofre cofre = cofreDeTeste();
        QVERIFY(cofre.selarBloco("igual", "c") != cofre.selarBloco("igual", "c"));
    }

    // An empty piece still makes a 32-byte block that opens to nothing, and the blocks after it
    // still open.
    void blocoVazioAbre() {
        const Cofre cofre = cofreDeTeste();
        const QByteArray arquivo = arquivoCom(cofre, {QByteArray(), "depois"});
        QCOMPARE(cofre.abrirBlocos(arquivo, contextoDoAudio), QByteArray("depois"));
    }

    // Cada jeito de um arquivo estar quebrado e o resultado que ele dá.
    void arquivosQuebrados_data() {
        QTest::addColumn<QByteArray>("arquivo");
        QTest::addColumn<Resultado>("resultado");
        QTest::addColumn<QByteArray>("texto");

        const Cofre cofre = cofreDeTeste();
        const QByteArray cab = cofre.cabecalho();
        const QByteArray bom = arquivoCom(cofre, {"um", "dois", "tres"});
        // b0 = 12 is the end of the header, b1 = 12 + 34 = 46 is the start of "dois", and b2 = 46
        // + 36 = 82 is the start of "tres". The whole file is 82 + 36 = 118 bytes.
        const qsizetype b0 = 12, b1 = b0 + 4 + 28 + 2, b2 = b1 + 4 + 28 + 4;
        // Flips the given bits of one byte in a copy of the good file.
        const auto com = [&](qsizetype pos, char xorComo) {
            QByteArray a = bom;
            a[pos] = char(a[pos] ^ xorComo);
            return a;
        };
        // Writes a 4-byte big-endian length over the one at pos.
        const auto comTamanho = [&](qsizetype pos, quint32 l) {
            QByteArray a = bom;
            qToBigEndian(l, a.data() + pos);
            return a;
        };

        QTest::newRow("vazio") << QByteArray() << Resultado::formato << QByteArray();
        QTest::newRow("11 bytes") << cab.left(11) << Resultado::formato << QByteArray();
        QTest::newRow("tag TVC1") << ("TVC1" + cab.mid(4)) << Resultado::formato << QByteArray();
        QTest::newRow("tag tvc2") << ("tvc2" + bom.mid(4)) << Resultado::formato << QByteArray();
        // The tag is right but the identifier comes from another key, so the file is refused as
        // foreign before any block is tried.
        QTest::newRow("outra impressao digital")
            << ("TVC2" + Cofre(QByteArray(32, 'x')).identificador() + bom.mid(12)) << Resultado::outraChave
            << QByteArray();
        QTest::newRow("de outra pessoa") << arquivoCom(Cofre::daPessoa(mestra, "outra"), {"x"})
                                         << Resultado::outraChave << QByteArray();
        // A file with just the header is valid and opens to empty text.
        QTest::newRow("so cabecalho") << cab << Resultado::texto << QByteArray();
        QTest::newRow("inteiro") << bom << Resultado::texto << QByteArray("umdoistres");
        // Three trailing bytes are too few for a length field and are ignored.
        QTest::newRow("lixo de 3 bytes no fim") << (bom + "abc") << Resultado::texto << QByteArray("umdoistres");
        // b1 + 4 is the first nonce byte of "dois", and b1 + 16 (4 + 12) is the first byte of its
        // ciphertext.
        QTest::newRow("nonce danificado") << com(b1 + 4, 1) << Resultado::autenticacao << QByteArray();
        QTest::newRow("cifrado danificado") << com(b1 + 16, 0x40) << Resultado::autenticacao << QByteArray();
        // b2 - 1 is the last tag byte of "dois".
        QTest::newRow("tag danificada") << com(b2 - 1, 1) << Resultado::autenticacao << QByteArray();
        QTest::newRow("ultimo bloco danificado") << com(bom.size() - 1, 1) << Resultado::autenticacao
                                                 << QByteArray();
        // Swapping blocks 0 and 1 makes each one open with the other's index context.
        QTest::newRow("blocos trocados")
            << (cab + bom.mid(b1, b2 - b1) + bom.mid(b0, b1 - b0) + bom.mid(b2)) << Resultado::autenticacao
            << QByteArray();
        // Block 0 placed again at index 1 is opened with context ":1" and fails.
        QTest::newRow("bloco repetido") << (bom.left(b1) + bom.mid(b0, b1 - b0)) << Resultado::autenticacao
                                        << QByteArray();
        // 0 and 27 are below the 28 bytes of nonce and tag. 29 is below the real 32 of "dois" and
        // cuts the block short.
        QTest::newRow("L = 0") << comTamanho(b1, 0) << Resultado::autenticacao << QByteArray();
        QTest::newRow("L = 27") << comTamanho(b1, 27) << Resultado::autenticacao << QByteArray();
        QTest::newRow("L menor que o bloco") << comTamanho(b1, 29) << Resultado::autenticacao << QByteArray();
        // Cabe no limite mas passa do fim: é a cauda cortada de uma gravação interrompida.
        QTest::newRow("L maior que o arquivo") << comTamanho(b1, 4000) << Resultado::texto << QByteArray("um");
        // A length at the limit that runs past the end counts as a cut tail: block 0 still opens
        // and the rest is dropped.
        QTest::newRow("L no limite, além do fim") << comTamanho(b1, Cofre::maiorBloco) << Resultado::texto
                                                  << QByteArray("um");
        // Acima do limite nenhum bloco existe: é dano, mesmo passando do fim.
        QTest::newRow("L acima do limite") << comTamanho(b1, Cofre::maiorBloco + 1) << Resultado::autenticacao
                                           << QByteArray();
        // 0xFFFFFFFF is above the limit, so it is damage even though it also runs past the end.
        QTest::newRow("L = 0xFFFFFFFF") << comTamanho(b1, 0xFFFFFFFFu) << Resultado::autenticacao << QByteArray();
        // This limit check happens at the first block too, where nothing has opened yet.
        QTest::newRow("L = 0x80000000") << comTamanho(b0, 0x80000000u) << Resultado::autenticacao << QByteArray();
        // XOR 0x01 on the most significant length byte turns 0x00000020 into 0x01000020, far above
        // the limit.
        QTest::newRow("bit alto virado no L do meio") << com(b1, 0x01) << Resultado::autenticacao << QByteArray();
        // A length of 0x00100020 in the last block is expected to be damage, so this value lies
        // above maiorBloco.
        QTest::newRow("L do ultimo acima do limite") << comTamanho(b2, 0x00100020u) << Resultado::autenticacao
                                                     << QByteArray();
        // A selar file sealed with context ":dados" fails when block 0 is opened with the audio
        // context ":0".
        QTest::newRow("dados abertos como audio") << cofre.selar("{}", idTexto + ":dados")
                                                  << Resultado::autenticacao << QByteArray();
    }
    void arquivosQuebrados() {
        QFETCH(QByteArray, arquivo);
        QFETCH(Resultado, resultado);
        QFETCH(QByteArray, texto);
        const Cofre cofre = cofreDeTeste();
        // O arquivo inteiro na memória, e lido aos pedaços (de 7 bytes e de uma vez).
        for (const qsizetype passo : {qsizetype(0), qsizetype(7), arquivo.size() + 1}) {
            try {
                const QByteArray aberto = passo == 0 ? cofre.abrirBlocos(arquivo, contextoDoAudio)
                                                     : abrirAosPedacos(cofre, arquivo, passo);
                QCOMPARE(resultado, Resultado::texto);
                QCOMPARE(aberto, texto);
            } catch (const FalhaDeAutenticacao& falha) {
                QCOMPARE(resultado, Resultado::autenticacao);
                QVERIFY(!falha.descricao().isEmpty());
            } catch (const FalhaDeGravacao& falha) {
                // formato and outraChave differ only in the message, so any other FalhaDeGravacao
                // is compared against deOutraChave.
                QCOMPARE(falha.mensagem(), resultado == Resultado::formato ? formatoDesconhecido : deOutraChave);
            }
        }
    }

    // abrir appends 0x00 to its context, so even the ":0" context does not match the audio block
    // 0.
    void audioAbertoComoDadosFalha() {
        const Cofre cofre = cofreDeTeste();
        const QByteArray audio = arquivoCom(cofre, {"so um"});
        QVERIFY_THROWS_EXCEPTION(FalhaDeAutenticacao, cofre.abrir(audio, idTexto + ":dados"));
        QVERIFY_THROWS_EXCEPTION(FalhaDeAutenticacao, cofre.abrir(audio, idTexto + ":0"));
    }

    // Um corte em qualquer byte deixa abrir tudo o que veio antes do bloco cortado.
    void corteEmQualquerByte() {
        const Cofre cofre = cofreDeTeste();
        const QList<QByteArray> pedacos = {"init", QByteArray(300, 'a'), "fim"};
        const QByteArray arquivo = arquivoCom(cofre, pedacos);
        // Example: pieces of 4, 300 and 3 bytes end at 48, 380 and 415. A cut at 379 must give
        // only "init", and a cut at 415 gives everything.
        for (qsizetype corte = 0; corte <= arquivo.size(); ++corte) {
            const QByteArray cortado = arquivo.left(corte);
            // Below 12 bytes not even the header is whole, so the file is refused as a format
            // error.
            if (corte < 12) {
                QVERIFY_THROWS_EXCEPTION(FalhaDeGravacao, cofre.abrirBlocos(cortado, contextoDoAudio));
                continue;
            }
            QByteArray esperado;
            qsizetype fim = 12;
            for (const QByteArray& p : pedacos) {
                fim += 4 + 28 + p.size();
                if (fim <= corte)
                    esperado += p;
            }
            // The in-memory path and reads of 5 bytes must both give the same prefix for each cut.
            if (cofre.abrirBlocos(cortado, contextoDoAudio) != esperado
                || abrirAosPedacos(cofre, cortado, 5) != esperado)
                QFAIL(qPrintable(QStringLiteral("corte em %1").arg(corte)));
        }
    }

    // Two const Cofre objects are shared by 8 tasks: odd tasks use cofre and even tasks use outro.
    // Each task does 200 seal-and-open rounds, whose results are collected as bools.
    void usadoDeVariasThreads() {
        const Cofre cofre = cofreDeTeste();
        const Cofre outro = Cofre::daPessoa(mestra, "outra");
        QList<int> tarefas(8);
        std::iota(tarefas.begin(), tarefas.end(), 0);
        const QList<bool> ok = QtConcurrent::blockingMapped(tarefas, [&](int t) {
            const Cofre& c = t % 2 ? cofre : outro;
            for (int i = 0; i < 200; ++i) {
                // The text varies by task and round, for example "3005" repeated 50 times, so a
                // mix-up between threads shows up as a mismatch.
                const QByteArray texto = QByteArray::number(t * 1000 + i).repeated(50);
                if (c.abrir(c.selar(texto, "x"), "x") != texto)
                    return false;
            }
            return true;
        });
        QVERIFY(std::all_of(ok.begin(), ok.end(), [](bool b) { return b; }));
    }
};

// Runs the tests without creating a GUI application.
QTEST_GUILESS_MAIN(TesteCofre)
#include "teste_cofre.moc"

// Escrita do áudio selado: cabeçalho, blocos numerados, permissões e falhas de disco.
#include "guarda/Cofre.h"
#include "guarda/EscritaCifrada.h"
#include "guarda/FalhaDeGravacao.h"

#include <QtConcurrent>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The uppercase text of this id is the file name and the prefix of every block context.
const QUuid id("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}");

Cofre cofreDeTeste() {
    // Any 32-byte key will do. Tests only need the writer and the reader to share it.
    return Cofre(QByteArray(32, '\x11'));
}

// The writer must number blocks from 0 with this context form, or abrirBlocos fails.
QByteArray contexto(quint64 n) {
    return "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0:" + QByteArray::number(n);
}

QByteArray ler(const QString& caminho) {
    QFile f(caminho);
    // Returns an empty array when the file cannot be opened.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

mode_t permissoes(const QString& caminho) {
    struct stat st {};
    ::stat(QFile::encodeName(caminho).constData(), &st);
    // Keeps only the permission bits. If stat fails, the zeroed struct gives 0.
    return st.st_mode & 0777;
}

// Limita o tamanho dos arquivos deste processo, como um disco que enche.
struct LimiteDeArquivo {
    // Holds the limits in force before, which the destructor restores. Only the soft limit is
    // changed.
    rlimit antes{};
    explicit LimiteDeArquivo(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &antes);
        rlimit novo = antes;
        novo.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &novo);
    }
    ~LimiteDeArquivo() { ::setrlimit(RLIMIT_FSIZE, &antes); }
};

}  // namespace

class TesteEscritaCifrada : public QObject {
    Q_OBJECT

    QTemporaryDir pasta;
    QString caminho() const { return pasta.filePath("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.audio"); }

private slots:
    void initTestCase() {
        QVERIFY(pasta.isValid());
        // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of killing
        // the test process.
        std::signal(SIGXFSZ, SIG_IGN);
    }
    // Runs after each test, so every test starts without the audio file.
    void cleanup() { QFile::remove(caminho()); }

    // A 5000-byte file readable by others already exists. Construction must cut it down to the
    // 12-byte header and set mode 0600.
    void criaSoOCabecalhoEm0600SubstituindoOAnterior() {
        {
            QFile velho(caminho());
            QVERIFY(velho.open(QIODevice::WriteOnly));
            velho.write(QByteArray(5000, 'v'));
            velho.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        }
        const Cofre cofre = cofreDeTeste();
        EscritaCifrada escrita(caminho(), id, cofre);
        QCOMPARE(ler(caminho()), "TVC2" + cofre.identificador());
        QCOMPARE(permissoes(caminho()), mode_t(0600));
        QVERIFY(escrita.escreveu());
        QVERIFY(!escrita.falhou());
    }

    void blocosNumeradosDesdeZeroAbrem() {
        const Cofre cofre = cofreDeTeste();
        EscritaCifrada escrita(caminho(), id, cofre);
        QVERIFY(escrita.acrescentar("init"));
        QVERIFY(escrita.acrescentar(QByteArray(6000, 's')));
        QVERIFY(escrita.acrescentar(QByteArray()));
        QVERIFY(escrita.acrescentar("fim"));
        // Calling fechar twice must be harmless.
        escrita.fechar();
        escrita.fechar();
        QCOMPARE(cofre.abrirBlocos(ler(caminho()), contexto), "init" + QByteArray(6000, 's') + "fim");
        QVERIFY(escrita.escreveu());
    }

    void semComoCriarOArquivo_data() {
        QTest::addColumn<QString>("onde");
        QTest::newRow("pasta inexistente") << QStringLiteral("nao/existe/x.audio");
        QTest::newRow("e uma pasta") << QStringLiteral("sou-pasta");
    }
    // Both a path through a missing folder and a path that is a folder must make the constructor
    // throw.
    void semComoCriarOArquivo() {
        QFETCH(QString, onde);
        QVERIFY(QDir(pasta.path()).mkpath("sou-pasta"));
        try {
            EscritaCifrada escrita(pasta.filePath(onde), id, cofreDeTeste());
            QFAIL("deveria ter falhado");
        } catch (const FalhaDeGravacao& falha) {
            QCOMPARE(falha.mensagem(), QStringLiteral("Não foi possível criar o arquivo da gravação."));
        }
    }

    // Disco cheio em qualquer ponto do bloco: false, e o arquivo fica só com blocos completos.
    void discoCheioDeixaSoBlocosCompletos_data() {
        // How many bytes of the second 1032-byte block (4 + 28 + 1000) fit before the size limit,
        // down to one byte short.
        QTest::addColumn<int>("cabeNoSegundo");
        QTest::newRow("nada") << 0;
        QTest::newRow("metade do tamanho") << 2;
        QTest::newRow("no nonce") << 10;
        QTest::newRow("no cifrado") << 500;
        QTest::newRow("falta um byte") << 4 + 28 + 1000 - 1;
    }
    void discoCheioDeixaSoBlocosCompletos() {
        QFETCH(int, cabeNoSegundo);
        const Cofre cofre = cofreDeTeste();
        EscritaCifrada escrita(caminho(), id, cofre);
        QVERIFY(escrita.acrescentar("primeiro"));
        const QByteArray depoisDoPrimeiro = ler(caminho());
        {
            LimiteDeArquivo limite(rlim_t(depoisDoPrimeiro.size() + cabeNoSegundo));
            QVERIFY(!escrita.acrescentar(QByteArray(1000, 'b')));
        }
        QVERIFY(escrita.falhou());
        // After a failure, escreveu is false and falhou is true.
        QVERIFY(!escrita.escreveu());
        QCOMPARE(ler(caminho()), depoisDoPrimeiro);
        // Falha pegajosa: nada mais é escrito, nem com o disco livre de novo.
        QVERIFY(!escrita.acrescentar("terceiro"));
        QCOMPARE(ler(caminho()), depoisDoPrimeiro);
        escrita.fechar();
        QCOMPARE(cofre.abrirBlocos(ler(caminho()), contexto), QByteArray("primeiro"));
    }

    // Appending after fechar fails and marks the write as failed; the file keeps only its 12-byte
    // header.
    void acrescentarDepoisDeFecharFalha() {
        EscritaCifrada escrita(caminho(), id, cofreDeTeste());
        escrita.fechar();
        QVERIFY(!escrita.acrescentar("tarde"));
        QVERIFY(escrita.falhou());
        QCOMPARE(ler(caminho()).size(), 12);
    }

    // Pedaços de várias threads entram inteiros, numerados sem buracos.
    void variasThreadsSobATrava() {
        const Cofre cofre = cofreDeTeste();
        EscritaCifrada escrita(caminho(), id, cofre);
        QList<int> threads(4);
        std::iota(threads.begin(), threads.end(), 0);
        // 4 threads each append 100 pieces of 100 equal letters. A total of 40000 bytes with every
        // 100-byte run uniform shows pieces never interleave. Opening with consecutive contexts
        // shows numbering has no gaps.
        QtConcurrent::blockingMap(threads, [&](int t) {
            for (int i = 0; i < 100; ++i)
                escrita.acrescentar(QByteArray(100, char('a' + t)));
        });
        escrita.fechar();
        const QByteArray aberto = cofre.abrirBlocos(ler(caminho()), contexto);
        QCOMPARE(aberto.size(), 4 * 100 * 100);
        for (qsizetype p = 0; p < aberto.size(); p += 100)
            QCOMPARE(aberto.mid(p, 100), QByteArray(100, aberto[p]));
        QVERIFY(escrita.escreveu());
    }
};

QTEST_GUILESS_MAIN(TesteEscritaCifrada)
#include "teste_escrita_cifrada.moc"

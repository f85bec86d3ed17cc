// Leitura do áudio para ouvir: pedaços de 10 s da memória, fim, escolha dos canais.

#include "DecodificarAudio.h"
#include "TonsGravados.h"
#include "gravacao/LeituraDoAudio.h"
#include "gravacao/Reprodutor.h"
#include "guarda/FalhaDeGravacao.h"

#include <QtTest>

namespace {

// Frequência dominante de um canal de amostras intercaladas.
double frequenciaDoCanal(const LeituraDoAudio::Pedaco& p, int canais, int canal, int taxa) {
    // Builds a mono copy of one channel by reading every `canais`-th sample starting at index
    // `canal`; with 2 channels, `canal` 1 reads indices 1, 3, 5 and so on.
    std::vector<float> x;
    for (std::int64_t i = 0; i < p.quadros; ++i)
        x.push_back(p.amostras[static_cast<std::size_t>(i * canais + canal)]);
    return frequenciaDominante(x, taxa, x.size() / 4, 8192);
}

}  // namespace

class TesteLeituraDoAudio : public QObject {
    Q_OBJECT

private slots:
    void pedacosDeDezSegundos_data() {
        QTest::addColumn<qint64>("quadros");
        QTest::addColumn<QList<qint64>>("pedacos");
        // At 16 kHz a 10 s piece is 160000 frames, so 400000 frames split as 160000 + 160000 and a
        // remainder of 80000.
        QTest::newRow("25 s") << qint64(400000) << QList<qint64>{160000, 160000, 80000};
        QTest::newRow("menos de 10 s") << qint64(48000) << QList<qint64>{48000};
        // An exact multiple must end with `fim` on the second full piece, not on an extra empty
        // piece.
        QTest::newRow("20 s exatos") << qint64(320000) << QList<qint64>{160000, 160000};
        // A single frame past 10 s must come out as its own one-frame piece rather than be
        // dropped.
        QTest::newRow("um quadro a mais") << qint64(160001) << QList<qint64>{160000, 1};
    }
    void pedacosDeDezSegundos() {
        QFETCH(qint64, quadros);
        QFETCH(QList<qint64>, pedacos);
        const QByteArray m4a = m4aComTons(quadros, 440, 1000);
        auto leitura = LeituraDoAudio::abrir(m4a);
        QCOMPARE(leitura->taxa(), 16000);
        QCOMPARE(leitura->canais(), 2);
        QCOMPARE(leitura->comprimento(), quadros);
        for (int i = 0; i < pedacos.size(); ++i) {
            // Each call asks for 10 × taxa frames; the piece holds interleaved stereo, so
            // `amostras` has twice `quadros`, and only the last piece has `fim` set.
            auto p = leitura->ler(10 * leitura->taxa());
            QVERIFY(p);
            QCOMPARE(p->quadros, pedacos[i]);
            QCOMPARE(qint64(p->amostras.size()), pedacos[i] * 2);
            QCOMPARE(p->fim, i == pedacos.size() - 1);
        }
        // Once the last piece is out, ler returns nothing and the position stays at the full
        // length.
        QVERIFY(!leitura->ler(10 * leitura->taxa()));
        QCOMPARE(leitura->posicao(), quadros);
    }

    // O que sai é o que foi gravado: sem o atraso do codificador, cada tom no seu canal.
    void tonsNosSeusCanais() {
        auto leitura = LeituraDoAudio::abrir(m4aComTons(32000, 440, 1000));
        // Asks for 160000 frames when only 32000 exist, so one piece holds the whole recording.
        auto p = leitura->ler(160000);
        QVERIFY(p);
        QVERIFY(std::abs(frequenciaDoCanal(*p, 2, 0, 16000) - 440) < 5);
        QVERIFY(std::abs(frequenciaDoCanal(*p, 2, 1, 16000) - 1000) < 5);
        // O começo já é o tom (nada de silêncio do atraso do AAC).
        float pico = 0;
        // Index i*2 is the left channel. Frames 200 to 399 are 12.5 to 25 ms in at 16 kHz.
        for (int i = 200; i < 400; ++i) pico = std::max(pico, std::abs(p->amostras[static_cast<std::size_t>(i * 2)]));
        QVERIFY2(pico > 0.2f, qPrintable(QString::number(pico)));
    }

    void selecionarCanais_data() {
        QTest::addColumn<Canal>("canal");
        QTest::addColumn<double>("esquerda");
        QTest::addColumn<double>("direita");
        // Channel 0 carries 440 Hz and channel 1 carries 1000 Hz. microfone copies channel 0 to
        // both outputs, and computador copies channel 1 to both.
        QTest::newRow("ambos") << Canal::ambos << 440.0 << 1000.0;
        QTest::newRow("microfone") << Canal::microfone << 440.0 << 440.0;
        QTest::newRow("computador") << Canal::computador << 1000.0 << 1000.0;
    }
    void selecionarCanais() {
        QFETCH(Canal, canal);
        QFETCH(double, esquerda);
        QFETCH(double, direita);
        auto leitura = LeituraDoAudio::abrir(m4aComTons(32000, 440, 1000));
        // selecionar keeps the frame count: 32000 frames in and 32000 frames out.
        auto p = Reprodutor::selecionar(*leitura->ler(160000), 2, canal);
        QCOMPARE(p.quadros, qint64(32000));
        QVERIFY(std::abs(frequenciaDoCanal(p, 2, 0, 16000) - esquerda) < 5);
        QVERIFY(std::abs(frequenciaDoCanal(p, 2, 1, 16000) - direita) < 5);
    }

    void selecionarSemOCanalPedido() {
        // The initializer fills amostras, quadros and fim in that order. With one channel there is
        // nothing to pick, so each choice must return the samples unchanged.
        LeituraDoAudio::Pedaco mono{{0.1f, 0.2f, 0.3f}, 3, true};
        const auto p = Reprodutor::selecionar(mono, 1, Canal::computador);
        QCOMPARE(p.amostras, mono.amostras);
        const auto q = Reprodutor::selecionar(mono, 1, Canal::microfone);
        QCOMPARE(q.amostras, mono.amostras);
    }

    void textosDosCanais() {
        QStringList textos;
        for (Canal c : todosOsCanais) textos << textoDoCanal(c);
        QCOMPARE(textos, (QStringList{"Os dois", "Microfone", "Computador"}));
    }

    void bytesQueNaoSaoAudio_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("vazio") << QByteArray();
        QTest::newRow("lixo") << QByteArray(4096, 'x');
        // Keeps only the first 40 bytes of a valid file, so the header is cut off.
        QTest::newRow("cortado no começo") << m4aComTons(16000, 440, 1000).left(40);
    }
    void bytesQueNaoSaoAudio() {
        QFETCH(QByteArray, bytes);
        // abrir reports bad bytes by throwing FalhaDeGravacao, not by returning an empty reader.
        QVERIFY_THROWS_EXCEPTION(FalhaDeGravacao, LeituraDoAudio::abrir(bytes));
    }

    // Só o segmento de inicialização: abre, mas não há nada para ler.
    void semFragmentos() {
        const QByteArray m4a = m4aComTons(16000, 440, 1000);
        // O primeiro segmento entregue é o de inicialização (ftyp + moov).
        QByteArray inicio;
        // Keeps the first segment the writer delivers and ignores the rest. Returning true accepts
        // every segment.
        Escritor escritor(2, [&inicio](const QByteArray& s) {
            if (inicio.isEmpty()) inicio = s;
            return true;
        });
        escritor.acrescentar({std::vector<float>(16000, 0.1f), std::vector<float>(16000, 0.1f)});
        escritor.finalizar();
        // Checks that the captured segment opens the same way as a full file made by m4aComTons.
        QVERIFY(m4a.startsWith(inicio.left(8)));
        auto leitura = LeituraDoAudio::abrir(inicio);
        QCOMPARE(leitura->comprimento(), 0);
        QVERIFY(!leitura->ler(160000));
    }

    // Um arquivo cortado no meio de um fragmento toca o que tem e termina.
    void cortadoNoMeio() {
        const QByteArray m4a = m4aComTons(5 * 16000, 440, 1000);
        // Keeps 60% of the bytes of a 5 s file, so the cut falls inside the data.
        auto leitura = LeituraDoAudio::abrir(m4a.left(m4a.size() * 6 / 10));
        std::int64_t total = 0;
        bool fim = false;
        // Reads at most ten 1 s pieces, which is more than 5 s needs. It stops on `fim` or on an
        // empty read.
        for (int i = 0; i < 10 && !fim; ++i) {
            auto p = leitura->ler(16000);
            if (!p) break;
            total += p->quadros;
            fim = p->fim;
        }
        QVERIFY(fim);
        // Something past the first second must survive the cut, and less than the full 5 s can.
        QVERIFY(total > 16000 && total < 5 * 16000);
        QVERIFY(!leitura->ler(16000));
    }
};

QTEST_GUILESS_MAIN(TesteLeituraDoAudio)
#include "teste_leitura_do_audio.moc"

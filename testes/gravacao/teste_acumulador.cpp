// Acumulador: os pedaços intercalados do servidor de som viram blocos planos de tamanho fixo,
// sem perder, repetir ou trocar de canal nenhuma amostra.

#include "gravacao/Acumulador.h"

#include <QtTest>

#include <vector>

namespace {

// A amostra do quadro q no canal c: única, para achar qualquer troca.
float amostra(std::size_t q, int c) { return static_cast<float>(q * 100 + static_cast<std::size_t>(c)); }

}  // namespace

// Each test feeds interleaved chunks to the Acumulador through acrescentar and collects, through
// the entregar callback, the planar blocks it hands out.
class TesteAcumulador : public QObject {
    Q_OBJECT

private slots:
    void blocosPlanosDeTamanhoFixo_data() {
        QTest::addColumn<int>("canaisDeEntrada");
        QTest::addColumn<int>("canais");
        QTest::addColumn<int>("quadrosPorBloco");
        QTest::addColumn<QList<int>>("pedacos");  // quadros de cada pedaço entregue pelo servidor
        // 5 × 100 + 37 = 537 frames at 441 per block give one full block during the feeding and 96
        // frames that only esvaziar delivers.
        QTest::newRow("mono, pedaços menores que o bloco") << 1 << 1 << 441 << QList<int>{100, 100, 100, 100, 100, 37};
        QTest::newRow("estéreo, pedaços de 10 ms num bloco de 100 ms") << 2 << 2 << 4410 << QList<int>(25, 441);
        // 1003 frames at 64 per block: the first chunk alone closes 15 blocks (960 frames), and 43
        // frames stay buffered.
        QTest::newRow("pedaço maior que vários blocos") << 2 << 2 << 64 << QList<int>{1000, 3};
        // The first chunk fills exactly one block and 25 + 25 fill the second, so 101 frames leave
        // one frame buffered.
        QTest::newRow("pedaço que fecha o bloco certinho") << 1 << 1 << 50 << QList<int>{50, 25, 25, 1};
        // Only channels 0 and 1 of each six-channel frame may come out; since amostra encodes the
        // channel, picking any other one fails the check.
        QTest::newRow("seis canais, ficam os dois primeiros") << 6 << 2 << 10 << QList<int>{7, 7, 7, 7};
        QTest::newRow("estéreo para mono") << 2 << 1 << 16 << QList<int>{5, 40, 1};
        // Eleven one-frame chunks: two blocks of 4, then 3 frames for esvaziar.
        QTest::newRow("quadro a quadro") << 3 << 3 << 4 << QList<int>(11, 1);
    }
    void blocosPlanosDeTamanhoFixo() {
        QFETCH(int, canaisDeEntrada);
        QFETCH(int, canais);
        QFETCH(int, quadrosPorBloco);
        QFETCH(QList<int>, pedacos);
        std::vector<BlocoDeAudio> blocos;
        auto entregar = [&](BlocoDeAudio b) { blocos.push_back(std::move(b)); };
        Acumulador acumulador;
        // The rate, channel count and block size given here are the ones every block must carry;
        // acrescentar only accepts data after this call.
        acumulador.configurar(44100, canais, static_cast<std::size_t>(quadrosPorBloco), entregar);

        std::size_t total = 0;
        for (const int quadros : pedacos) {
            std::vector<float> intercalado;
            // Each sample carries its global frame index (total + q), so the check further down
            // also catches reordering across chunk boundaries.
            for (int q = 0; q < quadros; ++q)
                for (int c = 0; c < canaisDeEntrada; ++c) intercalado.push_back(amostra(total + static_cast<std::size_t>(q), c));
            // The length is passed in bytes, not samples, and the input channel count is given
            // apart from the configured one.
            acumulador.acrescentar(intercalado.data(), intercalado.size() * sizeof(float), canaisDeEntrada, entregar);
            total += static_cast<std::size_t>(quadros);
        }
        // Only full blocks are delivered while feeding; the rest is reported by quadrosGuardados.
        const std::size_t inteiros = total / static_cast<std::size_t>(quadrosPorBloco);
        QCOMPARE(blocos.size(), inteiros);
        QCOMPARE(acumulador.quadrosGuardados(), total % static_cast<std::size_t>(quadrosPorBloco));
        acumulador.esvaziar(entregar);
        QCOMPARE(acumulador.quadrosGuardados(), std::size_t{0});
        // esvaziar adds one shorter block only when frames remain.
        QCOMPARE(blocos.size(), inteiros + (total % static_cast<std::size_t>(quadrosPorBloco) ? 1 : 0));

        // q is not reset per block, so the frame numbering must continue from one block to the
        // next.
        std::size_t q = 0;
        for (std::size_t b = 0; b < blocos.size(); ++b) {
            const BlocoDeAudio& bloco = blocos[b];
            QCOMPARE(bloco.taxa, 44100.0);
            QCOMPARE(bloco.canais, canais);
            // Only the block from esvaziar may be shorter.
            if (b < inteiros) QCOMPARE(bloco.quadros(), static_cast<std::size_t>(quadrosPorBloco));
            for (std::size_t i = 0; i < bloco.quadros(); ++i, ++q)
                for (int c = 0; c < canais; ++c)
                    if (bloco.canal(c)[i] != amostra(q, c))
                        QFAIL(qPrintable(QStringLiteral("bloco %1, quadro %2, canal %3: %4 em vez de %5")
                                             .arg(b).arg(i).arg(c).arg(bloco.canal(c)[i]).arg(amostra(q, c))));
        }
        // The frames delivered add up to those fed, so none were lost or repeated.
        QCOMPARE(q, total);
    }

    // Menos canais na entrada que os configurados, ou nada: nada entra.
    void entradaQueNaoServeNaoEntra() {
        std::vector<BlocoDeAudio> blocos;
        auto entregar = [&](BlocoDeAudio b) { blocos.push_back(std::move(b)); };
        Acumulador acumulador;
        acumulador.configurar(48000, 2, 4, entregar);
        const std::vector<float> mono(8, 1.0f);
        // A mono input against two configured channels is dropped whole.
        acumulador.acrescentar(mono.data(), mono.size() * sizeof(float), 1, entregar);
        // A null pointer is dropped even with a nonzero size.
        acumulador.acrescentar(nullptr, 64, 2, entregar);
        QCOMPARE(acumulador.quadrosGuardados(), std::size_t{0});
        acumulador.esvaziar(entregar);
        QVERIFY(blocos.empty());
    }

    // Trocar o formato entrega antes o bloco incompleto, no formato antigo.
    void trocarOFormatoEntregaOQueHavia() {
        std::vector<BlocoDeAudio> blocos;
        auto entregar = [&](BlocoDeAudio b) { blocos.push_back(std::move(b)); };
        Acumulador acumulador;
        acumulador.configurar(44100, 2, 10, entregar);
        const std::vector<float> tres{1, 2, 3, 4, 5, 6};
        acumulador.acrescentar(tres.data(), tres.size() * sizeof(float), 2, entregar);
        // The new format flushes the three frames buffered so far first, still at 44100.
        acumulador.configurar(48000, 1, 10, entregar);
        QCOMPARE(blocos.size(), std::size_t{1});
        QCOMPARE(blocos[0].taxa, 44100.0);
        // The interleaved pairs (1,2), (3,4), (5,6) become channel 0 then channel 1:
        // {1,3,5,2,4,6}.
        QCOMPARE(blocos[0].amostras, (std::vector<float>{1, 3, 5, 2, 4, 6}));
        acumulador.acrescentar(tres.data(), tres.size() * sizeof(float), 1, entregar);
        acumulador.esvaziar(entregar);
        QCOMPARE(blocos.size(), std::size_t{2});
        QCOMPARE(blocos[1].taxa, 48000.0);
        // With one channel the six floats are six mono frames, so the planar block equals the
        // input.
        QCOMPARE(blocos[1].amostras, tres);
    }
};

QTEST_APPLESS_MAIN(TesteAcumulador)
#include "teste_acumulador.moc"

// ParaMono16k: qualquer bloco em mono float a 16 kHz, sem emendas entre blocos.

#include "DecodificarAudio.h"
#include "gravacao/ParaMono16k.h"

#include <QtTest>

#include <cmath>
#include <numbers>

namespace {

// Bloco com o mesmo tom em todos os canais, a partir do quadro `inicio`.
BlocoDeAudio tom(double hz, double taxa, int canais, std::int64_t inicio, std::size_t quadros) {
    BlocoDeAudio b{taxa, canais, std::vector<float>(static_cast<std::size_t>(canais) * quadros)};
    for (int c = 0; c < canais; ++c)
        for (std::size_t i = 0; i < quadros; ++i)
            b.canal(c)[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(inicio + static_cast<std::int64_t>(i)) / taxa));
    return b;
}

} // namespace

class TesteMisturaConversao : public QObject {
    Q_OBJECT

private slots:
    // Cerca de quadros × 16 000 ÷ taxa, nunca mais que a capacidade (+64).
    void quantidade_data() {
        QTest::addColumn<double>("taxa");
        QTest::addColumn<int>("canais");
        QTest::addColumn<int>("quadros");
        QTest::addColumn<int>("minimo");
        QTest::addColumn<int>("maximo");
        QTest::newRow("48 kHz estéreo, 4 800 quadros") << 48000.0 << 2 << 4800 << 1550 << 1664;
        QTest::newRow("44,1 kHz mono, 4 410 quadros") << 44100.0 << 1 << 4410 << 1550 << 1664;
        QTest::newRow("16 kHz mono passa igual") << 16000.0 << 1 << 1600 << 1600 << 1600;
        QTest::newRow("8 kHz estéreo") << 8000.0 << 2 << 800 << 1550 << 1664;
        QTest::newRow("96 kHz, 6 canais") << 96000.0 << 6 << 9600 << 1550 << 1664;
        QTest::newRow("um quadro só") << 48000.0 << 2 << 1 << 0 << 64;
    }
    void quantidade() {
        QFETCH(double, taxa);
        QFETCH(int, canais);
        QFETCH(int, quadros);
        QFETCH(int, minimo);
        QFETCH(int, maximo);
        ParaMono16k conversor;
        const auto saida = conversor.converter(tom(440, taxa, canais, 0, std::size_t(quadros)));
        QVERIFY2(int(saida.size()) >= minimo && int(saida.size()) <= maximo, qPrintable(QString::number(saida.size())));
    }

    // Média simples dos canais (a 16 kHz o conversor não mexe nos valores).
    void mediaDosCanais() {
        ParaMono16k conversor;
        BlocoDeAudio b{16000, 3, {}};
        for (const float v : {0.5f, 0.25f, -0.15f})
            b.amostras.insert(b.amostras.end(), 100, v);
        const auto saida = conversor.converter(b);
        QCOMPARE(saida.size(), std::size_t(100));
        for (const float v : saida)
            QCOMPARE(v, (0.5f + 0.25f - 0.15f) / 3.0f);
    }

    // O estado passa de um bloco ao outro: muitos blocos pequenos dão o mesmo
    // total que um grande, e o tom sai contínuo.
    void semEmendaEntreBlocos() {
        ParaMono16k conversor;
        std::vector<float> saida;
        for (int k = 0; k < 100; ++k) {
            const auto parte = conversor.converter(tom(440, 48000, 2, k * 480, 480));
            saida.insert(saida.end(), parte.begin(), parte.end());
        }
        QCOMPARE(conversor.taxaDeEntrada(), 48000);
        QVERIFY2(saida.size() >= 16000 - 64 && saida.size() <= 16000, qPrintable(QString::number(saida.size())));
        // Nenhum salto maior que o de um seno de 440 Hz entre duas amostras.
        const double passo = 0.5 * 2 * std::numbers::pi * 440 / 16000;
        for (std::size_t i = 200; i < saida.size(); ++i)
            QVERIFY2(std::abs(saida[i] - saida[i - 1]) < passo * 1.1, qPrintable(QString::number(i)));
        QVERIFY(std::abs(frequenciaDominante(saida, 16000, 200) - 440) < 2);
    }

    // Taxa nova no meio (outro aparelho): conversor novo na taxa nova; o que já
    // saiu continua valendo.
    void trocaDeTaxa() {
        ParaMono16k conversor;
        std::vector<float> antes;
        for (int k = 0; k < 5; ++k) {
            const auto parte = conversor.converter(tom(440, 48000, 2, k * 4800, 4800));
            antes.insert(antes.end(), parte.begin(), parte.end());
        }
        QVERIFY2(antes.size() >= 8000 - 64, qPrintable(QString::number(antes.size())));
        std::vector<float> depois;
        for (int k = 0; k < 5; ++k) {
            const auto parte = conversor.converter(tom(440, 44100, 1, k * 4410, 4410));
            depois.insert(depois.end(), parte.begin(), parte.end());
        }
        QCOMPARE(conversor.taxaDeEntrada(), 44100);
        QVERIFY2(depois.size() >= 8000 - 64 && depois.size() <= 8000, qPrintable(QString::number(depois.size())));
        // Com o conversor antigo (48 kHz) o tom sairia a 479 Hz.
        QVERIFY(std::abs(frequenciaDominante(depois, 16000, 200) - 440) < 2);
        QVERIFY(std::abs(frequenciaDominante(antes, 16000, 200) - 440) < 2);
    }

    // Bloco sem quadros ou sem formato não dá nada e não estraga o que vem depois.
    void blocosVazios_data() {
        QTest::addColumn<double>("taxa");
        QTest::addColumn<int>("canais");
        QTest::addColumn<int>("quadros");
        QTest::newRow("sem quadros") << 48000.0 << 2 << 0;
        QTest::newRow("sem canais") << 48000.0 << 0 << 0;
        QTest::newRow("taxa zero") << 0.0 << 2 << 100;
        QTest::newRow("taxa negativa") << -44100.0 << 1 << 100;
    }
    void blocosVazios() {
        QFETCH(double, taxa);
        QFETCH(int, canais);
        QFETCH(int, quadros);
        ParaMono16k conversor;
        const auto primeiro = conversor.converter(tom(440, 48000, 2, 0, 4800));
        BlocoDeAudio vazio{taxa, canais, std::vector<float>(std::size_t(std::max(canais, 1)) * std::size_t(quadros), 0.1f)};
        QVERIFY(conversor.converter(vazio).empty());
        const auto seguinte = conversor.converter(tom(440, 48000, 2, 4800, 4800));
        QCOMPARE(seguinte.size(), std::size_t(1600));
        QCOMPARE(conversor.taxaDeEntrada(), 48000);
        QVERIFY(!primeiro.empty());
    }
};

QTEST_GUILESS_MAIN(TesteMisturaConversao)
#include "teste_mistura_conversao.moc"

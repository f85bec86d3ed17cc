// Misturador: alinhamento do microfone com o computador, pico e o caminho
// inteiro até o .m4a.

#include "DecodificarAudio.h"
#include "gravacao/Misturador.h"

#include <QtTest>

#include <cmath>
#include <numbers>
#include <thread>

namespace {

// Guarda o que o misturador escreveria, sem codificar.
class EscritorQueColeta : public Escritor {
public:
    // A two-channel writer that stores each write in blocos and counts calls to finalizar, without
    // encoding anything.
    EscritorQueColeta() : Escritor(2) {}
    void acrescentar(const std::vector<std::vector<float>>& canais) override { blocos.push_back(canais); }
    void finalizar() override { ++finalizacoes; }

    // One entry per write; each entry holds one vector per channel.
    std::vector<std::vector<std::vector<float>>> blocos;
    // Lets tests check that finalizar runs exactly once, even when encerrar is called again.
    int finalizacoes = 0;
};

// Amostras numeradas: a i-ésima do microfone vale +(i+1)/65536, a do computador
// −(i+1)/65536. Um canal escrito se descreve por trechos: "m0+480" (microfone
// 0…479), "c480+520" (computador 480…999), "z280" (280 zeros).
float marca(char fonte, std::size_t i) {
    // The +1 keeps index 0 away from 0.0, which descrever would read as silence. Example:
    // microphone sample 0 is 1/65536, and computer sample 4 is −5/65536.
    const float v = static_cast<float>(i + 1) / 65536.0f;
    return fonte == 'm' ? v : -v;
}

QString descrever(const std::vector<float>& canal) {
    QStringList trechos;
    std::size_t i = 0;
    while (i < canal.size()) {
        std::size_t j = i + 1;
        // A run of exact zeros is written as "z" plus its length.
        if (canal[i] == 0.0f) {
            while (j < canal.size() && canal[j] == 0.0f)
                ++j;
            trechos << QStringLiteral("z%1").arg(j - i);
        } else {
            // The sign tells the source: positive is the microphone and negative is the computer.
            const char fonte = canal[i] > 0 ? 'm' : 'c';
            // Gets the index back from the value. For example, −5/65536 gives |v|×65536 = 5, so
            // the computer index is 4.
            const auto primeira = static_cast<std::size_t>(std::lround(std::abs(canal[i]) * 65536.0f)) - 1;
            // The run grows only while each next sample is the next consecutive mark from the same
            // source. A gap, a reorder or a change of source starts a new run.
            while (j < canal.size() && canal[j] == marca(fonte, primeira + (j - i)))
                ++j;
            // Writes a run as source, first index and length. For example, computer samples 4 to 6
            // become "c4+3".
            trechos << QStringLiteral("%1%2+%3").arg(QChar::fromLatin1(fonte)).arg(primeira).arg(j - i);
        }
        i = j;
    }
    return trechos.join(' ');
}

// Bloco mono a 16 kHz: passa pelo conversor sem mudar nada.
BlocoDeAudio numerado(char fonte, std::size_t de, std::size_t n) {
    BlocoDeAudio b{16000, 1, std::vector<float>(n)};
    for (std::size_t i = 0; i < n; ++i)
        b.amostras[i] = marca(fonte, de + i);
    return b;
}

BlocoDeAudio tomEstereo(double hz, double taxa, std::int64_t inicio, std::size_t quadros) {
    BlocoDeAudio b{taxa, 2, std::vector<float>(2 * quadros)};
    for (std::size_t i = 0; i < quadros; ++i) {
        // The phase uses the absolute frame inicio+i, so consecutive blocks join with no jump.
        // Both channels get the same 0.4-amplitude value.
        const auto v = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(inicio + static_cast<std::int64_t>(i)) / taxa));
        b.canal(0)[i] = v;
        b.canal(1)[i] = v;
    }
    return b;
}

} // namespace

class TesteMistura : public QObject {
    Q_OBJECT

private slots:
    // Cada evento: "m480" (bloco de 480 amostras do microfone), "c1000"
    // (do computador). Cada escrita: "microfone | computador".
    void alinhamento_data() {
        QTest::addColumn<QStringList>("eventos");
        QTest::addColumn<QStringList>("escritas");
        QTest::addColumn<QStringList>("escritasNoFim");

        QTest::newRow("só microfone: computador em silêncio")
            << QStringList{"m480", "m480"} << QStringList{"m0+480 | z480", "m480+480 | z480"} << QStringList{};
        // Computer audio waiting reaches 8001 frames, past 8000, so all but 1600 go out alone:
        // 8001 − 1600 = 6401. encerrar flushes the remaining 1600 with microphone zeros.
        QTest::newRow("só computador: nada até passar de 8 000, depois tudo menos 1 600")
            << QStringList{"c4000", "c4000", "c1"} << QStringList{"z6401 | c0+6401"}
            << QStringList{"z1600 | c6401+1600"};
        // 8000 waiting is not past the limit, so nothing goes out alone. m100 pairs with the first
        // 100, and encerrar writes the other 7900.
        QTest::newRow("8 000 esperando ainda não saem")
            << QStringList{"c8000", "m100"} << QStringList{"m0+100 | c0+100"} << QStringList{"z7900 | c100+7900"};
        QTest::newRow("480 do microfone contra 1 000 esperando: 480 pareadas, 520 esperam")
            << QStringList{"c1000", "m480"} << QStringList{"m0+480 | c0+480"} << QStringList{"z520 | c480+520"};
        // The first 1000 microphone frames have no partner, so the computer side gets zeros.
        // Later, c300 waits, and m500 pairs with those 300 plus 200 zeros.
        QTest::newRow("microfone adiantado: o excesso vai com silêncio, o atraso pareia depois")
            << QStringList{"m1000", "c300", "m500"} << QStringList{"m0+1000 | z1000", "m1000+500 | c0+300 z200"}
            << QStringList{};
        // 9000 waiting is past 8000, so 9000 − 1600 = 7400 go out alone. m1000 then pairs with
        // computer samples 7400 to 8399, leaving 600 for the end.
        QTest::newRow("microfone meio segundo atrás: sai o computador e a almofada espera")
            << QStringList{"c9000", "m1000"} << QStringList{"z7400 | c0+7400", "m0+1000 | c7400+1000"}
            << QStringList{"z600 | c8400+600"};
        QTest::newRow("blocos sem quadros não escrevem nada")
            << QStringList{"m0", "c0", "m10"} << QStringList{"m0+10 | z10"} << QStringList{};
    }
    // Keeps a running sample index per source, so each block's marks continue where that source's
    // last block stopped and descrever sees unbroken runs.
    void alinhamento() {
        QFETCH(QStringList, eventos);
        QFETCH(QStringList, escritas);
        QFETCH(QStringList, escritasNoFim);

        auto coleta = std::make_unique<EscritorQueColeta>();
        auto* escritor = coleta.get();
        Misturador misturador(std::move(coleta));
        std::size_t mic = 0, comp = 0;
        for (const QString& e : eventos) {
            // The count is the text after the leading letter; "m480" gives 480.
            const auto n = e.mid(1).toULong();
            if (e.startsWith('m')) {
                misturador.receberMicrofone(numerado('m', mic, n));
                mic += n;
            } else {
                misturador.receberComputador(numerado('c', comp, n));
                comp += n;
            }
        }
        misturador.encerrar();
        QCOMPARE(escritor->finalizacoes, 1);

        QStringList obtidas;
        for (const auto& bloco : escritor->blocos) {
            // Every write must have two channels of equal length, or the "mic | computer"
            // description would not line up.
            QCOMPARE(bloco.size(), std::size_t(2));
            QCOMPARE(bloco[0].size(), bloco[1].size());
            obtidas << descrever(bloco[0]) + QStringLiteral(" | ") + descrever(bloco[1]);
        }
        // Writes made while receiving come first, then those made by encerrar.
        QCOMPARE(obtidas, escritas + escritasNoFim);
    }

    // O que sai no fim só sai no encerrar(), e depois dele nada mais entra.
    void encerrarEscreveOQueEspera() {
        auto coleta = std::make_unique<EscritorQueColeta>();
        auto* escritor = coleta.get();
        Misturador misturador(std::move(coleta));
        misturador.receberComputador(numerado('c', 0, 1000));
        misturador.receberMicrofone(numerado('m', 0, 480));
        QVERIFY(misturador.encerrar());
        // The two blocks are the pairing of 480 and the 520 flushed by encerrar.
        QCOMPARE(escritor->blocos.size(), std::size_t(2));
        // Audio that arrives after encerrar must not be written.
        misturador.receberMicrofone(numerado('m', 480, 480));
        QVERIFY(misturador.encerrar()); // repete a resposta, não finaliza de novo
        QCOMPARE(escritor->blocos.size(), std::size_t(2));
        QCOMPARE(escritor->finalizacoes, 1);
    }

    void pico_data() {
        QTest::addColumn<QList<float>>("computador");
        QTest::addColumn<bool>("ouviu");
        QTest::addColumn<float>("pico");
        // Whether the computer was heard and its peak depend only on computer samples. No block or
        // all exact zeros means not heard with a peak of 0, while a single −0.0001 counts,
        // measured by absolute value.
        QTest::newRow("sem computador") << QList<float>{} << false << 0.0f;
        QTest::newRow("zeros exatos") << QList<float>(3200, 0.0f) << false << 0.0f;
        QList<float> umaAmostra(3200, 0.0f);
        umaAmostra[1234] = -0.0001f;
        QTest::newRow("uma amostra de -0,0001") << umaAmostra << true << 0.0001f;
        QTest::newRow("o maior valor absoluto") << QList<float>{0.25f, -0.75f, 0.5f} << true << 0.75f;
    }
    void pico() {
        QFETCH(QList<float>, computador);
        QFETCH(bool, ouviu);
        QFETCH(float, pico);
        Misturador misturador(std::make_unique<EscritorQueColeta>());
        // Microphone audio is fed so pairing happens, but it must not change the peak.
        misturador.receberMicrofone(numerado('m', 0, 4000)); // o microfone não conta
        // An empty row means no computer block is sent at all.
        if (!computador.isEmpty())
            misturador.receberComputador(BlocoDeAudio{16000, 1, std::vector<float>(computador.begin(), computador.end())});
        QCOMPARE(misturador.encerrar(), ouviu);
        QCOMPARE(misturador.pico(), pico);
    }

    // Do microfone e do computador a 48 kHz estéreo, entregues de duas threads,
    // até o .m4a: 440 Hz no canal 1, 1 000 Hz no canal 2.
    void doisTonsAteOArquivo() {
        QByteArrayList segmentos;
        std::mutex travaDosSegmentos;
        // The segment list is guarded by a mutex because the writer may run on either feeding
        // thread.
        auto escritor = std::make_unique<Escritor>(2, [&](const QByteArray& s) {
            std::lock_guard trava(travaDosSegmentos);
            segmentos << s;
            return true;
        });
        Misturador misturador(std::move(escritor));
        // 4800 frames is 0.1 s at 48 kHz, so 30 blocks make 3 s.
        constexpr std::size_t quadros = 4800; // 0,1 s a 48 kHz
        constexpr int blocos = 30;            // 3 s
        // Duas threads, como a captura; uma não passa mais de um bloco à frente
        // da outra, como em tempo real.
        std::atomic<int> vezDoMicrofone{0}, vezDoComputador{0};
        std::thread microfone([&] {
            for (int k = 0; k < blocos; ++k) {
                // Block k waits until the other thread has delivered k blocks, so neither side
                // gets more than one block ahead.
                while (vezDoComputador.load() < k)
                    std::this_thread::yield();
                // Starting at k × quadros keeps the tone continuous across blocks.
                misturador.receberMicrofone(tomEstereo(440, 48000, k * std::int64_t(quadros), quadros));
                vezDoMicrofone.store(k + 1);
            }
        });
        std::thread computador([&] {
            for (int k = 0; k < blocos; ++k) {
                while (vezDoMicrofone.load() < k)
                    std::this_thread::yield();
                misturador.receberComputador(tomEstereo(1000, 48000, k * std::int64_t(quadros), quadros));
                vezDoComputador.store(k + 1);
            }
        });
        microfone.join();
        computador.join();
        QVERIFY(misturador.encerrar());
        QVERIFY(!misturador.escritor().falhouAgora());

        // Joins the segments in arrival order into one file and decodes it.
        const AudioDecodificado a = decodificarAudio(segmentos.join());
        QVERIFY2(a.erro.isEmpty(), qPrintable(a.erro));
        QCOMPARE(a.codec, QStringLiteral("aac"));
        QCOMPARE(a.taxa, 16000);
        QCOMPARE(a.canais, 2);
        // O microfone dá 3 s a 16 kHz menos o atraso do reamostrador; no fim
        // sai o que o computador ainda tinha à espera (no máximo um bloco).
        const std::size_t doMicrofone = ParaMono16k::taxaDeSaida * 3 - 16;
        QVERIFY2(a.quadros() >= doMicrofone && a.quadros() <= doMicrofone + 1600, qPrintable(QString::number(a.quadros())));
        // Channel 0 must carry the microphone's 440 Hz and channel 1 the computer's 1000 Hz, with
        // real level on channel 1.
        QVERIFY(std::abs(frequenciaDominante(a.amostras[0], a.taxa, 8000) - 440) < 3);
        QVERIFY(std::abs(frequenciaDominante(a.amostras[1], a.taxa, 8000) - 1000) < 3);
        QVERIFY(picoDe(a.amostras[1]) > 0.2f);
    }
};

QTEST_GUILESS_MAIN(TesteMistura)
#include "teste_mistura.moc"

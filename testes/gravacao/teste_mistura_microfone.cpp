// MicrofoneDoCelular: a variante de um fluxo só, do bloco ao .m4a mono.

#include "DecodificarAudio.h"
#include "gravacao/MicrofoneDoCelular.h"

#include <QtTest>

#include <cmath>
#include <numbers>
#include <thread>

namespace {

// Entrega blocos de 48 kHz estéreo com um tom, de outra thread, ao iniciar.
class EntradaComTom : public FonteDeAudio {
public:
    void iniciar(Entrega entregar) override {
        iniciada = true;
        std::thread([entregar = std::move(entregar)] {
            constexpr std::size_t quadros = 4096;
            // 24 blocos de 4096 quadros a 48000 Hz somam 98304 quadros, cerca de 2,048 s, a
            // duração que gravaUmCanal confere.
            for (std::int64_t k = 0; k < 24; ++k) { // cerca de 2 s
                BlocoDeAudio b{48000, 2, std::vector<float>(2 * quadros)};
                // A fase usa o índice absoluto do quadro (k*4096+i), então o tom de 440 Hz segue
                // contínuo de um bloco para o outro. Os dois canais recebem a mesma amostra, com
                // amplitude 0,4.
                for (std::size_t i = 0; i < quadros; ++i)
                    b.canal(0)[i] = b.canal(1)[i] = static_cast<float>(
                        0.4 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(k * std::int64_t(quadros) + std::int64_t(i)) / 48000));
                entregar(std::move(b));
            }
        }).join();
    }
    void parar() override {}
    bool iniciada = false;
};

} // namespace

class TesteMisturaMicrofone : public QObject {
    Q_OBJECT

private slots:
    // Junta cada segmento entregue ao callback e decodifica a concatenação. Espera 16 kHz mono,
    // duração dentro de 0,01 s da entrada e tom dominante dentro de 3 Hz de 440.
    void gravaUmCanal() {
        QByteArrayList segmentos;
        MicrofoneDoCelular microfone([&](const QByteArray& s) {
            segmentos << s;
            return true;
        });
        EntradaComTom entrada;
        microfone.escutar(entrada, {48000, 2});
        microfone.encerrar();
        QVERIFY(!microfone.falhou());

        const AudioDecodificado a = decodificarAudio(segmentos.join());
        QVERIFY2(a.erro.isEmpty(), qPrintable(a.erro));
        QCOMPARE(a.taxa, 16000);
        QCOMPARE(a.canais, 1);
        // 24*4096/48000,0 = 2,048 s. Mudar de 48 kHz para 16 kHz não altera a duração.
        QVERIFY2(std::abs(a.duracao - 24 * 4096 / 48000.0) < 0.01, qPrintable(QString::number(a.duracao)));
        QVERIFY(std::abs(frequenciaDominante(a.amostras[0], a.taxa, 4000) - 440) < 3);
    }

    void semEntrada_data() {
        QTest::addColumn<double>("taxa");
        QTest::addColumn<int>("canais");
        QTest::newRow("taxa zero") << 0.0 << 1;
        QTest::newRow("sem canais") << 48000.0 << 0;
    }
    // Cada linha é um formato sem entrada utilizável. aceita precisa recusá-lo, e escutar precisa
    // lançar SemEntrada antes de chamar iniciar, o que se confirma por iniciada continuar false.
    void semEntrada() {
        QFETCH(double, taxa);
        QFETCH(int, canais);
        QVERIFY(!MicrofoneDoCelular::aceita({taxa, canais}));
        MicrofoneDoCelular microfone([](const QByteArray&) { return true; });
        EntradaComTom entrada;
        QVERIFY_THROWS_EXCEPTION(MicrofoneDoCelular::SemEntrada, microfone.escutar(entrada, {taxa, canais}));
        QVERIFY(!entrada.iniciada);
    }
};

QTEST_GUILESS_MAIN(TesteMisturaMicrofone)
#include "teste_mistura_microfone.moc"

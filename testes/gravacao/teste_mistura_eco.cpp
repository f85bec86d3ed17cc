// Misturador com o cancelador do eco, em sinais gerados: o eco sai do canal 1,
// o canal 2 não muda, a voz da pessoa passa, e sem cancelador tudo é como antes.

#include "gravacao/CanceladorDeEco.h"
#include "gravacao/Misturador.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <random>

namespace {

constexpr std::size_t taxa = 16000;

class EscritorQueColeta : public Escritor {
public:
    EscritorQueColeta() : Escritor(2) {}
    // Roda na thread do misturador: só guarda; quem confere é o teste, depois.
    void acrescentar(const std::vector<std::vector<float>>& canais) override {
        if (canais.size() != 2 || canais[0].size() != canais[1].size()) {
            formaErrada = true;
            return;
        }
        microfone.insert(microfone.end(), canais[0].begin(), canais[0].end());
        computador.insert(computador.end(), canais[1].begin(), canais[1].end());
    }
    void finalizar() override {}

    std::vector<float> microfone;
    std::vector<float> computador;
    bool formaErrada = false;
};

// Algo com o jeito de fala: ruído colorido em rajadas de 80 a 400 ms com pausas,
// o bastante para o começo das falas marcar o atraso.
std::vector<float> falaSintetica(std::size_t n, unsigned semente) {
    std::mt19937 sorteio(semente);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::uniform_int_distribution<std::size_t> duracao(taxa * 8 / 100, taxa * 4 / 10);
    std::vector<float> x(n, 0.0f);
    float anterior = 0;
    std::size_t i = 0;
    bool falando = true;
    while (i < n) {
        const std::size_t fim = std::min(n, i + duracao(sorteio));
        for (; i < fim; ++i) {
            anterior = 0.7f * anterior + normal(sorteio) * 0.3f; // graves, como a voz
            x[i] = falando ? 0.15f * anterior : 0.0f;
        }
        falando = !falando;
    }
    return x;
}

// O eco de uma sala: `atraso` amostras, metade da amplitude e uma cauda curta.
std::vector<float> eco(const std::vector<float>& longe, std::size_t atraso) {
    std::vector<float> y(longe.size(), 0.0f);
    for (std::size_t k = 0; k < 800; ++k) {
        const float h = k == 0 ? 0.5f : 0.1f * std::exp(-static_cast<float>(k) / 160.0f) * ((k % 7) < 3 ? 1 : -1);
        for (std::size_t i = atraso + k; i < longe.size(); ++i)
            y[i] += h * longe[i - atraso - k];
    }
    return y;
}

double energia(const std::vector<float>& x, std::size_t de, std::size_t ate) {
    double s = 0;
    for (std::size_t i = de; i < ate; ++i)
        s += static_cast<double>(x[i]) * x[i];
    return s;
}

struct Saida {
    std::vector<float> microfone;
    std::vector<float> computador;
    bool formaErrada = false;
};

// Os dois lados em pedaços de 100 ms, como o servidor de som entrega; o microfone
// com a fase deslocada em 37 ms.
Saida misturar(const std::vector<float>& microfone, const std::vector<float>& computador, bool cancelar,
               CanceladorDeEco::Ajustes ajustes = {}) {
    auto coleta = std::make_unique<EscritorQueColeta>();
    auto* escritor = coleta.get();
    Misturador misturador(std::move(coleta), cancelar ? std::make_unique<CanceladorDeEco>(std::move(ajustes)) : nullptr);
    {
        const std::size_t pedaco = taxa / 10, fase = taxa * 37 / 1000, n = microfone.size();
        std::size_t c = 0, m = 0;
        while (c < n || m < n) {
            const std::size_t fimC = std::min(n, c + pedaco);
            const std::size_t fimM = std::min(n, m == 0 ? fase : m + pedaco);
            if (c < n && (m >= n || fimC <= fimM)) {
                misturador.receberComputador({16000, 1, {computador.begin() + static_cast<std::ptrdiff_t>(c),
                                                         computador.begin() + static_cast<std::ptrdiff_t>(fimC)}});
                c = fimC;
            } else {
                misturador.receberMicrofone({16000, 1, {microfone.begin() + static_cast<std::ptrdiff_t>(m),
                                                        microfone.begin() + static_cast<std::ptrdiff_t>(fimM)}});
                m = fimM;
            }
        }
        misturador.encerrar();
    }
    return {std::move(escritor->microfone), std::move(escritor->computador), escritor->formaErrada};  // o escritor vive com o misturador
}

} // namespace

class TesteMisturaEco : public QObject {
    Q_OBJECT

private slots:
    // Só os outros falando, nos alto-falantes: o canal 1 cai pelo menos 20 dB
    // (depois de 4 s para o cancelador achar o atraso e convergir), e o canal 2
    // sai amostra a amostra como sem o cancelador.
    void soOEcoSaiDoCanal1_data() {
        QTest::addColumn<int>("atrasoMs");
        QTest::newRow("30 ms") << 30;
        QTest::newRow("150 ms") << 150;
        QTest::newRow("900 ms (Bluetooth, um tocador atrasado)") << 900;
    }
    void soOEcoSaiDoCanal1() {
        QFETCH(int, atrasoMs);
        const std::size_t n = 14 * taxa;
        const std::vector<float> longe = falaSintetica(n, 7);
        const std::vector<float> microfone = eco(longe, static_cast<std::size_t>(atrasoMs) * taxa / 1000);

        const Saida com = misturar(microfone, longe, true);
        const Saida sem = misturar(microfone, longe, false);
        // O mesmo pareamento com e sem o cancelador: o computador que chega depois
        // do primeiro pedaço do microfone fica para o fim, com o microfone em silêncio.
        QVERIFY(!com.formaErrada && !sem.formaErrada);
        QCOMPARE(com.microfone.size(), sem.microfone.size());
        QVERIFY(com.computador == sem.computador);
        QCOMPARE(energia(com.microfone, n, com.microfone.size()), 0.0);

        const double queda = 10 * std::log10(energia(microfone, 4 * taxa, n) / energia(com.microfone, 4 * taxa, n));
        qInfo("eco %d ms: %.1f dB mais baixo", atrasoMs, queda);
        QVERIFY2(queda >= 20, qPrintable(QStringLiteral("só %1 dB").arg(queda)));
    }

    // Só a pessoa falando: o canal 1 sai alinhado e no mesmo nível.
    void aVozDaPessoaPassa() {
        const std::size_t n = 6 * taxa;
        const std::vector<float> perto = falaSintetica(n, 11);
        const std::vector<float> silencio(n, 0.0f);
        const Saida com = misturar(perto, silencio, true);
        QVERIFY(com.microfone.size() >= n);
        double cruzado = 0;
        for (std::size_t i = taxa; i < n; ++i)
            cruzado += static_cast<double>(com.microfone[i]) * perto[i];
        const double ep = energia(perto, taxa, n), es = energia(com.microfone, taxa, n);
        const double correlacao = cruzado / std::sqrt(ep * es);
        const double mudanca = 10 * std::log10(es / ep);
        qInfo("correlação %.4f, nível %.2f dB", correlacao, mudanca);
        QVERIFY(correlacao > 0.99);
        QVERIFY(std::abs(mudanca) < 1);
    }

    // Os dois falando: a voz da pessoa sai no mesmo nível (o cancelador não a abaixa), e o eco
    // some de novo quando ela cala.
    void aVozDaPessoaPassaComOsOutrosFalando() {
        const std::size_t n = 20 * taxa;
        const std::vector<float> longe = falaSintetica(n, 7);
        std::vector<float> perto = falaSintetica(n, 13);
        std::fill(perto.begin(), perto.begin() + 8 * taxa, 0.0f);  // até 8 s, só os outros
        std::fill(perto.begin() + 14 * taxa, perto.end(), 0.0f);   // de 14 s em diante também
        // O eco 8 dB abaixo da voz dos outros (o alto-falante a um braço do microfone).
        const std::vector<float> ecoDaSala = eco(longe, 1600);
        const float escala = static_cast<float>(std::sqrt(energia(longe, 0, n) / energia(ecoDaSala, 0, n))
                                                * std::pow(10.0, -8.0 / 20));
        std::vector<float> microfone(n);
        for (std::size_t i = 0; i < n; ++i)
            microfone[i] = perto[i] + escala * ecoDaSala[i];
        const Saida com = misturar(microfone, longe, true);
        QVERIFY(com.microfone.size() >= n);
        // O ganho da voz limpa dentro da saída, de 9 a 14 s.
        double vs = 0, vv = 0;
        for (std::size_t i = 9 * taxa; i < 14 * taxa; ++i) {
            vs += static_cast<double>(com.microfone[i]) * perto[i];
            vv += static_cast<double>(perto[i]) * perto[i];
        }
        const double nivel = 20 * std::log10(vs / vv);
        const double queda = 10 * std::log10(energia(microfone, 16 * taxa, n) / energia(com.microfone, 16 * taxa, n));
        qInfo("voz na conversa cruzada: %.2f dB; eco depois: %.1f dB mais baixo", nivel, queda);
        QVERIFY2(std::abs(nivel) < 1, qPrintable(QStringLiteral("a voz mudou %1 dB").arg(nivel)));
        QVERIFY2(queda >= 20, qPrintable(QStringLiteral("só %1 dB").arg(queda)));
    }

    // Tons contínuos, como no cenário do eco: a voz (440 Hz) fala o tempo todo por cima do eco
    // (1 000 Hz, no mesmo nível, 60 ms depois), e a referência mais alta que o eco.
    void tonsContinuosNaConversaCruzada_data() {
        QTest::addColumn<float>("referencia");
        QTest::newRow("referência no nível do eco") << 0.5f;
        QTest::newRow("referência 2,5 dB acima") << 0.666f;
    }
    void tonsContinuosNaConversaCruzada() {
        QFETCH(float, referencia);
        const std::size_t n = 16 * taxa;
        std::vector<float> longe(n), microfone(n), perto(n, 0.0f);
        const double pi = std::acos(-1.0);
        for (std::size_t i = 0; i < n; ++i) {
            longe[i] = referencia * static_cast<float>(std::sin(2 * pi * 1000 * static_cast<double>(i) / taxa));
            if (i >= 8 * taxa)
                perto[i] = 0.5f * static_cast<float>(std::sin(2 * pi * 440 * static_cast<double>(i) / taxa));
            const std::size_t j = i >= 960 ? i - 960 : 0;
            microfone[i] = perto[i] + (i >= 960 ? 0.5f / referencia * longe[j] : 0.0f);
        }
        const Saida com = misturar(microfone, longe, true);
        double vs = 0, vv = 0;
        for (std::size_t i = 10 * taxa; i < n; ++i) {
            vs += static_cast<double>(com.microfone[i]) * perto[i];
            vv += static_cast<double>(perto[i]) * perto[i];
        }
        const double nivel = 20 * std::log10(vs / vv);
        const double queda = 10 * std::log10(energia(microfone, 5 * taxa, 8 * taxa) / energia(com.microfone, 5 * taxa, 8 * taxa));
        qInfo("tons: eco só com os outros %.1f dB mais baixo; a voz por cima %.2f dB", queda, nivel);
        QVERIFY2(queda >= 25, qPrintable(QStringLiteral("só %1 dB").arg(queda)));
        QVERIFY2(std::abs(nivel) < 1, qPrintable(QStringLiteral("a voz mudou %1 dB").arg(nivel)));
    }

    // Amostras que não são número no microfone e no computador viram silêncio: o resto do
    // microfone segue limpo e a voz da pessoa continua a ser ouvida depois.
    void amostrasEstragadasNaoTravamOCancelador() {
        const std::size_t n = 14 * taxa;
        const std::vector<float> longe = falaSintetica(n, 7);
        std::vector<float> perto = falaSintetica(n, 13);
        std::fill(perto.begin(), perto.begin() + 9 * taxa, 0.0f);
        const std::vector<float> ecoDaSala = eco(longe, 1600);
        std::vector<float> microfone(n), computador = longe;
        for (std::size_t i = 0; i < n; ++i)
            microfone[i] = perto[i] + 0.4f * ecoDaSala[i];
        microfone[taxa + 17] = std::numeric_limits<float>::quiet_NaN();
        microfone[taxa + 18] = std::numeric_limits<float>::infinity();
        computador[2 * taxa + 5] = std::numeric_limits<float>::quiet_NaN();
        const Saida com = misturar(microfone, computador, true);
        for (std::size_t i = 0; i < n; ++i)
            QVERIFY2(std::isfinite(com.microfone[i]), qPrintable(QStringLiteral("amostra %1").arg(i)));
        const double queda = 10 * std::log10(energia(microfone, 5 * taxa, 9 * taxa) / energia(com.microfone, 5 * taxa, 9 * taxa));
        double vs = 0, vv = 0;
        for (std::size_t i = 10 * taxa; i < n; ++i) {
            vs += static_cast<double>(com.microfone[i]) * perto[i];
            vv += static_cast<double>(perto[i]) * perto[i];
        }
        qInfo("com amostras estragadas: eco %.1f dB mais baixo, voz %.2f dB", queda, 20 * std::log10(vs / vv));
        QVERIFY(queda >= 20);
        QVERIFY(std::abs(20 * std::log10(vs / vv)) < 1);
    }

    // Desligada (o Automático com fone de ouvido): o canal 1 é o microfone amostra a amostra,
    // e nada conta como remoção.
    void desligadaOMicrofoneSaiCru() {
        const std::size_t n = 3 * taxa;
        const std::vector<float> longe = falaSintetica(n, 3);
        const std::vector<float> microfone = eco(longe, 480);
        CanceladorDeEco::Ajustes ajustes;
        ajustes.ligado = [] { return false; };
        const Saida com = misturar(microfone, longe, true, std::move(ajustes));
        QVERIFY(com.microfone.size() >= n);
        QVERIFY(std::equal(microfone.begin(), microfone.end(), com.microfone.begin()));
    }

    // Sem cancelador, o canal 1 é o microfone amostra a amostra, como sempre foi.
    void semCanceladorOMicrofoneSaiCru() {
        const std::size_t n = 3 * taxa;
        const std::vector<float> longe = falaSintetica(n, 3);
        const std::vector<float> microfone = eco(longe, 480);
        const Saida sem = misturar(microfone, longe, false);
        QVERIFY(sem.microfone.size() >= n);
        QVERIFY(std::equal(microfone.begin(), microfone.end(), sem.microfone.begin()));
        QCOMPARE(energia(sem.microfone, n, sem.microfone.size()), 0.0);
    }

    // Microfone sem nada do computador, e o computador que atrasa meio segundo:
    // nada se perde, nada troca de ordem, o total que entra é o que sai.
    void nadaSePerdeSemComputador() {
        const std::size_t n = 2 * taxa + 123;
        const std::vector<float> perto = falaSintetica(n, 5);
        auto coleta = std::make_unique<EscritorQueColeta>();
        auto* escritor = coleta.get();
        Misturador misturador(std::move(coleta), std::make_unique<CanceladorDeEco>());
        for (std::size_t m = 0; m < n; m += 700)
            misturador.receberMicrofone({16000, 1, {perto.begin() + static_cast<std::ptrdiff_t>(m),
                                                    perto.begin() + static_cast<std::ptrdiff_t>(std::min(n, m + 700))}});
        // Depois, só o computador: passa de meio segundo à espera e sai sozinho.
        misturador.receberComputador({16000, 1, std::vector<float>(9000, 0.25f)});
        QVERIFY(misturador.encerrar());
        QCOMPARE(escritor->microfone.size(), n + 9000);
        QCOMPARE(escritor->computador.size(), n + 9000);
        // O microfone inteiro vem antes do silêncio do trecho do computador sozinho.
        QVERIFY(energia(escritor->microfone, n - taxa / 2, n) > 0);
        QCOMPARE(energia(escritor->microfone, n, n + 9000), 0.0);
        QCOMPARE(energia(escritor->computador, 0, n), 0.0);
    }
};

QTEST_GUILESS_MAIN(TesteMisturaEco)
#include "teste_mistura_eco.moc"

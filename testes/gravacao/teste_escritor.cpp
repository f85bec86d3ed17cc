// Escritor: AAC 16 kHz em MPEG-4 fragmentado, entregue segmento a segmento.

#include "DecodificarAudio.h"
#include "gravacao/Escritor.h"
#include "guarda/FalhaDeGravacao.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Sample rate both fed to and expected from the writer; tom and the one-second fragment checks
// depend on it.
constexpr int taxa = 16000;

// Sine at hz for n samples starting at absolute sample index inicio, so consecutive blocks
// continue one wave without a phase jump; e.g. inicio 16000 resumes exactly one second in.
std::vector<float> tom(double hz, std::int64_t inicio, std::size_t n, float amplitude = 0.5f) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(inicio + static_cast<std::int64_t>(i)) / taxa));
    return x;
}

// Caixas de primeiro nível de um trecho de MPEG-4: (tipo, início, tamanho).
struct Caixa {
    QByteArray tipo;
    qsizetype inicio = 0;
    qsizetype tamanho = 0;
};

// Big-endian 32-bit read at i, as MPEG-4 stores box sizes and counts; the caller must ensure i + 4
// fits in b.
quint32 u32(const QByteArray& b, qsizetype i) {
    return (quint32(quint8(b[i])) << 24) | (quint32(quint8(b[i + 1])) << 16) | (quint32(quint8(b[i + 2])) << 8)
        | quint32(quint8(b[i + 3]));
}

// Scans boxes from de up to ate (negative means end of b); each starts with a 4-byte size,
// counting the header, then a 4-byte type.
std::vector<Caixa> caixas(const QByteArray& b, qsizetype de = 0, qsizetype ate = -1) {
    if (ate < 0)
        ate = b.size();
    std::vector<Caixa> r;
    for (qsizetype i = de; i + 8 <= ate;) {
        const qsizetype tamanho = u32(b, i);
        // A size under 8 or one running past ate stops the scan, so a truncated tail yields a
        // shorter list instead of reading out of range.
        if (tamanho < 8 || i + tamanho > ate)
            break;
        r.push_back({b.mid(i + 4, 4), i, tamanho});
        i += tamanho;
    }
    return r;
}

QByteArrayList tipos(const std::vector<Caixa>& cs) {
    QByteArrayList r;
    for (const auto& c : cs)
        r << c.tipo;
    return r;
}

// Quantos quadros AAC um fragmento (moof + mdat) leva: soma dos sample_count dos trun.
qsizetype amostrasNoFragmento(const QByteArray& seg) {
    // Goes down moof, traf, trun, each time scanning the parent's payload after its 8-byte header.
    // In trun, offset 12 is sample_count, past the header and the 4-byte version and flags.
    qsizetype total = 0;
    for (const auto& moof : caixas(seg))
        if (moof.tipo == "moof")
            for (const auto& traf : caixas(seg, moof.inicio + 8, moof.inicio + moof.tamanho))
                if (traf.tipo == "traf")
                    for (const auto& trun : caixas(seg, traf.inicio + 8, traf.inicio + traf.tamanho))
                        if (trun.tipo == "trun")
                            total += u32(seg, trun.inicio + 12);
    return total;
}

// Keeps every delivered segment in order and answers each with aceitar, which a test flips to fake
// a refused delivery.
struct Coleta {
    QByteArrayList segmentos;
    bool aceitar = true;
    Escritor::Entrega entrega() {
        // The lambda captures this, so the Coleta must outlive the Escritor holding it; each test
        // declares it first.
        return [this](const QByteArray& s) {
            segmentos << s;
            return aceitar;
        };
    }
    QByteArray tudo() const { return segmentos.join(); }
};

} // namespace

class TesteEscritor : public QObject {
    Q_OBJECT

private slots:
    // Values are clipped to ±1, scaled by 32767 and truncated toward zero: 0.5 gives 16383.5, so
    // 16383; -0.0001 gives -3.28, so -3. NaN becomes 0, and -1.5 gives -32767, not -32768.
    void paraInteiro16_data() {
        QTest::addColumn<float>("x");
        QTest::addColumn<int>("esperado");
        const float inf = std::numeric_limits<float>::infinity();
        QTest::newRow("1.5") << 1.5f << 32767;
        QTest::newRow("-1.5") << -1.5f << -32767;
        QTest::newRow("0.5") << 0.5f << 16383;
        QTest::newRow("-0.5") << -0.5f << -16383;
        QTest::newRow("1") << 1.0f << 32767;
        QTest::newRow("-1") << -1.0f << -32767;
        QTest::newRow("0") << 0.0f << 0;
        QTest::newRow("-0.0001") << -0.0001f << -3;
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 0;
        QTest::newRow("+inf") << inf << 32767;
        QTest::newRow("-inf") << -inf << -32767;
    }
    void paraInteiro16() {
        QFETCH(float, x);
        QFETCH(int, esperado);
        QCOMPARE(int(Escritor::paraInteiro16(x)), esperado);
    }

    // Um tom por canal, em blocos de tamanhos variados; os segmentos
    // concatenados são um .m4a AAC 16 kHz com o que foi escrito.
    void tonsPorCanal_data() {
        QTest::addColumn<int>("canais");
        QTest::addColumn<QList<double>>("frequencias");
        QTest::newRow("gravação: microfone e computador") << 2 << QList<double>{440, 1000};
        QTest::newRow("só o microfone") << 1 << QList<double>{440};
    }
    void tonsPorCanal() {
        QFETCH(int, canais);
        QFETCH(QList<double>, frequencias);
        Coleta coleta;
        Escritor escritor(canais, coleta.entrega());

        // Sizes such as 1, 1023 and 5000 make blocks cross both the 1024-sample AAC frame and the
        // one-second fragment at differing offsets.
        const std::size_t blocos[] = {1600, 480, 4096, 1, 1023, 5000, 320};
        std::int64_t escrito = 0;
        qsizetype entreguesAntesDoFim = 0;
        // Runs until at least 53000 samples; the last block may overshoot, and escrito keeps the
        // exact total that posicao must equal.
        for (int volta = 0; escrito < 3 * taxa + 5000; ++volta) {
            const std::size_t n = blocos[volta % std::size(blocos)];
            std::vector<std::vector<float>> bloco;
            for (int c = 0; c < canais; ++c)
                bloco.push_back(tom(frequencias[c], escrito, n));
            escritor.acrescentar(bloco);
            escrito += static_cast<std::int64_t>(n);
        }
        QCOMPARE(escritor.posicao(), escrito);
        entreguesAntesDoFim = coleta.segmentos.size();
        escritor.finalizar();
        QVERIFY(!escritor.falhouAgora());

        // Os segmentos saem enquanto se grava: início + um por segundo completo.
        QVERIFY2(entreguesAntesDoFim >= 3, qPrintable(QString::number(entreguesAntesDoFim)));
        // The first segment is initialization only, exactly ftyp then moov, with no media.
        QCOMPARE(tipos(caixas(coleta.segmentos.first())), (QByteArrayList{"ftyp", "moov"}));
        for (qsizetype i = 1; i < coleta.segmentos.size(); ++i) {
            const auto t = tipos(caixas(coleta.segmentos[i]));
            QVERIFY2(t.size() >= 2 && t[0] == "moof" && t[1] == "mdat", t.join(' ').constData());
            // Each trun sample is one AAC frame of 1024 samples, so middle fragments must hold
            // 16000 ± 2048 samples.
            const qsizetype amostras = amostrasNoFragmento(coleta.segmentos[i]) * 1024;
            // O primeiro leva também o quadro do atraso inicial; o último, o resto.
            if (i + 1 < coleta.segmentos.size())
                QVERIFY2(std::abs(amostras - taxa) <= 2048, qPrintable(QString::number(amostras)));
        }

        const AudioDecodificado a = decodificarAudio(coleta.tudo());
        QVERIFY2(a.erro.isEmpty(), qPrintable(a.erro));
        QCOMPARE(a.codec, QStringLiteral("aac"));
        QCOMPARE(a.taxa, taxa);
        QCOMPARE(a.canais, canais);
        // A taxa declarada é a medida; o alvo é canais × 24 000 bit/s.
        QVERIFY2(std::abs(a.bitsPorSegundo - canais * 24000) < canais * 2400, qPrintable(QString::number(a.bitsPorSegundo)));
        // The decoded length may differ from what was written by at most one AAC frame.
        QVERIFY2(std::abs(std::int64_t(a.quadros()) - escrito) <= 1024,
                 qPrintable(QStringLiteral("%1 contra %2").arg(a.quadros()).arg(escrito)));
        for (int c = 0; c < canais; ++c) {
            const double f = frequenciaDominante(a.amostras[std::size_t(c)], a.taxa, taxa / 2);
            QVERIFY2(std::abs(f - frequencias[c]) < 3, qPrintable(QStringLiteral("canal %1: %2 Hz").arg(c + 1).arg(f)));
        }
    }

    // O atraso inicial do codificador não aparece: o som começa onde foi escrito.
    void comecaNaPrimeiraAmostra() {
        Coleta coleta;
        Escritor escritor(2, coleta.entrega());
        // Half a second of silence comes first, so the first sample reaching 0.2 must lie near
        // 8000; a leaked encoder delay would push it later.
        std::vector<float> silencio(8000, 0.0f);
        escritor.acrescentar({silencio, silencio});
        escritor.acrescentar({tom(440, 0, 16000), tom(1000, 0, 16000)});
        escritor.finalizar();

        const AudioDecodificado a = decodificarAudio(coleta.tudo());
        QVERIFY2(a.erro.isEmpty(), qPrintable(a.erro));
        std::size_t primeira = 0;
        while (primeira < a.quadros() && std::abs(a.amostras[0][primeira]) < 0.2f)
            ++primeira;
        QVERIFY2(primeira >= 7900 && primeira <= 8100, qPrintable(QString::number(primeira)));
        // 8000 + 16000 written gives exactly 24000 decoded.
        QCOMPARE(a.quadros(), std::size_t(24000)); // nem o enchimento do último quadro AAC
    }

    // NaN e infinitos não estragam o fluxo: viram 0 e o limite.
    void amostrasInvalidas() {
        Coleta coleta;
        Escritor escritor(2, coleta.entrega());
        auto a = tom(440, 0, 16000, 0.3f);
        auto b = tom(1000, 0, 16000, 0.3f);
        // Per paraInteiro16 these become 0, 32767 and -32767; the decoded output must stay finite
        // and channel 0 still a 440 Hz tone.
        a[100] = std::numeric_limits<float>::quiet_NaN();
        a[200] = std::numeric_limits<float>::infinity();
        b[300] = -std::numeric_limits<float>::infinity();
        escritor.acrescentar({a, b});
        escritor.finalizar();
        QVERIFY(!escritor.falhouAgora());
        const AudioDecodificado d = decodificarAudio(coleta.tudo());
        QVERIFY2(d.erro.isEmpty(), qPrintable(d.erro));
        for (const auto& canal : d.amostras)
            for (const float v : canal)
                QVERIFY(std::isfinite(v));
        QVERIFY(std::abs(frequenciaDominante(d.amostras[0], d.taxa, 4000) - 440) < 3);
    }

    // Bloco sem quadros não falha nem para; sem áudio nenhum o arquivo ainda abre.
    void semQuadros() {
        Coleta coleta;
        Escritor escritor(2, coleta.entrega());
        // Two empty channels and an empty channel list are both accepted. finalizar still delivers
        // segments that decode to zero frames.
        escritor.acrescentar({{}, {}});
        escritor.acrescentar({});
        QVERIFY(!escritor.falhouAgora());
        escritor.finalizar();
        QVERIFY(!escritor.falhouAgora());
        QVERIFY(!coleta.segmentos.isEmpty());
        const AudioDecodificado a = decodificarAudio(coleta.tudo());
        QVERIFY2(a.erro.isEmpty(), qPrintable(a.erro));
        QCOMPARE(a.quadros(), std::size_t(0));
    }

    // Um segmento recusado marca a falha, que fica; nada mais é codificado.
    void segmentoRecusado() {
        Coleta coleta;
        coleta.aceitar = false;
        Escritor escritor(2, coleta.entrega());
        // No failure is reported right after construction; the refusal shows only after
        // acrescentar.
        QVERIFY(!escritor.falhouAgora());
        for (int s = 0; s < 3; ++s)
            escritor.acrescentar({tom(440, s * taxa, taxa), tom(1000, s * taxa, taxa)});
        QVERIFY(escritor.falhouAgora());
        const qsizetype recebidos = coleta.segmentos.size();
        QCOMPARE(recebidos, 1); // o de inicialização, recusado
        coleta.aceitar = true;
        // Accepting again does not recover: later audio and finalizar deliver nothing, and the
        // failure stays.
        escritor.acrescentar({tom(440, 0, taxa), tom(1000, 0, taxa)});
        escritor.finalizar();
        QVERIFY(escritor.falhouAgora());
        QCOMPARE(coleta.segmentos.size(), recebidos);
    }

    void naoComeca() {
        try {
            // Zero channels makes the constructor throw FalhaDeGravacao; QFAIL runs only if
            // nothing is thrown.
            Escritor escritor(0, [](const QByteArray&) { return true; });
            QFAIL("devia ter lançado");
        } catch (const FalhaDeGravacao& f) {
            QCOMPARE(f.mensagem(), QStringLiteral("Não foi possível começar a gravação."));
        }
    }
};

QTEST_GUILESS_MAIN(TesteEscritor)
#include "teste_escritor.moc"

// As fontes reais alimentam o gravador real: o microfone (fonte padrão do servidor de som)
// e o áudio do computador (monitor do sink padrão) viram os canais 1 e 2 do .m4a guardado.

#include "CapturaDoComputador.h"
#include "DecodificarAudio.h"
#include "ServidorDeSomDeTeste.h"
#include "gravacao/CapturaDoMicrofone.h"
#include "gravacao/Gravador.h"
#include "guarda/Cofre.h"
#include "guarda/Guarda.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTest>

using namespace servidor_de_som;

class TesteCapturaComGravador : public QObject {
    Q_OBJECT
private slots:
    void init() {
        PULAR_SEM_SERVIDOR_DE_SOM();
        restaurar();
    }

    void asFontesReaisAlimentamOGravadorReal() {
        QTemporaryDir pasta;
        Tom voz(QStringLiteral("tavelo_voz"), 440);          // chega ao microfone padrão
        Tom reuniao(QStringLiteral("tavelo_saida"), 1000);   // toca na saída padrão
        std::shared_ptr<CapturaDoMicrofone> microfone;
        std::shared_ptr<CapturaDoComputador> computador;
        Gravador gravador(
            Guarda(pasta.path() + QStringLiteral("/Gravacoes")), [] { return Cofre(QByteArray(32, '\x2a')); },
            [&]() -> std::shared_ptr<FonteDeAudio> { return microfone = std::make_shared<CapturaDoMicrofone>(); },
            [&]() -> std::shared_ptr<FonteDeAudio> { return computador = std::make_shared<CapturaDoComputador>(); });
        gravador.autorizado = [] { return true; };

        QCoro::waitFor(gravador.gravar(QStringLiteral("Zoom")));
        QVERIFY(gravador.gravando());
        QVERIFY2(!gravador.alerta(), qPrintable(gravador.textoDoAlerta()));
        QVERIFY(microfone && computador);
        QTRY_VERIFY_WITH_TIMEOUT(microfone->disponivel(), 3000);
        QVERIFY(computador->disponivel());
        QTest::qWait(5000);
        gravador.parar();
        QCoro::waitFor(gravador.guardado());
        QVERIFY2(!gravador.alerta(), qPrintable(gravador.textoDoAlerta()));
        QCOMPARE(gravador.gravacoes().size(), 1);

        const auto audio = decodificarAudio(gravador.abrir(gravador.gravacoes().first()));
        QVERIFY2(audio.erro.isEmpty(), qPrintable(audio.erro));
        QCOMPARE(audio.codec, QStringLiteral("aac"));
        QCOMPARE(audio.taxa, 16000);
        QCOMPARE(audio.canais, 2);
        qInfo("%.3f s gravados em 5 s de relógio", audio.duracao);
        QVERIFY2(audio.duracao >= 2.0, qPrintable(QString::number(audio.duracao)));
        // Do meio da gravação, longe das bordas.
        const std::size_t meio = audio.quadros() / 2;
        const double canal1 = frequenciaDominante(audio.amostras[0], audio.taxa, meio - 8192, 16384);
        const double canal2 = frequenciaDominante(audio.amostras[1], audio.taxa, meio - 8192, 16384);
        QVERIFY2(std::abs(canal1 - 440) < 10, qPrintable(QString::number(canal1)));
        QVERIFY2(std::abs(canal2 - 1000) < 10, qPrintable(QString::number(canal2)));
    }
};

QTEST_GUILESS_MAIN(TesteCapturaComGravador)
#include "teste_captura_com_gravador.moc"

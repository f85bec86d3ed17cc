#include "gravacao/CapturaDoMicrofone.h"

#include "ServidorDeSomDeTeste.h"

#include <QElapsedTimer>
#include <QTest>

using namespace servidor_de_som;

namespace {

// Espera depois de uma troca de padrão: no PipeWire o aviso às vezes não chega a um cliente
// antigo, e a captura acha a troca na conferência seguinte, até um intervalo depois.
constexpr int depoisDaTroca = CapturaNoServidor::intervaloDeReligarMs + 3000;

}  // namespace

class TesteCapturaDoMicrofone : public QObject {
    Q_OBJECT
private slots:
    void init() {
        PULAR_SEM_SERVIDOR_DE_SOM();
        restaurar();
    }
    void cleanup() {
        for (int m : std::as_const(modulos_)) descarregar(m);
        modulos_.clear();
        if (disponivel()) restaurar();
    }

    void semIniciarNadaEstaDisponivel() {
        CapturaDoMicrofone microfone;
        QVERIFY(!microfone.disponivel());
        microfone.parar();  // parar sem iniciar é inofensivo
    }

    void microfoneDoSistemaEhAFontePadrao() {
        QCOMPARE(CapturaDoMicrofone::microfoneDoSistema(), std::optional<QString>(QStringLiteral("tavelo_microfone")));
    }

    void iniciarNaoEsperaOServidor() {
        // Com o servidor parado, iniciar volta na hora e o microfone só fica indisponível.
        if (!ServidorParado::possivel()) QSKIP("Sem TAVELO_SOM_PID_ARQUIVO: o servidor de teste do CI não está no ar.");
        CapturaDoMicrofone microfone;
        {
            ServidorParado parado;
            QElapsedTimer relogio;
            relogio.start();
            microfone.iniciar([](BlocoDeAudio) {});
            QVERIFY2(relogio.elapsed() < 1000, qPrintable(QString::number(relogio.elapsed())));
            // Sem resposta no prazo, indisponível.
            QTRY_VERIFY_WITH_TIMEOUT(!microfone.disponivel(), CapturaDoMicrofone::prazoMs + 1000);
        }
        QVERIFY(esperarServidor());
        QTRY_VERIFY_WITH_TIMEOUT(microfone.disponivel(), CapturaDoMicrofone::prazoMs + CapturaDoMicrofone::intervaloDeReligarMs + 3000);
        microfone.parar();
    }

    void entregaOTomDoMicrofoneNoFormatoDaFonte() {
        const Formato formato = formatoDe("sources", QStringLiteral("tavelo_microfone"));
        QVERIFY(formato.taxa > 0);
        Tom tom(QStringLiteral("tavelo_voz"), 440);
        Coletor coletor;
        CapturaDoMicrofone microfone;
        microfone.iniciar([&](BlocoDeAudio b) { coletor.receber(b); });
        QTRY_VERIFY_WITH_TIMEOUT(microfone.disponivel(), 3000);
        QVERIFY2(coletor.esperarTom(440), qPrintable(QString::number(coletor.frequencia())));
        QCOMPARE(coletor.taxa(), formato.taxa);  // a da fonte, sem conversão
        QCOMPARE(coletor.canais(), formato.canais);
        // Blocos de 100 ms, por menores que sejam os pedaços do servidor.
        QCOMPARE(coletor.maiorBloco(), static_cast<std::size_t>(formato.taxa / 10));
        microfone.parar();
        QVERIFY(!microfone.disponivel());
        const long blocos = coletor.blocos();
        QTest::qWait(300);
        QCOMPARE(coletor.blocos(), blocos);  // nada chega depois de parar
    }

    void trocarAFontePadraoReligaSozinho() {
        const int voz2 = carregar({"module-null-sink", "sink_name=tavelo_voz2"});
        QVERIFY(voz2 >= 0);
        modulos_ << voz2;
        const int microfone2 = carregar({"module-remap-source", "source_name=tavelo_microfone2", "master=tavelo_voz2.monitor"});
        QVERIFY(microfone2 >= 0);
        modulos_.prepend(microfone2);  // descarregado antes do sink
        Tom tom1(QStringLiteral("tavelo_voz"), 440);
        Tom tom2(QStringLiteral("tavelo_voz2"), 660);
        Coletor coletor;
        CapturaDoMicrofone microfone;
        microfone.iniciar([&](BlocoDeAudio b) { coletor.receber(b); });
        QVERIFY(coletor.esperarTom(440));
        QVERIFY(trocarPadrao("set-default-source", QStringLiteral("tavelo_microfone2")));
        QVERIFY2(coletor.esperarTom(660, depoisDaTroca), qPrintable(QString::number(coletor.frequencia())));
        QVERIFY(microfone.disponivel());
        QVERIFY(trocarPadrao("set-default-source", QStringLiteral("tavelo_microfone")));
        QVERIFY(coletor.esperarTom(440, depoisDaTroca));
        microfone.parar();
    }

    // Fontes padrão que não são microfone: o monitor de uma saída (o que o servidor escolhe
    // quando não há entrada nenhuma) e a fonte virtual do Teams. O microfone fica
    // indisponível enquanto ela é a padrão e volta sozinho depois.
    void fonteQueNaoServeDeixaIndisponivelEVolta_data() {
        QTest::addColumn<QString>("fonte");
        QTest::newRow("monitor da saída") << "tavelo_saida.monitor";
        QTest::newRow("Microsoft Teams Audio") << "tavelo_teams_entrada";
    }
    void fonteQueNaoServeDeixaIndisponivelEVolta() {
        QFETCH(QString, fonte);
        if (fonte == QStringLiteral("tavelo_teams_entrada")) {
            const int teams = carregar({"module-null-sink", "sink_name=tavelo_teams",
                                        "sink_properties='device.description=\"Microsoft Teams Audio Device\"'"});
            QVERIFY(teams >= 0);
            modulos_ << teams;
            const int remap = carregar({"module-remap-source", "source_name=tavelo_teams_entrada", "master=tavelo_teams.monitor",
                                        "source_properties='device.description=\"Microsoft Teams Audio\"'"});
            QVERIFY(remap >= 0);
            modulos_.prepend(remap);  // descarregado antes do sink
        }
        Tom voz(QStringLiteral("tavelo_voz"), 440);
        Tom computador(QStringLiteral("tavelo_saida"), 1000);  // o que o monitor ouviria
        Coletor coletor;
        CapturaDoMicrofone microfone;
        microfone.iniciar([&](BlocoDeAudio b) { coletor.receber(b); });
        QTRY_VERIFY_WITH_TIMEOUT(microfone.disponivel(), 3000);

        QVERIFY(trocarPadrao("set-default-source", fonte));
        QTRY_VERIFY_WITH_TIMEOUT(!microfone.disponivel(), depoisDaTroca);
        QCOMPARE(CapturaDoMicrofone::microfoneDoSistema(), std::nullopt);
        const long blocos = coletor.blocos();
        QTest::qWait(500);
        QCOMPARE(coletor.blocos(), blocos);  // nem o som do computador como voz
        QVERIFY(!microfone.disponivel());

        QVERIFY(trocarPadrao("set-default-source", QStringLiteral("tavelo_microfone")));
        QTRY_VERIFY_WITH_TIMEOUT(microfone.disponivel(), depoisDaTroca);
        QVERIFY(coletor.esperarTom(440));
        microfone.parar();
    }

    void fontePadraoQueSomeEVoltaReliga() {
        Tom tom(QStringLiteral("tavelo_voz"), 440);
        Coletor coletor;
        CapturaDoMicrofone microfone;
        microfone.iniciar([&](BlocoDeAudio b) { coletor.receber(b); });
        QVERIFY(coletor.esperarTom(440));
        for (int m : modulos("module-remap-source")) descarregar(m);
        QTRY_VERIFY_WITH_TIMEOUT(CapturaDoMicrofone::microfoneDoSistema() != QStringLiteral("tavelo_microfone"), 3000);
        coletor.limpar();  // o tom de agora, não o que ficou de antes
        restaurar();
        // No PipeWire a fonte padrão volta em passos (a fonte nova, depois a escolha do
        // WirePlumber), e o aviso do último pode chegar antes de o servidor responder com ele:
        // a conferência a cada intervaloDeReligarMs acha a fonte de volta.
        QVERIFY2(coletor.esperarTom(440, 2 * CapturaDoMicrofone::intervaloDeReligarMs + 3000),
                 qPrintable(QString::number(coletor.frequencia())));
        QTRY_VERIFY_WITH_TIMEOUT(microfone.disponivel(), 3000);
        microfone.parar();
    }

    void usavel_data() {
        QTest::addColumn<QByteArray>("descricao");
        QTest::addColumn<bool>("serve");
        QTest::newRow("comum") << QByteArray("Microfone interno") << true;
        QTest::newRow("teams") << QByteArray("Microsoft Teams Audio") << false;
        QTest::newRow("teams com sufixo") << QByteArray("Microsoft Teams Audio Device") << false;
        QTest::newRow("teams em outra caixa") << QByteArray("microsoft teams audio") << true;
        QTest::newRow("teams no meio") << QByteArray("Monitor de Microsoft Teams Audio") << true;
    }
    void usavel() {
        QFETCH(QByteArray, descricao);
        QFETCH(bool, serve);
        QCOMPARE(CapturaDoMicrofone::usavel(descricao.constData()), serve);
    }

private:
    QList<int> modulos_;
};

QTEST_GUILESS_MAIN(TesteCapturaDoMicrofone)
#include "teste_captura_do_microfone.moc"

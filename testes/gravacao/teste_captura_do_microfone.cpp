#include "gravacao/CapturaDoMicrofone.h"

#include "ServidorDeSomDeTeste.h"

#include <QTest>

using namespace servidor_de_som;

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

    void entregaOTomDoMicrofoneNoFormatoDaFonte() {
        Tom tom(QStringLiteral("tavelo_voz"), 440);
        Coletor coletor;
        CapturaDoMicrofone microfone;
        microfone.iniciar([&](BlocoDeAudio b) { coletor.receber(b); });
        QTRY_VERIFY_WITH_TIMEOUT(microfone.disponivel(), 3000);
        QVERIFY2(coletor.esperarTom(440), qPrintable(QString::number(coletor.frequencia())));
        QCOMPARE(coletor.taxa(), 44100.0);  // a da fonte, sem conversão
        QCOMPARE(coletor.canais(), 2);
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
        Tom tom1(QStringLiteral("tavelo_voz"), 440);
        Tom tom2(QStringLiteral("tavelo_voz2"), 660);
        Coletor coletor;
        CapturaDoMicrofone microfone;
        microfone.iniciar([&](BlocoDeAudio b) { coletor.receber(b); });
        QVERIFY(coletor.esperarTom(440));
        pactl({"set-default-source", "tavelo_voz2.monitor"});
        QVERIFY2(coletor.esperarTom(660), qPrintable(QString::number(coletor.frequencia())));
        QVERIFY(microfone.disponivel());
        pactl({"set-default-source", "tavelo_microfone"});
        QVERIFY(coletor.esperarTom(440));
        microfone.parar();
    }

    void fonteDoTeamsDeixaIndisponivelEVoltar() {
        const int teams = carregar({"module-null-sink", "sink_name=tavelo_teams",
                                    "sink_properties='device.description=\"Microsoft Teams Audio Device\"'"});
        QVERIFY(teams >= 0);
        modulos_ << teams;
        const int remap = carregar({"module-remap-source", "source_name=tavelo_teams_entrada", "master=tavelo_teams.monitor",
                                    "source_properties='device.description=\"Microsoft Teams Audio\"'"});
        QVERIFY(remap >= 0);
        modulos_.prepend(remap);  // descarregado antes do sink
        Tom tom(QStringLiteral("tavelo_voz"), 440);
        Coletor coletor;
        CapturaDoMicrofone microfone;
        microfone.iniciar([&](BlocoDeAudio b) { coletor.receber(b); });
        QTRY_VERIFY_WITH_TIMEOUT(microfone.disponivel(), 3000);

        pactl({"set-default-source", "tavelo_teams_entrada"});
        QTRY_VERIFY_WITH_TIMEOUT(!microfone.disponivel(), 3000);
        QCOMPARE(CapturaDoMicrofone::microfoneDoSistema(), std::nullopt);
        const long blocos = coletor.blocos();
        QTest::qWait(300);
        QCOMPARE(coletor.blocos(), blocos);

        pactl({"set-default-source", "tavelo_microfone"});
        QTRY_VERIFY_WITH_TIMEOUT(microfone.disponivel(), 3000);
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
        restaurar();
        QVERIFY2(coletor.esperarTom(440), qPrintable(QString::number(coletor.frequencia())));
        QVERIFY(microfone.disponivel());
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

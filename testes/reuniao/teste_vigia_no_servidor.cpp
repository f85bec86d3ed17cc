// O vigia no servidor de som de verdade, com a sonda e o observador reais e as
// fontes reais do gravador: um app de reunião falso que grava o microfone faz a
// gravação começar sozinha; quando ele solta o microfone, a gravação termina e
// fica guardada 2,0 a 2,5 s depois.

#include "gravacao/CapturaDoComputador.h"
#include "MicrofoneEmUso.h"
#include "PreferenciasNaMemoria.h"
#include "ReuniaoFalsa.h"
#include "ServidorDeSomDeTeste.h"
#include "gravacao/CapturaDoMicrofone.h"
#include "gravacao/Gravador.h"
#include "guarda/Cofre.h"
#include "guarda/Guarda.h"
#include "reuniao/Vigia.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace servidor_de_som;

class TesteVigiaNoServidor : public QObject {
    Q_OBJECT
private slots:
    void init() {
        PULAR_SEM_SERVIDOR_DE_SOM();
        restaurar();
    }

    void reuniaoFalsaGravaSozinhaEGuarda() {
        QTemporaryDir pasta;
        Tom voz(QStringLiteral("tavelo_voz"), 440);
        Gravador gravador(
            Guarda(pasta.path() + QStringLiteral("/Gravacoes")), [] { return Cofre(QByteArray(32, '\x2a')); },
            []() -> std::shared_ptr<FonteDeAudio> { return std::make_shared<CapturaDoMicrofone>(); },
            []() -> std::shared_ptr<FonteDeAudio> { return std::make_shared<CapturaDoComputador>(); });
        gravador.autorizado = [] { return true; };
        int guardadas = 0;
        gravador.aoGuardar = [&guardadas] { ++guardadas; };
        PreferenciasNaMemoria preferencias;
        AvisosFalsos avisos;
        Vigia vigia(gravador, avisos, &MicrofoneEmUso::appsDeReuniao, std::make_shared<MicrofoneEmUso::Observador>(),
                    preferencias);
        QVERIFY(vigia.automatico());
        vigia.comecar();
        QTest::qWait(700);
        QVERIFY(!gravador.gravando());
        QVERIFY(avisos.tirar().isEmpty());

        QElapsedTimer relogio;
        std::optional<GravadorFalso> zoom;
        zoom.emplace(QStringLiteral("application.process.binary=zoom"));
        relogio.start();
        QVERIFY(QTest::qWaitFor([&] { return gravador.gravando(); }, 5000));
        qInfo("gravação começou %lld ms depois de o app falso abrir o microfone",
              static_cast<long long>(relogio.elapsed()));
        QVERIFY(QTest::qWaitFor([&] { return !vigia.gravacaoAutomatica(); }, 2000));
        QCOMPARE(avisos.tirar(), QStringList{"avisarGravando:Zoom"});
        QVERIFY(vigia.gravandoReuniao());
        QVERIFY2(!gravador.alerta(), qPrintable(gravador.textoDoAlerta()));

        // Mais de 10 s além da tolerância, para a gravação ficar guardada.
        QTest::qWait(10500);
        QVERIFY(gravador.gravando());
        zoom.reset(); // o app solta o microfone (o processo termina)
        relogio.restart();
        QVERIFY(QTest::qWaitFor([&] { return !gravador.gravando(); }, 6000));
        const double segundos = static_cast<double>(relogio.elapsed()) / 1000.0;
        qInfo("a gravação terminou %.3f s depois de o app soltar o microfone", segundos);
        QVERIFY2(segundos >= 1.99, qPrintable(QString::number(segundos)));
        // A meta é 2,5 s; a folga cobre uma máquina carregada.
        QVERIFY2(segundos <= 3.5, qPrintable(QString::number(segundos)));
        QCOMPARE(avisos.tirar(), (QStringList{"retirar", "avisarGuardada:Zoom"}));

        QCoro::waitFor(gravador.guardado());
        QCOMPARE(guardadas, 1);
        QCOMPARE(gravador.gravacoes().size(), 1);
        const DadosDaGravacao dados = gravador.gravacoes().first().dados;
        QCOMPARE(dados.app, std::optional<QString>(QStringLiteral("Zoom")));
        QVERIFY(dados.fim);
        QVERIFY(dados.inicio.secsTo(*dados.fim) >= 12);
        QVERIFY(!gravador.abrir(gravador.gravacoes().first()).isEmpty());
        vigia.parar();
    }
};

QTEST_GUILESS_MAIN(TesteVigiaNoServidor)
#include "teste_vigia_no_servidor.moc"

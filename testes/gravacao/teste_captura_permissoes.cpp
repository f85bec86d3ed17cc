#include "gravacao/Permissoes.h"

#include "ServidorDeSomDeTeste.h"

#include <QCoro/QCoroTask>
#include <QTest>

using namespace servidor_de_som;

class TesteCapturaPermissoes : public QObject {
    Q_OBJECT
private slots:
    void semEnderecosDeAjustes() {
        QVERIFY(!Permissoes::microfone());
        QVERIFY(!Permissoes::audioDoComputador());
    }

    void semServidorNaoEhRecusa() {
        const QByteArray antes = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:/nao/existe/tavelo");
        const bool permitido = Permissoes::microfonePermitido();
        qputenv("PULSE_SERVER", antes);
        QVERIFY(permitido);
    }

    void servidorQueAceitaPermite() {
        PULAR_SEM_SERVIDOR_DE_SOM();
        restaurar();
        QVERIFY(Permissoes::microfonePermitido());
        QVERIFY(QCoro::waitFor(Permissoes::permitirMicrofone()));
    }
};

QTEST_GUILESS_MAIN(TesteCapturaPermissoes)
#include "teste_captura_permissoes.moc"

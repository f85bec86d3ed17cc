// A preferência da remoção do eco (Automático / Sempre / Nunca, com a escolha de antes migrada)
// e a peça que diz se a reunião toca num alto-falante: pelo que o sink diz de si, e no servidor
// de som de verdade, com sinks nulos que dizem ser fone ou caixa de som.

#include "PreferenciasNaMemoria.h"
#include "ServidorDeSomDeTeste.h"
#include "gravacao/ModoDoEco.h"
#include "gravacao/SaidaEmAltoFalante.h"

#include <QtTest>

#include <chrono>
#include <optional>
#include <thread>

Q_DECLARE_METATYPE(std::optional<ValorDaPreferencia>)
Q_DECLARE_METATYPE(ModoDoEco)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

// Espera a peça responder com `esperado` (ela consulta na thread dela).
bool esperarSaida(const SaidaEmAltoFalante& saida, bool esperado) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limite) {
        if (saida.respondeu() && saida.agora() == esperado)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace

class TesteModoDoEco : public QObject {
    Q_OBJECT

private slots:
    // O que está guardado na chave, o modo lido e o que fica guardado depois da migração.
    void leituraEMigracao_data() {
        QTest::addColumn<std::optional<ValorDaPreferencia>>("guardado");
        QTest::addColumn<ModoDoEco>("modo");
        QTest::addColumn<std::optional<ValorDaPreferencia>>("depois");
        using V = std::optional<ValorDaPreferencia>;
        QTest::newRow("sem escolha") << V() << ModoDoEco::automatico << V();
        QTest::newRow("ligada antes") << V(true) << ModoDoEco::sempre << V(QStringLiteral("sempre"));
        QTest::newRow("desligada antes") << V(false) << ModoDoEco::nunca << V(QStringLiteral("nunca"));
        QTest::newRow("automático") << V(QStringLiteral("automatico")) << ModoDoEco::automatico
                                    << V(QStringLiteral("automatico"));
        QTest::newRow("nunca") << V(QStringLiteral("nunca")) << ModoDoEco::nunca << V(QStringLiteral("nunca"));
        QTest::newRow("texto estranho") << V(QStringLiteral("talvez")) << ModoDoEco::automatico
                                        << V(QStringLiteral("talvez"));
        QTest::newRow("bytes") << V(QByteArrayLiteral("x")) << ModoDoEco::automatico << V(QByteArrayLiteral("x"));
    }
    void leituraEMigracao() {
        QFETCH(std::optional<ValorDaPreferencia>, guardado);
        QFETCH(ModoDoEco, modo);
        QFETCH(std::optional<ValorDaPreferencia>, depois);
        PreferenciasNaMemoria p;
        if (guardado)
            p.definir(modoDoEco::chave(), *guardado);
        QCOMPARE(modoDoEco::ler(p), modo);
        modoDoEco::migrar(p);
        QVERIFY(p.valor(modoDoEco::chave()) == depois);
        QCOMPARE(modoDoEco::ler(p), modo);
        // Escolher guarda o texto, que se lê igual.
        for (const ModoDoEco m : {ModoDoEco::automatico, ModoDoEco::sempre, ModoDoEco::nunca}) {
            modoDoEco::guardar(p, m);
            QCOMPARE(modoDoEco::ler(p), m);
        }
    }

    // Porta ativa primeiro (o fone plugado numa placa interna), depois o form factor.
    void oQueOSinkDiz_data() {
        QTest::addColumn<int>("porta");   // -1: sem porta ativa
        QTest::addColumn<QByteArray>("forma");
        QTest::addColumn<std::optional<bool>>("altoFalante");
        QTest::newRow("alto-falante interno") << int(PA_DEVICE_PORT_TYPE_SPEAKER) << QByteArray("internal")
                                              << std::optional<bool>(true);
        QTest::newRow("fone na placa interna") << int(PA_DEVICE_PORT_TYPE_HEADPHONES) << QByteArray("internal")
                                               << std::optional<bool>(false);
        QTest::newRow("headset Bluetooth") << -1 << QByteArray("headset") << std::optional<bool>(false);
        QTest::newRow("fone Bluetooth") << -1 << QByteArray("headphone") << std::optional<bool>(false);
        QTest::newRow("caixa Bluetooth") << -1 << QByteArray("speaker") << std::optional<bool>(true);
        QTest::newRow("HDMI sem form factor") << int(PA_DEVICE_PORT_TYPE_HDMI) << QByteArray()
                                              << std::optional<bool>();
        QTest::newRow("sink nulo") << -1 << QByteArray() << std::optional<bool>();
    }
    void oQueOSinkDiz() {
        QFETCH(int, porta);
        QFETCH(QByteArray, forma);
        QFETCH(std::optional<bool>, altoFalante);
        pa_proplist* propriedades = pa_proplist_new();
        if (!forma.isEmpty())
            pa_proplist_sets(propriedades, PA_PROP_DEVICE_FORM_FACTOR, forma.constData());
        pa_sink_port_info p{};
        pa_sink_info info{};
        info.proplist = propriedades;
        if (porta >= 0) {
            p.type = static_cast<uint32_t>(porta);
            info.active_port = &p;
        }
        const std::optional<bool> r = SaidaEmAltoFalante::doSink(info);
        pa_proplist_free(propriedades);
        QCOMPARE(r, altoFalante);
    }

    // No servidor de verdade: um sink que diz ser fone desliga a remoção; um que diz ser caixa
    // de som, ou nada, a liga; e ela segue o sink quando ele some.
    void noServidorDeSom() {
        PULAR_SEM_SERVIDOR_DE_SOM();
        const QString sufixo = QString::number(QCoreApplication::applicationPid());
        const QString fone = QStringLiteral("tavelo_fone_") + sufixo, caixa = QStringLiteral("tavelo_caixa_") + sufixo;
        const int mFone = servidor_de_som::carregar(
            {QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + fone,
             QStringLiteral("sink_properties=device.form_factor=headphone")});
        const int mCaixa = servidor_de_som::carregar(
            {QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + caixa,
             QStringLiteral("sink_properties=device.form_factor=speaker")});
        const auto limpar = qScopeGuard([&] {
            servidor_de_som::descarregar(mFone);
            servidor_de_som::descarregar(mCaixa);
        });
        QVERIFY(mFone >= 0 && mCaixa >= 0);

        std::atomic<int> escolha{0}; // 0: o fone; 1: o fone e a caixa; 2: um que não existe
        SaidaEmAltoFalante saida([&escolha, fone, caixa] {
            switch (escolha.load()) {
            case 0:
                return std::vector<QByteArray>{fone.toUtf8()};
            case 1:
                return std::vector<QByteArray>{fone.toUtf8(), caixa.toUtf8()};
            default:
                return std::vector<QByteArray>{QByteArrayLiteral("tavelo_sink_que_nao_existe")};
            }
        });
        QVERIFY2(esperarSaida(saida, false), "com o fone, a remoção devia ficar desligada");
        // Um dos sinks da reunião é caixa de som: liga (a mudança chega por um evento do servidor).
        escolha = 1;
        servidor_de_som::descarregar(servidor_de_som::carregar(
            {QStringLiteral("module-null-sink"), QStringLiteral("sink_name=tavelo_evento_") + sufixo}));
        QVERIFY2(esperarSaida(saida, true), "com uma caixa de som, a remoção devia ligar");
        // A caixa sai e só o fone fica: desliga de novo.
        escolha = 0;
        servidor_de_som::descarregar(mCaixa);
        QVERIFY2(esperarSaida(saida, false), "de volta ao fone, a remoção devia desligar");
        // Um sink que não existe: sem saber o que é, a remoção roda.
        escolha = 2;
        servidor_de_som::descarregar(mFone);
        QVERIFY2(esperarSaida(saida, true), "sem saída conhecida, a remoção devia rodar");
    }
};

QTEST_GUILESS_MAIN(TesteModoDoEco)
#include "teste_modo_do_eco.moc"

// A aparência segue o esquema de cores do desktop: um portal de configurações
// falso responde "color-scheme" e avisa as trocas, num barramento de sessão só
// deste teste (o portal falso não pode mudar a aparência dos outros testes).

#include "telas/Aparencia.h"
#include "telas/CoresDaTela.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTest>

namespace {
const QString servico = QStringLiteral("org.freedesktop.portal.Desktop");
const QString caminho = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interfaceDoPortal = QStringLiteral("org.freedesktop.portal.Settings");
} // namespace

// O portal falso: Read("org.freedesktop.appearance", "color-scheme") devolve o
// esquema dentro de duas variantes, como o xdg-desktop-portal.
class PortalFalso : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    quint32 esquema = 1;
    int leituras = 0;

public slots:
    QDBusVariant Read(const QString& grupo, const QString& chave) {
        ++leituras;
        if (grupo != QLatin1String("org.freedesktop.appearance") || chave != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(esquema)));
    }
};

class TesteAparencia : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void segueOEsquemaDoDesktop();

private:
    void avisarTroca(quint32 esquema);

    QProcess barramento;
    QDBusConnection conexao{QString()};
    PortalFalso portal;
};

void TesteAparencia::initTestCase() {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        QSKIP("Sem dbus-daemon para o barramento do teste.");
    // Um barramento de sessão próprio, antes de qualquer uso do QtDBus.
    barramento.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    QVERIFY(barramento.waitForStarted(5000));
    QTRY_VERIFY(barramento.canReadLine());
    const QByteArray endereco = barramento.readLine().trimmed();
    QVERIFY(!endereco.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", endereco);
    QVERIFY(QDBusConnection::sessionBus().isConnected());

    // Uma conexão à parte faz o papel do portal, com o próprio nome no barramento.
    conexao = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal-falso"));
    QVERIFY(conexao.isConnected());
    QVERIFY(conexao.registerService(servico));
    QVERIFY(conexao.registerObject(caminho, &portal, QDBusConnection::ExportAllSlots));
}

void TesteAparencia::cleanupTestCase() {
    if (conexao.isConnected()) {
        conexao.unregisterObject(caminho);
        conexao.unregisterService(servico);
        QDBusConnection::disconnectFromBus(QStringLiteral("portal-falso"));
    }
    if (barramento.state() != QProcess::NotRunning) {
        barramento.terminate();
        barramento.waitForFinished(5000);
    }
}

void TesteAparencia::avisarTroca(quint32 esquema) {
    auto sinal = QDBusMessage::createSignal(caminho, interfaceDoPortal, QStringLiteral("SettingChanged"));
    sinal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
          << QVariant::fromValue(QDBusVariant(esquema));
    QVERIFY(conexao.send(sinal));
}

void TesteAparencia::segueOEsquemaDoDesktop() {
    qunsetenv("TAVELO_APARENCIA");
    // O portal prefere escuro: a aparência criada agora lê isso sem bloquear.
    portal.esquema = 1;
    auto& aparencia = Aparencia::instancia();
    CoresDaTela cores;
    QTRY_VERIFY(aparencia.escura());
    QCOMPARE(portal.leituras, 1);
    QCOMPARE(cores.fundo(), QColor(QStringLiteral("#0E1217")));

    // O desktop passa a preferir claro: o sinal do portal troca as cores.
    QSignalSpy mudou(&cores, &CoresDaTela::mudou);
    avisarTroca(2);
    QTRY_VERIFY(!aparencia.escura());
    QCOMPARE(cores.fundo(), QColor(QStringLiteral("#F4F6F8")));
    QCOMPARE(mudou.count(), 1);

    // Forçada, a aparência não segue o desktop; solta, volta a segui-lo.
    aparencia.forcar(true);
    avisarTroca(2);
    QTest::qWait(100);
    QVERIFY(aparencia.escura());
    aparencia.forcar(std::nullopt);
    QVERIFY(!aparencia.escura());
    avisarTroca(1);
    QTRY_VERIFY(aparencia.escura());

    // Outras chaves do portal não mexem na aparência.
    auto outra = QDBusMessage::createSignal(caminho, interfaceDoPortal, QStringLiteral("SettingChanged"));
    outra << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("color-scheme")
          << QVariant::fromValue(QDBusVariant(2u));
    QVERIFY(conexao.send(outra));
    QTest::qWait(100);
    QVERIFY(aparencia.escura());
}

QTEST_MAIN(TesteAparencia)
#include "teste_aparencia.moc"

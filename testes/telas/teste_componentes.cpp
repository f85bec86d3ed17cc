// Os componentes das telas com comportamento, em Qt Quick Test (qml/tst_*.qml).

#include "telas/Aparencia.h"
#include "telas/Telas.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(Tavelo_TelasPlugin)

class Preparo : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() { Telas::iniciar(); }
    void qmlEngineAvailable(QQmlEngine* motor) { motor->addImportPath(QStringLiteral("qrc:/")); }
};

QUICK_TEST_MAIN_WITH_SETUP(componentes, Preparo)
#include "teste_componentes.moc"

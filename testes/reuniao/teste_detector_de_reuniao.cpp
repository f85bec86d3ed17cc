/*
 * Drives DetectorDeReuniao through timed sequences of microphone app lists and checks the event
 * each update returns. Each data row is a list of steps. A step holds an offset in seconds, the
 * apps seen at that moment and the expected start or end event, or none. The test turns each
 * offset into a timestamp from one fixed instant and feeds the steps to atualizar in order. At the
 * end it checks whether the detector is idle. The rows expect three rules. A meeting starts on the
 * first app of a nonempty list. It stays tied to that app while any app uses the microphone. It
 * ends two seconds after use stops.
 */
#include "reuniao/DetectorDeReuniao.h"

#include <QTest>

namespace {

// Uma checagem: segundos desde o início, apps no microfone, evento esperado.
struct Passo {
    double t;
    QStringList apps;
    std::optional<EventoDeReuniao> esperado;
};
using Passos = QList<Passo>;

// Renders an optional event as text for the failure message, or "nada" when there is none.
QString descrever(const std::optional<EventoDeReuniao>& e) {
    if (!e) return QStringLiteral("nada");
    return (e->tipo == EventoDeReuniao::Tipo::comecou ? QStringLiteral("comecou(") : QStringLiteral("terminou("))
        + e->app + u')';
}

}  // namespace

// Registers the step list type so that QTest can carry it in a data column.
Q_DECLARE_METATYPE(Passos)

class TesteDetectorDeReuniao : public QObject {
    Q_OBJECT
private slots:
    void sequencia_data() {
        const QStringList nada;
        const QStringList zoom{"Zoom"};
        QTest::addColumn<Passos>("passos");
        QTest::addColumn<bool>("ociosoNoFim");
        QTest::newRow("ocioso com lista vazia") << Passos{{0, nada, std::nullopt}} << true;
        QTest::newRow("ocioso com Zoom e Slack começa no Zoom")
            << Passos{{0, {"Zoom", "Slack"}, EventoDeReuniao::comecou("Zoom")}} << false;
        // A different app alone keeps the current meeting open. The silence that ends it starts at
        // 1.0, so the end comes at 3.0 and not at 2.5.
        QTest::newRow("reunião do Zoom só com Slack continua do Zoom")
            << Passos{{0, zoom, EventoDeReuniao::comecou("Zoom")},
                      {0.5, {"Slack"}, std::nullopt},
                      {1.0, nada, std::nullopt},
                      {3.0, nada, EventoDeReuniao::terminou("Zoom")}}
            << true;
        // These steps check the boundary: 1.9 seconds of silence is not enough, and exactly 2.0
        // seconds ends the meeting.
        QTest::newRow("vazia em t e t+1,9 nada; t+2,0 termina")
            << Passos{{0, zoom, EventoDeReuniao::comecou("Zoom")},
                      {10, nada, std::nullopt},
                      {11.9, nada, std::nullopt},
                      {12.0, nada, EventoDeReuniao::terminou("Zoom")}}
            << true;
        // Use at 11 clears the silence. The new silence starts at 12.5, so the meeting is still
        // open at 14.4 (1.9 s) and ends at 14.5 (2.0 s).
        QTest::newRow("uso no meio recomeça a espera")
            << Passos{{0, zoom, EventoDeReuniao::comecou("Zoom")},
                      {10, nada, std::nullopt},
                      {11, zoom, std::nullopt},
                      {12.5, nada, std::nullopt},
                      {14.4, nada, std::nullopt},
                      {14.5, nada, EventoDeReuniao::terminou("Zoom")}}
            << true;
        QTest::newRow("depois do fim uma lista começa outra reunião")
            << Passos{{0, zoom, EventoDeReuniao::comecou("Zoom")},
                      {1, nada, std::nullopt},
                      {3, nada, EventoDeReuniao::terminou("Zoom")},
                      {3.5, {"Google Chrome"}, EventoDeReuniao::comecou("Google Chrome")}}
            << false;
        QTest::newRow("ocioso ignora listas vazias repetidas")
            << Passos{{0, nada, std::nullopt}, {5, nada, std::nullopt}, {10, nada, std::nullopt}} << true;
    }
    void sequencia() {
        QFETCH(Passos, passos);
        QFETCH(bool, ociosoNoFim);
        const QDateTime inicio = QDateTime::fromString("2025-03-01T10:00:00Z", Qt::ISODate);
        DetectorDeReuniao detector;
        for (const Passo& passo : passos) {
            // qRound64 makes 11.9 s exactly 11900 ms; plain truncation of the double product could
            // give 11899 and move the boundary.
            const auto obtido = detector.atualizar(passo.apps, inicio.addMSecs(qRound64(passo.t * 1000)));
            QVERIFY2(obtido == passo.esperado,
                     qPrintable(QStringLiteral("em t=%1: %2, esperado %3")
                                    .arg(passo.t).arg(descrever(obtido), descrever(passo.esperado))));
        }
        // Idle means no current app. After an ending, the silence start must also be cleared, so a
        // later list starts fresh.
        QCOMPARE(!detector.app.has_value(), ociosoNoFim);
        if (ociosoNoFim) QVERIFY(!detector.semUsoDesde);
    }

    // Event equality compares both the type and the app name.
    void eventosIguaisPorTipoENome() {
        QVERIFY(EventoDeReuniao::comecou("Zoom") == EventoDeReuniao::comecou("Zoom"));
        QVERIFY(!(EventoDeReuniao::comecou("Zoom") == EventoDeReuniao::terminou("Zoom")));
        QVERIFY(!(EventoDeReuniao::comecou("Zoom") == EventoDeReuniao::comecou("Slack")));
    }
};

QTEST_GUILESS_MAIN(TesteDetectorDeReuniao)
#include "teste_detector_de_reuniao.moc"

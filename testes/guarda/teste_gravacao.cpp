// Valores derivados de uma gravação listada e a situação do envio mostrada.
#include "guarda/Gravacao.h"

#include <QtTest>

namespace {

using Codigo = EnvioDaGravacao::Codigo;
using Caso = SituacaoDoEnvio::Caso;

// Parses ISO 8601 text and converts it to UTC, so fixtures compare equal whatever offset the text
// carries or zone the machine uses.
QDateTime utc(const char* texto) {
    return QDateTime::fromString(QString::fromLatin1(texto), Qt::ISODate).toUTC();
}

// Builds one fixed recording: start 12:30:05 and end 13:00:35 UTC, 30 min 30 s apart (the 1830 s
// checked below), size 1234, and an optional upload record.
Gravacao gravacao(std::optional<EnvioDaGravacao> envio = std::nullopt) {
    Gravacao g;
    g.dados.id = QUuid("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
    g.dados.inicio = utc("2025-03-14T12:30:05Z");
    g.dados.fim = utc("2025-03-14T13:00:35Z");
    g.dados.envio = std::move(envio);
    g.tamanho = 1234;
    return g;
}

// Upload record with only the code and, when given, the sent time; the two middle members (a
// reason and a portal id, as other rows fill them) stay empty.
EnvioDaGravacao envio(Codigo codigo, std::optional<QDateTime> enviadaEm = std::nullopt) {
    return EnvioDaGravacao{codigo, {}, {}, enviadaEm};
}

}  // namespace

class TesteGravacao : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a UTC start with a fixed offset in seconds and the expected title, which is
    // shown in that offset as day/month/year hour:minute with the seconds dropped.
    void titulo_data() {
        QTest::addColumn<QDateTime>("inicio");
        QTest::addColumn<int>("fuso");
        QTest::addColumn<QString>("titulo");
        QTest::newRow("Brasilia") << utc("2025-03-14T12:30:05Z") << -3 * 3600
                                  << QStringLiteral("Gravação de 14/03/2025 09:30");
        QTest::newRow("UTC, 24 horas") << utc("2025-03-14T21:05:59Z") << 0
                                       << QStringLiteral("Gravação de 14/03/2025 21:05");
        // 01:15 UTC minus 3 hours is 22:15 of the previous day and year, so the date part must
        // also come from the shifted time, not only the hour.
        QTest::newRow("vira o dia") << utc("2025-01-01T01:15:00Z") << -3 * 3600
                                    << QStringLiteral("Gravação de 31/12/2024 22:15");
    }
    // Only the start is replaced, so the title can depend only on the start and the zone passed
    // in, not on the end or the machine zone.
    void titulo() {
        QFETCH(QDateTime, inicio);
        QFETCH(int, fuso);
        QFETCH(QString, titulo);
        Gravacao g = gravacao();
        g.dados.inicio = inicio;
        QCOMPARE(g.titulo(QTimeZone(fuso)), titulo);
    }

    // With no app set, the origin falls back to a fixed phrase; once set, the app name is returned
    // as is. Without an end the duration is 0 rather than undefined.
    void origemEDuracao() {
        Gravacao g = gravacao();
        QCOMPARE(g.origem(), QStringLiteral("Iniciada no app"));
        // 13:00:35 minus 12:30:05 is 1830 seconds.
        QCOMPARE(g.duracao(), 1830.0);
        g.dados.app = QStringLiteral("Zoom");
        g.dados.fim.reset();
        QCOMPARE(g.origem(), QStringLiteral("Zoom"));
        QCOMPARE(g.duracao(), 0.0);
        QCOMPARE(g.id(), g.dados.id);
    }

    // Columns: the stored upload record or none, the state it maps to, its label, whether it
    // counts as pending, and whether the project may still change.
    void situacao_data() {
        QTest::addColumn<std::optional<EnvioDaGravacao>>("registro");
        QTest::addColumn<SituacaoDoEnvio>("situacao");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<bool>("pendente");
        QTest::addColumn<bool>("projetoMuda");
        using O = std::optional<EnvioDaGravacao>;
        // No record at all behaves exactly like an explicit waiting code.
        QTest::newRow("sem envio") << O() << SituacaoDoEnvio{Caso::aguardando, {}} << "Aguardando envio" << true << true;
        QTest::newRow("aguardando") << O(envio(Codigo::aguardando)) << SituacaoDoEnvio{Caso::aguardando, {}}
                                    << "Aguardando envio" << true << true;
        QTest::newRow("enviando") << O(envio(Codigo::enviando)) << SituacaoDoEnvio{Caso::enviando, {}} << "Enviando"
                                  << true << false;
        QTest::newRow("enviada") << O(envio(Codigo::enviada)) << SituacaoDoEnvio{Caso::enviada, {}} << "Enviada"
                                 << false << false;
        // A failure with an empty reason gets a generic message, so the failed state always
        // carries some text.
        QTest::newRow("falhou sem motivo") << O(envio(Codigo::falhou))
                                           << SituacaoDoEnvio::falhou(QStringLiteral("O envio não deu certo."))
                                           << "Falhou" << false << true;
        QTest::newRow("falhou com motivo") << O(EnvioDaGravacao{Codigo::falhou, QStringLiteral("Arquivo grande."), {}, {}})
                                           << SituacaoDoEnvio::falhou(QStringLiteral("Arquivo grande.")) << "Falhou"
                                           << false << true;
        // Codes and states are not named one to one: apagada maps to apagadaNoPortal and ausente
        // to foraDoPortal.
        QTest::newRow("apagada") << O(envio(Codigo::apagada)) << SituacaoDoEnvio{Caso::apagadaNoPortal, {}}
                                 << "Apagada no Portal" << false << false;
        QTest::newRow("ausente") << O(envio(Codigo::ausente)) << SituacaoDoEnvio{Caso::foraDoPortal, {}}
                                 << "Fora do Portal" << false << true;
    }
    void situacao() {
        QFETCH(std::optional<EnvioDaGravacao>, registro);
        QFETCH(SituacaoDoEnvio, situacao);
        QFETCH(QString, texto);
        QFETCH(bool, pendente);
        QFETCH(bool, projetoMuda);
        const Gravacao g = gravacao(registro);
        // The whole state is checked first, then each derived value, so a row can still fail on
        // the label or a flag when the states match.
        QVERIFY(g.envio() == situacao);
        QCOMPARE(g.envio().texto(), texto);
        QCOMPARE(g.envio().pendente(), pendente);
        // Asked of the recording, not the state; the rows expect true while waiting, failed or out
        // of the portal, and false while sending, sent or deleted.
        QCOMPARE(g.projetoMuda(), projetoMuda);
    }

    // Text takes part in equality only for failures: two failures with different messages differ,
    // while two sent states with different text are equal.
    void igualdadeDaSituacao() {
        QVERIFY(SituacaoDoEnvio::falhou("a") == SituacaoDoEnvio::falhou("a"));
        QVERIFY(!(SituacaoDoEnvio::falhou("a") == SituacaoDoEnvio::falhou("b")));
        QVERIFY(!(SituacaoDoEnvio{Caso::enviada, {}} == SituacaoDoEnvio{Caso::enviando, {}}));
        QVERIFY((SituacaoDoEnvio{Caso::enviada, "x"} == SituacaoDoEnvio{Caso::enviada, "y"}));
    }

    // Columns: record, portal base URL and expected link; an empty expected URL means noPortal
    // must return no value.
    void noPortal_data() {
        QTest::addColumn<std::optional<EnvioDaGravacao>>("registro");
        QTest::addColumn<QUrl>("portal");
        QTest::addColumn<QUrl>("esperado");   // vazio: sem endereço
        using O = std::optional<EnvioDaGravacao>;
        const QUrl base("https://portal.quorvo.com.br/");
        // Without a portal id in the record, the link uses the recording's own id, lower-case and
        // without braces, under gravacoes/ on the base.
        QTest::newRow("enviada, id proprio") << O(envio(Codigo::enviada)) << base
                                             << QUrl("https://portal.quorvo.com.br/gravacoes/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
        // A portal id in the record takes precedence over the recording's own id.
        QTest::newRow("enviada, idNoPortal")
            << O(EnvioDaGravacao{Codigo::enviada, {}, QUuid("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"), {}}) << base
            << QUrl("https://portal.quorvo.com.br/gravacoes/aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
        // The base may lack a trailing slash or carry a port and path; the path is kept and
        // exactly one slash goes before gravacoes.
        QTest::newRow("base sem barra") << O(envio(Codigo::enviada)) << QUrl("https://p.example")
                                        << QUrl("https://p.example/gravacoes/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
        QTest::newRow("base com caminho") << O(envio(Codigo::enviada)) << QUrl("https://p.example:8443/app")
                                          << QUrl("https://p.example:8443/app/gravacoes/0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
        // Only a sent recording gets a link; no record, sending, deleted and failed all give none.
        QTest::newRow("sem envio") << O() << base << QUrl();
        QTest::newRow("enviando") << O(envio(Codigo::enviando)) << base << QUrl();
        QTest::newRow("apagada") << O(envio(Codigo::apagada)) << base << QUrl();
        QTest::newRow("falhou") << O(envio(Codigo::falhou)) << base << QUrl();
    }
    void noPortal() {
        QFETCH(std::optional<EnvioDaGravacao>, registro);
        QFETCH(QUrl, portal);
        QFETCH(QUrl, esperado);
        const auto url = gravacao(registro).noPortal(portal);
        // Presence is compared first, so a missing link never gets compared with an empty URL, and
        // the value is checked only when present.
        QCOMPARE(url.has_value(), !esperado.isEmpty());
        if (url)
            QCOMPARE(*url, esperado);
    }

    // The portal saved with the recording is compared with the current one: both missing counts as
    // the same portal, only one missing counts as another.
    void deOutroPortal_data() {
        QTest::addColumn<std::optional<QUrl>>("daGravacao");
        QTest::addColumn<std::optional<QUrl>>("atual");
        QTest::addColumn<bool>("outro");
        using U = std::optional<QUrl>;
        QTest::newRow("dois ausentes") << U() << U() << false;
        QTest::newRow("ausente e presente") << U() << U(QUrl("https://a/")) << true;
        QTest::newRow("presente e ausente") << U(QUrl("https://a/")) << U() << true;
        QTest::newRow("iguais") << U(QUrl("https://a/")) << U(QUrl("https://a/")) << false;
        QTest::newRow("diferentes") << U(QUrl("https://a/")) << U(QUrl("https://b/")) << true;
    }
    void deOutroPortal() {
        QFETCH(std::optional<QUrl>, daGravacao);
        QFETCH(std::optional<QUrl>, atual);
        QFETCH(bool, outro);
        Gravacao g = gravacao();
        g.dados.portal = daGravacao;
        QCOMPARE(g.deOutroPortal(atual), outro);
    }

    // Columns: record, whether the recording keeps its end, retention period in days, the current
    // time, and whether the recording counts as expired.
    void venceu_data() {
        QTest::addColumn<std::optional<EnvioDaGravacao>>("registro");
        QTest::addColumn<bool>("comFim");
        QTest::addColumn<int>("prazo");
        QTest::addColumn<QDateTime>("agora");
        QTest::addColumn<bool>("vencida");
        using O = std::optional<EnvioDaGravacao>;
        const QDateTime enviadaEm = utc("2025-03-15T08:00:00Z");
        const O enviada = envio(Codigo::enviada, enviadaEm);
        // Expiry is inclusive: exactly prazo times 86400 seconds after sending already counts, one
        // second less does not.
        QTest::newRow("um dia exato") << enviada << true << 1 << enviadaEm.addSecs(86400) << true;
        QTest::newRow("um segundo antes") << enviada << true << 1 << enviadaEm.addSecs(86399) << false;
        // A period of zero or less never expires, even 400 days later.
        QTest::newRow("prazo 0") << enviada << true << 0 << enviadaEm.addDays(400) << false;
        QTest::newRow("prazo negativo") << enviada << true << -1 << enviadaEm.addDays(400) << false;
        QTest::newRow("30 dias") << enviada << true << 30 << enviadaEm.addSecs(30 * 86400) << true;
        // Without a sent time the end is the reference: end 13:00:35 plus 86400 seconds is
        // 13:00:35 the next day, expired at that second and not one second earlier.
        QTest::newRow("sem enviadaEm usa o fim") << O(envio(Codigo::enviada)) << true << 1
                                                 << utc("2025-03-15T13:00:35Z") << true;
        QTest::newRow("sem enviadaEm, antes do prazo") << O(envio(Codigo::enviada)) << true << 1
                                                       << utc("2025-03-15T13:00:34Z") << false;
        // With neither sent time nor end there is no reference, so it never expires.
        QTest::newRow("sem enviadaEm nem fim") << O(envio(Codigo::enviada)) << false << 1 << enviadaEm.addDays(400)
                                               << false;
        // Only the sent code can expire; every other code stays false even with a sent time 400
        // days back.
        QTest::newRow("sem envio") << O() << true << 1 << enviadaEm.addDays(400) << false;
        QTest::newRow("aguardando") << O(envio(Codigo::aguardando, enviadaEm)) << true << 1 << enviadaEm.addDays(400)
                                    << false;
        QTest::newRow("falhou") << O(envio(Codigo::falhou, enviadaEm)) << true << 1 << enviadaEm.addDays(400) << false;
        QTest::newRow("apagada") << O(envio(Codigo::apagada, enviadaEm)) << true << 1 << enviadaEm.addDays(400) << false;
        QTest::newRow("ausente") << O(envio(Codigo::ausente, enviadaEm)) << true << 1 << enviadaEm.addDays(400) << false;
    }
    void venceu() {
        QFETCH(std::optional<EnvioDaGravacao>, registro);
        QFETCH(bool, comFim);
        QFETCH(int, prazo);
        QFETCH(QDateTime, agora);
        QFETCH(bool, vencida);
        Gravacao g = gravacao(registro);
        // Drops the end the fixture sets, for the row with no reference time at all.
        if (!comFim)
            g.dados.fim.reset();
        QCOMPARE(g.venceu(prazo, agora), vencida);
    }

    // Equality also covers the stored size, not only the data: one more byte makes two recordings
    // differ.
    void igualdade() {
        QVERIFY(gravacao() == gravacao());
        Gravacao g = gravacao();
        g.tamanho += 1;
        QVERIFY(!(g == gravacao()));
    }
};


QTEST_GUILESS_MAIN(TesteGravacao)
#include "teste_gravacao.moc"

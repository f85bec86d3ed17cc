// Forma JSON do registro de uma gravação: escrita exata e leitura estrita.
#include "guarda/DadosDaGravacao.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Parses ISO text, milliseconds included, and turns it into UTC, so comparisons match the UTC
// values deJson returns.
QDateTime utc(const QString& texto) {
    return QDateTime::fromString(texto, Qt::ISODateWithMs).toUTC();
}

// Every optional member is set, so json() has to write all of them.
DadosDaGravacao completo() {
    DadosDaGravacao d;
    d.id = QUuid("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}");
    d.inicio = utc("2025-03-14T12:30:05Z");
    d.fim = utc("2025-03-14T13:10:00Z");
    d.envio = EnvioDaGravacao{EnvioDaGravacao::Codigo::falhou, QStringLiteral("O Portal recusou."),
                              QUuid("{11111111-2222-3333-4444-555555555555}"), utc("2025-03-15T08:00:00Z")};
    d.app = QStringLiteral("Microsoft Teams");
    d.projeto = ProjetoDoApp{QStringLiteral("p-7"), QStringLiteral("Vendas")};
    d.portal = QUrl(QStringLiteral("https://portal.quorvo.com.br/"));
    d.ecoRemovido = true;
    return d;
}

// Objeto mínimo válido, com as mudanças dadas e sem os membros de `sem`.
QByteArray registro(const QJsonObject& mudancas = {}, const QStringList& sem = {}) {
    // Only id, origem and inicio are present. Changes are inserted first and the names in sem are
    // removed afterwards, so sem also removes a member added by mudancas.
    QJsonObject o{{"id", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"},
                  {"origem", "mac"},
                  {"inicio", "2025-03-14T12:30:05Z"}};
    for (auto it = mudancas.begin(); it != mudancas.end(); ++it)
        o.insert(it.key(), it.value());
    for (const QString& membro : sem)
        o.remove(membro);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

}  // namespace

class TesteDadosDaGravacao : public QObject {
    Q_OBJECT

private slots:
    // The writer must give compact JSON: no newlines and no space after colons. Objects are then
    // compared regardless of member order, and reading the output back must equal the original.
    void escreveAFormaExata() {
        const QByteArray json = completo().json();
        QVERIFY(!json.contains('\n'));
        QVERIFY(!json.contains(": "));
        const QJsonObject esperado{
            {"id", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"},
            {"origem", "mac"},
            {"inicio", "2025-03-14T12:30:05Z"},
            {"fim", "2025-03-14T13:10:00Z"},
            {"envio", QJsonObject{{"situacao", "falhou"},
                                  {"motivo", "O Portal recusou."},
                                  {"idNoPortal", "11111111-2222-3333-4444-555555555555"},
                                  {"enviadaEm", "2025-03-15T08:00:00Z"}}},
            {"app", "Microsoft Teams"},
            {"projeto", QJsonObject{{"chave", "p-7"}, {"nome", "Vendas"}}},
            {"portal", "https://portal.quorvo.com.br/"},
            {"ecoRemovido", true},
        };
        QCOMPARE(QJsonDocument::fromJson(json).object(), esperado);
        QCOMPARE(DadosDaGravacao::deJson(json), completo());
    }

    // Members left unset do not appear at all, not even as null.
    void ausentesSaoOmitidos() {
        DadosDaGravacao d;
        d.id = completo().id;
        d.inicio = completo().inicio;
        d.envio = EnvioDaGravacao{EnvioDaGravacao::Codigo::aguardando, {}, {}, {}};
        // The expected text has members in alphabetical order and the id in uppercase without
        // braces. origem is written as "mac" even though the test never sets it.
        QCOMPARE(d.json(), QByteArray(R"({"envio":{"situacao":"aguardando"},"id":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0","inicio":"2025-03-14T12:30:05Z","origem":"mac"})"));
        QCOMPARE(DadosDaGravacao::deJson(d.json()), d);
    }

    // Each situation code must map to its lowercase word both when writing and when reading.
    void cadaSituacaoVaiEVolta_data() {
        QTest::addColumn<EnvioDaGravacao::Codigo>("codigo");
        QTest::addColumn<QString>("texto");
        using C = EnvioDaGravacao::Codigo;
        QTest::newRow("aguardando") << C::aguardando << "aguardando";
        QTest::newRow("enviando") << C::enviando << "enviando";
        QTest::newRow("enviada") << C::enviada << "enviada";
        QTest::newRow("falhou") << C::falhou << "falhou";
        QTest::newRow("apagada") << C::apagada << "apagada";
        QTest::newRow("ausente") << C::ausente << "ausente";
    }
    void cadaSituacaoVaiEVolta() {
        QFETCH(EnvioDaGravacao::Codigo, codigo);
        QFETCH(QString, texto);
        DadosDaGravacao d = completo();
        d.envio->situacao = codigo;
        QCOMPARE(QJsonDocument::fromJson(d.json())["envio"]["situacao"].toString(), texto);
        QCOMPARE(DadosDaGravacao::deJson(d.json())->envio->situacao, codigo);
    }

    // Um endereço lido volta igual depois de escrito e lido de novo.
    void portalVaiEVoltaIgual_data() {
        QTest::addColumn<QString>("portal");
        QTest::newRow("base") << "https://portal.quorvo.com.br/";
        QTest::newRow("porta e caminho") << "https://127.0.0.1:8443/quorvo/";
        QTest::newRow("fragmento com #") << "##########";
        QTest::newRow("escapes") << "https://p.example/a%20b/%C3%A7?x=%23";
    }
    void portalVaiEVoltaIgual() {
        QFETCH(QString, portal);
        const auto lido = DadosDaGravacao::deJson(registro({{"portal", portal}}));
        QVERIFY(lido && lido->portal);
        const auto relido = DadosDaGravacao::deJson(lido->json());
        QVERIFY(relido);
        QCOMPARE(relido->portal, lido->portal);
        QCOMPARE(relido->json(), lido->json());
    }

    void datasEmUtcSemFracao() {
        DadosDaGravacao d = completo();
        d.inicio = QDateTime(QDate(2025, 3, 14), QTime(9, 30, 5, 900), QTimeZone(-3 * 3600));
        d.fim = QDateTime(QDate(2025, 3, 14), QTime(12, 31, 0, 999), QTimeZone::utc());
        const QJsonObject o = QJsonDocument::fromJson(d.json()).object();
        QCOMPARE(o["inicio"].toString(), "2025-03-14T12:30:05Z");
        QCOMPARE(o["fim"].toString(), "2025-03-14T12:31:00Z");
        const auto lido = DadosDaGravacao::deJson(d.json());
        QCOMPARE(lido->inicio, utc("2025-03-14T12:30:05Z"));
        // Dates read back carry the UTC time spec, not just the same instant.
        QCOMPARE(lido->inicio.timeSpec(), Qt::UTC);
    }

    void aceitos_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("minimo") << registro();
        QTest::newRow("membros desconhecidos") << registro({{"futuro", QJsonObject{{"x", 1}}}, {"versao", 3}});
        // A null value is read the same way as a missing member.
        QTest::newRow("null conta como ausente") << registro({{"fim", QJsonValue::Null}, {"app", QJsonValue::Null}});
        // A lowercase id is accepted, even though the writer always uses uppercase.
        QTest::newRow("uuid em minusculas") << registro({{"id", "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"}});
        QTest::newRow("desconhecido dentro de envio")
            << registro({{"envio", QJsonObject{{"situacao", "enviada"}, {"tentativas", 2}}}});
        QTest::newRow("eco removido") << registro({{"ecoRemovido", true}});
        QTest::newRow("microfone cru") << registro({{"ecoRemovido", false}});
        // Whitespace and member order do not matter when reading.
        QTest::newRow("com espacos e outra ordem")
            << QByteArray(R"( { "inicio" : "2025-03-14T12:30:05Z", "origem":"mac", "id":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0" } )");
    }
    void aceitos() {
        QFETCH(QByteArray, json);
        const auto d = DadosDaGravacao::deJson(json);
        QVERIFY(d);
        QCOMPARE(d->id, completo().id);
        QCOMPARE(d->inicio, utc("2025-03-14T12:30:05Z"));
        // Os registros de antes da opção do eco não a têm: gravaram o microfone cru.
        QCOMPARE(d->ecoRemovido.has_value(), json.contains("ecoRemovido"));
    }

    // Qualquer um destes torna o registro ilegível (e nada além disso).
    void recusados_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("vazio") << QByteArray();
        // Five bytes including a NUL and 0xFF, which are not valid JSON.
        QTest::newRow("lixo") << QByteArray("\x00\xff{{\"", 5);
        QTest::newRow("lista") << QByteArray("[]");
        QTest::newRow("null") << QByteArray("null");
        QTest::newRow("texto") << QByteArray("\"oi\"");
        // Cuts off the closing brace.
        QTest::newRow("cortado") << registro().chopped(1);
        // Any bytes after the closing brace make the record unreadable.
        QTest::newRow("lixo depois do objeto") << registro() + "x";
        QTest::newRow("sem id") << registro({}, {"id"});
        QTest::newRow("sem origem") << registro({}, {"origem"});
        QTest::newRow("sem inicio") << registro({}, {"inicio"});
        QTest::newRow("id null") << registro({{"id", QJsonValue::Null}});
        QTest::newRow("id numero") << registro({{"id", 7}});
        // Only the bare 8-4-4-4-12 hex form is accepted: no braces, hyphens required, hex digits
        // only.
        QTest::newRow("id com chaves") << registro({{"id", "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"}});
        QTest::newRow("id sem hifens") << registro({{"id", "0F1E2D3C4B5A69788796A5B4C3D2E1F0"}});
        QTest::newRow("id nao hexa") << registro({{"id", "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1FG"}});
        QTest::newRow("origem numero") << registro({{"origem", 1}});
        // Dates must be exactly YYYY-MM-DDTHH:MM:SSZ. Fractions, offsets, a missing Z, a bare
        // date, impossible dates, 24:00, year zero, numbers and signed years are all refused.
        QTest::newRow("inicio com fracao") << registro({{"inicio", "2025-03-14T12:30:05.900Z"}});
        QTest::newRow("inicio com fuso") << registro({{"inicio", "2025-03-14T12:30:05+00:00"}});
        QTest::newRow("inicio sem Z") << registro({{"inicio", "2025-03-14T12:30:05"}});
        QTest::newRow("inicio so data") << registro({{"inicio", "2025-03-14"}});
        QTest::newRow("inicio 30 de fevereiro") << registro({{"inicio", "2025-02-30T12:30:05Z"}});
        QTest::newRow("inicio 24h") << registro({{"inicio", "2025-03-14T24:00:00Z"}});
        QTest::newRow("inicio ano zero") << registro({{"inicio", "0000-03-14T12:30:05Z"}});
        QTest::newRow("inicio numero") << registro({{"inicio", 1741955405}});
        QTest::newRow("inicio com sinal") << registro({{"inicio", "+025-03-14T12:30:05Z"}});
        QTest::newRow("fim malformado") << registro({{"fim", "ontem"}});
        // Situation words are matched exactly, so unknown or capitalised words fail.
        QTest::newRow("situacao desconhecida") << registro({{"envio", QJsonObject{{"situacao", "perdida"}}}});
        QTest::newRow("situacao maiuscula") << registro({{"envio", QJsonObject{{"situacao", "Enviada"}}}});
        QTest::newRow("envio sem situacao") << registro({{"envio", QJsonObject{{"motivo", "x"}}}});
        QTest::newRow("envio texto") << registro({{"envio", "enviada"}});
        QTest::newRow("motivo numero") << registro({{"envio", QJsonObject{{"situacao", "falhou"}, {"motivo", 3}}}});
        QTest::newRow("idNoPortal ruim") << registro({{"envio", QJsonObject{{"situacao", "enviada"}, {"idNoPortal", "x"}}}});
        QTest::newRow("enviadaEm com fracao")
            << registro({{"envio", QJsonObject{{"situacao", "enviada"}, {"enviadaEm", "2025-03-14T12:30:05.1Z"}}}});
        QTest::newRow("app lista") << registro({{"app", QJsonArray{"Zoom"}}});
        QTest::newRow("projeto sem nome") << registro({{"projeto", QJsonObject{{"chave", "p"}}}});
        QTest::newRow("projeto nome numero") << registro({{"projeto", QJsonObject{{"chave", "p"}, {"nome", 2}}}});
        QTest::newRow("portal numero") << registro({{"portal", 443}});
        QTest::newRow("ecoRemovido texto") << registro({{"ecoRemovido", "sim"}});
        QTest::newRow("ecoRemovido numero") << registro({{"ecoRemovido", 1}});
        // An empty portal string is refused, unlike a null portal, which counts as absent.
        QTest::newRow("portal vazio") << registro({{"portal", ""}});
        QTest::newRow("portal malformado") << registro({{"portal", "https://exa mple.com/"}});
        // 100000 nested arrays inside a member that would otherwise be ignored. The record must
        // simply be refused.
        QTest::newRow("aninhamento hostil")
            << registro().chopped(1) + ",\"x\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    }
    void recusados() {
        QFETCH(QByteArray, json);
        // deJson returns an empty result for every input in this list.
        QVERIFY(!DadosDaGravacao::deJson(json));
    }
};

QTEST_GUILESS_MAIN(TesteDadosDaGravacao)
#include "teste_dados_da_gravacao.moc"

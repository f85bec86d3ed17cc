// A sessão no chaveiro: só os bytes UTF-8 do token de renovação, na conta
// "sessao-do-portal" do lugar dado, fora da thread principal; um erro de
// leitura (chaveiro trancado, sem resposta) lança, e não conta como ausente.
// Também sobre o Secret Service de verdade.

#include "guarda/ChaveiroDoSistema.h"
#include "portal/SessaoNoChaveiro.h"

#include "ArmazemNaMemoria.h"

#include <QTest>
#include <QThread>

namespace {

// Ausente, o texto, ou "erro" quando a leitura lança.
QCoro::Task<QString> lido(SessaoNoChaveiro& s) {
    try {
        auto l = s.ler();
        const auto texto = co_await l;
        co_return texto.value_or(QStringLiteral("ausente"));
    } catch (const FalhaDoChaveiro&) {
        co_return QStringLiteral("erro");
    }
}

QCoro::Task<bool> guardou(SessaoNoChaveiro& s, QString texto) {
    try {
        auto g = s.guardar(std::move(texto));
        co_await g;
    } catch (const FalhaDoChaveiro&) {
        co_return false;
    }
    co_return true;
}

} // namespace

class TesteSessaoNoChaveiro : public QObject {
    Q_OBJECT

private slots:
    void naMemoria() {
        auto armazem = std::make_shared<ArmazemNaMemoria>();
        const auto lugar = LugarDoChaveiro::protecaoDeDados(LugarDoChaveiro::grupoDoApp);
        SessaoNoChaveiro sessao(QStringLiteral("taveloapp"), lugar, armazem);
        QVERIFY(!QCoro::waitFor(sessao.ler()));
        QVERIFY(QCoro::waitFor(guardou(sessao, QStringLiteral("renovação-1"))));
        QCOMPARE(armazem->item(QStringLiteral("sessao-do-portal"), lugar), QStringLiteral("renovação-1").toUtf8());
        QCOMPARE(armazem->quantosItens(), 1);
        QCOMPARE(QCoro::waitFor(sessao.ler()), std::optional<QString>(QStringLiteral("renovação-1")));
        for (const auto& chamada : armazem->chamadas()) {
            QCOMPARE(chamada.servico, QStringLiteral("taveloapp"));
            QCOMPARE(chamada.lugar, lugar);
        }

        // Bytes inválidos viram o caractere de substituição; um erro de leitura lança.
        armazem->por(QStringLiteral("sessao-do-portal"), lugar, QByteArray("a\xff", 2));
        QCOMPARE(QCoro::waitFor(sessao.ler()), std::optional<QString>(QStringLiteral("a\uFFFD")));
        armazem->falhar = [](const ArmazemNaMemoria::Chamada&) { return std::optional<qint32>(-25308); };
        QCOMPARE(QCoro::waitFor(lido(sessao)), QStringLiteral("erro"));
        QVERIFY(!QCoro::waitFor(guardou(sessao, QStringLiteral("x"))));
        armazem->falhar = nullptr;
        QCoro::waitFor(sessao.apagar());
        QCOMPARE(armazem->quantosItens(), 0);
    }

    // Pedidos em sequência rodam na ordem: apagar logo depois de guardar não perde para ele.
    void ordem() {
        auto armazem = std::make_shared<ArmazemNaMemoria>();
        SessaoNoChaveiro sessao(QStringLiteral("taveloapp"), LugarDoChaveiro::arquivo(), armazem);
        auto g = sessao.guardar(QStringLiteral("r"));
        auto l = sessao.ler();
        auto a = sessao.apagar();
        auto depois = sessao.ler();
        QCoro::waitFor(g);
        QCOMPARE(QCoro::waitFor(l), std::optional<QString>(QStringLiteral("r")));
        QCoro::waitFor(a);
        QVERIFY(!QCoro::waitFor(depois));
    }

    void noSecretService() {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
            && qEnvironmentVariableIntValue("TAVELO_CHAVEIRO_DE_TESTE") != 1)
            QSKIP("Sem barramento de sessão D-Bus: no CI o .ci/run sobe um gnome-keyring próprio.");
        auto armazem = std::make_shared<ChaveiroDoSistema>();
        const QString servico = QStringLiteral("taveloapp-teste-sessao");
        SessaoNoChaveiro sessao(servico, LugarDoChaveiro::arquivo(), armazem);
        QCoro::waitFor(sessao.apagar());
        QVERIFY(QCoro::waitFor(guardou(sessao, QStringLiteral("renovacao-real"))));
        QCOMPARE(QCoro::waitFor(sessao.ler()), std::optional<QString>(QStringLiteral("renovacao-real")));
        QCOMPARE(armazem->ler(servico, SessaoNoChaveiro::conta, LugarDoChaveiro::arquivo()),
                 std::optional<QByteArray>("renovacao-real"));
        QCoro::waitFor(sessao.apagar());
        QVERIFY(!QCoro::waitFor(sessao.ler()));
    }
};

QTEST_GUILESS_MAIN(TesteSessaoNoChaveiro)
#include "teste_sessao_no_chaveiro.moc"

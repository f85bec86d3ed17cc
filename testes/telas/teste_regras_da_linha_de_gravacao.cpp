// Regras da linha de gravação: selo, textos em pt_BR e o que aparece em cada situação de envio.

#include "telas/LinhaDeGravacao.h"

#include <QtTest>

namespace {

// Used both as the recording's own Portal and as the current Portal, so rows count as "same
// Portal" by default. condicoes also builds the expected abrirNoPortal URL from it.
const QUrl portal(QStringLiteral("https://portal.exemplo/"));
// textos and linha format date and time in this zone. In March 2025 it is three hours behind UTC,
// so 12:30 UTC becomes "09:30".
const QTimeZone saoPaulo(QByteArrayLiteral("America/Sao_Paulo"));
// A fixed id lets condicoes spell out the expected link. That link shows the id in lowercase and
// without braces.
const QUuid id = QUuid::fromString(QStringLiteral("{6B29FC40-CA47-1067-B31D-00DD010662DA}"));

// Builds one known recording that each test then changes only where it needs to. By default it has
// no upload record and its Portal equals the current one. It starts at 12:30:05 UTC, lasts 754 s,
// came from "Zoom" and takes 1,536,000 bytes.
Gravacao gravacao(std::optional<EnvioDaGravacao> envio = std::nullopt, std::optional<QUrl> dePortal = portal) {
    Gravacao g;
    g.dados.id = id;
    g.dados.inicio = QDateTime(QDate(2025, 3, 14), QTime(12, 30, 5), Qt::UTC);
    // 754 s is 12 × 60 + 34, which textos shows as "12:34" (minutes:seconds).
    g.dados.fim = g.dados.inicio.addSecs(754);
    g.dados.app = QStringLiteral("Zoom");
    g.dados.portal = dePortal;
    g.dados.envio = std::move(envio);
    // 1,536,000 bytes is 1.536 million, which rounds to one decimal in decimal megabytes: "1,5
    // MB".
    g.tamanho = 1'536'000;
    return g;
}

// Builds an upload record with just a status code and an optional reason. The other fields keep
// their defaults.
EnvioDaGravacao envio(EnvioDaGravacao::Codigo codigo, std::optional<QString> motivo = std::nullopt) {
    EnvioDaGravacao e;
    e.situacao = codigo;
    e.motivo = std::move(motivo);
    return e;
}

}  // namespace

class TesteRegrasDaLinhaDeGravacao : public QObject {
    Q_OBJECT

private slots:
    // No record and aguardando give the same label. When outroPortal is true the label is "Outro
    // Portal" whatever the code, even with no record at all.
    void selo_data() {
        QTest::addColumn<std::optional<EnvioDaGravacao::Codigo>>("codigo");
        QTest::addColumn<bool>("outroPortal");
        QTest::addColumn<QString>("texto");
        using C = EnvioDaGravacao::Codigo;
        using O = std::optional<C>;
        QTest::newRow("sem registro") << O() << false << "Aguardando envio";
        QTest::newRow("aguardando") << O(C::aguardando) << false << "Aguardando envio";
        QTest::newRow("enviando") << O(C::enviando) << false << "Enviando";
        QTest::newRow("enviada") << O(C::enviada) << false << "Enviada";
        QTest::newRow("falhou") << O(C::falhou) << false << "Falhou";
        QTest::newRow("apagada") << O(C::apagada) << false << "Apagada no Portal";
        QTest::newRow("ausente") << O(C::ausente) << false << "Fora do Portal";
        QTest::newRow("outro Portal enviada") << O(C::enviada) << true << "Outro Portal";
        QTest::newRow("outro Portal sem registro") << O() << true << "Outro Portal";
    }
    void selo() {
        QFETCH(std::optional<EnvioDaGravacao::Codigo>, codigo);
        QFETCH(bool, outroPortal);
        QFETCH(QString, texto);
        QCOMPARE(LinhaDeGravacao::selo(codigo, outroPortal), texto);
    }

    // The sizes use decimal units (1000, not 1024) and a comma as the decimal mark. Zero is "Zero
    // KB" and one byte is singular. Values up to 999 stay in bytes, KB is rounded to a whole
    // number, MB keeps one decimal, GB up to two, and a trailing ",0" is dropped.
    void tamanhoDeArquivo_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("texto");
        QTest::newRow("zero") << qint64(0) << "Zero KB";
        QTest::newRow("um byte") << qint64(1) << "1 byte";
        QTest::newRow("bytes") << qint64(532) << "532 bytes";
        QTest::newRow("999 bytes") << qint64(999) << "999 bytes";
        QTest::newRow("1 KB") << qint64(1000) << "1 KB";
        QTest::newRow("KB sem casas") << qint64(1499) << "1 KB";
        // 1500 bytes is 1.5 KB, and rounding half up gives "2 KB", while 1499 gives "1 KB".
        QTest::newRow("KB arredonda") << qint64(1500) << "2 KB";
        QTest::newRow("999 KB") << qint64(999'499) << "999 KB";
        // 999,999 bytes rounds to 1000 KB, and the result moves up a unit to "1 MB" instead of
        // showing "1000 KB".
        QTest::newRow("sobe para MB") << qint64(999'999) << "1 MB";
        QTest::newRow("MB com vírgula") << qint64(1'536'000) << "1,5 MB";
        QTest::newRow("MB inteiro") << qint64(2'000'000) << "2 MB";
        QTest::newRow("MB grande") << qint64(123'456'789) << "123,5 MB";
        // 1.25 keeps both decimals here, while 2.5 GB below shows only one because the zero is
        // dropped.
        QTest::newRow("GB duas casas") << qint64(1'250'000'000) << "1,25 GB";
        QTest::newRow("GB uma casa") << qint64(2'500'000'000) << "2,5 GB";
        QTest::newRow("TB") << qint64(3'000'000'000'000) << "3 TB";
    }
    void tamanhoDeArquivo() {
        QFETCH(qint64, bytes);
        QFETCH(QString, texto);
        QCOMPARE(LinhaDeGravacao::tamanhoDeArquivo(bytes), texto);
    }

    void textos() {
        // The date and hour come from the start time in the given zone. The duration is end minus
        // start, and the size uses the same formatter as tamanhoDeArquivo.
        const auto t = LinhaDeGravacao::textos(gravacao(), saoPaulo);
        QCOMPARE(t.data, QStringLiteral("14/03/2025"));
        QCOMPARE(t.hora, QStringLiteral("09:30"));
        QCOMPARE(t.duracao, QStringLiteral("12:34"));
        QCOMPARE(t.tamanho, QStringLiteral("1,5 MB"));
    }

    // With no end time the duration is zero rather than missing. The details line still starts
    // with that zero duration followed by the " · " separator.
    void semFimDuraZero() {
        Gravacao g = gravacao();
        g.dados.fim.reset();
        g.tamanho = 0;
        const auto t = LinhaDeGravacao::textos(g, saoPaulo);
        QCOMPARE(t.duracao, QStringLiteral("00:00"));
        QCOMPARE(t.tamanho, QStringLiteral("Zero KB"));
        // The fifth argument of linha is the number of project options; condicoes shows that
        // project choice appears only when it is above one.
        QVERIFY(LinhaDeGravacao::linha(g, false, portal, portal, 1, saoPaulo).detalhes.startsWith("00:00 · "));
    }

    // The title is "Gravação de" plus the local date and hour. The details join duration, app,
    // size and project with " · ".
    void titulosEDetalhes() {
        Gravacao g = gravacao();
        auto l = LinhaDeGravacao::linha(g, false, portal, portal, 1, saoPaulo);
        QCOMPARE(l.titulo, QStringLiteral("Gravação de 14/03/2025 09:30"));
        QCOMPARE(l.detalhes, QStringLiteral("12:34 · Zoom · 1,5 MB · Sem projeto"));
        // With no app the details say "Iniciada no app". A project replaces "Sem projeto" with the
        // project's name, here "Vendas".
        g.dados.app.reset();
        g.dados.projeto = ProjetoDoApp{QStringLiteral("p1"), QStringLiteral("Vendas")};
        l = LinhaDeGravacao::linha(g, false, portal, portal, 1, saoPaulo);
        QCOMPARE(l.detalhes, QStringLiteral("12:34 · Iniciada no app · 1,5 MB · Vendas"));
        QCOMPARE(l.ouvir, QStringLiteral("Ouvir"));
        // The second argument of linha switches the listen text from "Ouvir" to "Parar".
        QCOMPARE(LinhaDeGravacao::linha(g, true, portal, portal, 1, saoPaulo).ouvir, QStringLiteral("Parar"));
    }

    // Quais botões e linhas aparecem em cada situação de envio.
    void condicoes_data() {
        // Each row gives the upload record and whether it came from another Portal, then the
        // number of project options. Then come the expected badge, reason, explanation and the
        // four action flags.
        QTest::addColumn<std::optional<EnvioDaGravacao>>("registro");
        QTest::addColumn<bool>("outroPortal");
        QTest::addColumn<int>("opcoes");
        QTest::addColumn<QString>("selo");
        QTest::addColumn<QString>("motivo");
        QTest::addColumn<QString>("explicacao");
        QTest::addColumn<bool>("abrir");
        QTest::addColumn<bool>("tentar");
        QTest::addColumn<bool>("reenviar");
        QTest::addColumn<bool>("projeto");
        using C = EnvioDaGravacao::Codigo;
        using R = std::optional<EnvioDaGravacao>;
        // The explanation texts come from the class constants, so the table keeps working if that
        // wording changes.
        const QString fora = LinhaDeGravacao::textoForaDoPortal;
        const QString outro = LinhaDeGravacao::textoDeOutroPortal;
        // With no record and two options, only project choice is offered.
        QTest::newRow("sem registro") << R() << false << 2 << "Aguardando envio" << "" << "" << false << false << false << true;
        // The same waiting state with a single option turns project choice off.
        QTest::newRow("aguardando, sem projetos") << R(envio(C::aguardando)) << false << 1 << "Aguardando envio" << "" << ""
                                                  << false << false << false << false;
        QTest::newRow("enviando") << R(envio(C::enviando)) << false << 3 << "Enviando" << "" << "" << false << false << false
                                  << false;
        // Only a sent recording gets an "open in Portal" link.
        QTest::newRow("enviada") << R(envio(C::enviada)) << false << 3 << "Enviada" << "" << "" << true << false << false
                                 << false;
        // A failure keeps the stored reason and offers "try again". With two options it also
        // allows choosing a project.
        QTest::newRow("falhou com motivo") << R(envio(C::falhou, QStringLiteral("O Portal recusou o arquivo.")))
                                           << false << 2 << "Falhou" << "O Portal recusou o arquivo." << "" << false
                                           << true << false << true;
        QTest::newRow("falhou sem projetos") << R(envio(C::falhou, QStringLiteral("Sem rede."))) << false << 1 << "Falhou"
                                             << "Sem rede." << "" << false << true << false << false;
        QTest::newRow("apagada") << R(envio(C::apagada)) << false << 3 << "Apagada no Portal" << "" << "" << false << false
                                 << false << false;
        // A recording missing from the Portal gets the explanation, "send again" and project
        // choice.
        QTest::newRow("fora do Portal") << R(envio(C::ausente)) << false << 2 << "Fora do Portal" << "" << fora << false
                                        << false << true << true;
        // From another Portal every action is off, even with three options. Only the shared
        // explanation remains, plus any stored reason, as the last row shows.
        QTest::newRow("outro Portal enviada") << R(envio(C::enviada)) << true << 3 << "Outro Portal" << "" << outro << false
                                              << false << false << false;
        QTest::newRow("outro Portal aguardando") << R() << true << 3 << "Outro Portal" << "" << outro << false << false
                                                 << false << false;
        QTest::newRow("outro Portal fora") << R(envio(C::ausente)) << true << 3 << "Outro Portal" << "" << outro << false
                                           << false << false << false;
        QTest::newRow("outro Portal falhou") << R(envio(C::falhou, QStringLiteral("Sem rede."))) << true << 3
                                             << "Outro Portal" << "Sem rede." << outro << false << false << false << false;
    }
    void condicoes() {
        QFETCH(std::optional<EnvioDaGravacao>, registro);
        QFETCH(bool, outroPortal);
        QFETCH(int, opcoes);
        QFETCH(QString, selo);
        QFETCH(QString, motivo);
        QFETCH(QString, explicacao);
        QFETCH(bool, abrir);
        QFETCH(bool, tentar);
        QFETCH(bool, reenviar);
        QFETCH(bool, projeto);
        const QUrl outro(QStringLiteral("https://outro.exemplo/"));
        // Only the recording's own Portal varies. Both Portal arguments of linha stay the same.
        const Gravacao g = gravacao(registro, outroPortal ? std::optional<QUrl>(outro) : std::optional<QUrl>(portal));
        const auto l = LinhaDeGravacao::linha(g, false, portal, portal, opcoes, saoPaulo);
        QCOMPARE(l.selo, selo);
        // value_or(QString()) turns a missing optional into "", so the table can use empty strings
        // for "absent".
        QCOMPARE(l.motivo.value_or(QString()), motivo);
        QCOMPARE(l.explicacao.value_or(QString()), explicacao);
        QCOMPARE(l.abrirNoPortal.has_value(), abrir);
        // The link is the Portal base followed by "gravacoes/" and the lowercase id.
        if (abrir)
            QCOMPARE(l.abrirNoPortal->toString(),
                     QStringLiteral("https://portal.exemplo/gravacoes/6b29fc40-ca47-1067-b31d-00dd010662da"));
        QCOMPARE(l.tentarDeNovo, tentar);
        QCOMPARE(l.enviarDeNovo, reenviar);
        QCOMPARE(l.escolhaDeProjeto, projeto);
    }

    // Uma falha registrada sem motivo ainda mostra uma razão.
    void falhaSemMotivo() {
        // A failure record with no reason still shows a fixed fallback reason rather than nothing.
        const auto l = LinhaDeGravacao::linha(gravacao(envio(EnvioDaGravacao::Codigo::falhou)), false, portal, portal, 1,
                                              saoPaulo);
        QCOMPARE(l.motivo, std::optional<QString>(QStringLiteral("O envio não deu certo.")));
    }
};

// Runs the tests without a GUI application, which these text rules do not need.
QTEST_GUILESS_MAIN(TesteRegrasDaLinhaDeGravacao)
#include "teste_regras_da_linha_de_gravacao.moc"

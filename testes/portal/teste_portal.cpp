// O cliente do Portal contra o Portal local por TLS de verdade (o teste confia
// na CA dele explicitamente): cada mapeamento de status, o corpo multipart
// byte a byte, os caminhos, os cabeçalhos e a verificação do TLS.

#include "portal/Autorizacao.h"
#include "inicio/Informacoes.h"
#include "portal/FalhaDeConta.h"
#include "portal/Portal.h"

#include "PortalLocalDeTeste.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

namespace {

// O valor ou o texto da falha. O QCoro::waitFor da 0.8 não devolve a exceção
// de uma tarefa, e uma tarefa só entrega o valor uma vez: os dois saem daqui.
template<typename T>
struct Saida {
    // Stays empty when the task threw a FalhaDeConta.
    std::optional<T> valor;
    // Empty on success. Otherwise it holds a tag: "portal:" plus the text, "sessaoInvalida",
    // "semConexao", or "outra:" plus the text.
    QString falha;
};
template<typename T>
QCoro::Task<Saida<T>> saidaAsync(QCoro::Task<T> t) {
    Saida<T> s;
    try {
        // Only FalhaDeConta is caught here. Any other exception leaves the coroutine and reaches
        // the test.
        s.valor = co_await t;
    } catch (const FalhaDeConta& f) {
        // Only the portal and unrecognised cases keep the failure's text. Session and connection
        // failures are compared by case alone.
        if (f.caso() == FalhaDeConta::Caso::portal)
            s.falha = QStringLiteral("portal:") + f.texto();
        else if (f.caso() == FalhaDeConta::Caso::sessaoInvalida)
            s.falha = QStringLiteral("sessaoInvalida");
        else if (f.caso() == FalhaDeConta::Caso::semConexao)
            s.falha = QStringLiteral("semConexao");
        else
            s.falha = QStringLiteral("outra:") + f.texto();
    }
    co_return s;
}
template<typename T>
Saida<T> saida(QCoro::Task<T> t) {
    // Runs an event loop until the wrapper finishes. The wrapper turns FalhaDeConta into text, so
    // the failure survives waitFor.
    return QCoro::waitFor(saidaAsync(std::move(t)));
}

// Reduces the upload answer to a tag comparable with the data tables. Any alternative not matched
// above is reported as tenteDepois.
QString descrever(const RespostaDoEnvio& r) {
    if (std::holds_alternative<resposta::Recebida>(r))
        return QStringLiteral("recebida");
    // Only a refusal carries the Portal's text into the tag.
    if (const auto* recusada = std::get_if<resposta::Recusada>(&r))
        return QStringLiteral("recusada:") + recusada->texto;
    if (std::holds_alternative<resposta::IdEmUso>(r))
        return QStringLiteral("idEmUso");
    if (std::holds_alternative<resposta::Apagada>(r))
        return QStringLiteral("apagada");
    return QStringLiteral("tenteDepois");
}

// indefinida breaks out to the shared fallback return. That return also covers any value outside
// the listed enumerators.
QString descrever(PresencaNoPortal p) {
    switch (p) {
    case PresencaNoPortal::esta: return QStringLiteral("esta");
    case PresencaNoPortal::ausente: return QStringLiteral("ausente");
    case PresencaNoPortal::apagada: return QStringLiteral("apagada");
    case PresencaNoPortal::indefinida: break;
    }
    return QStringLiteral("indefinida");
}

GravacaoParaEnviar gravacaoDeTeste(std::optional<QString> projeto) {
    GravacaoParaEnviar g;
    // Fixed id, so the upload path can be checked literally: lowercase, without braces.
    g.id = QUuid::fromString(QStringLiteral("{6F1C2A3B-4D5E-4F60-8172-93A4B5C6D7E8}"));
    g.origem = QStringLiteral("mac");
    // Starts at 05:06:07.089 UTC; the 89 ms must appear as ".089". The end time, 03:06:07.001 at
    // UTC-3, is 06:06:07.001 in UTC, the value formularioByteAByte expects for "fim".
    g.inicio = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    // Um instante fora de UTC vira UTC.
    g.fim = QDateTime(QDate(2026, 3, 4), QTime(3, 6, 7, 1), QTimeZone(-3 * 3600));
    g.projeto = std::move(projeto);
    return g;
}

// O corpo feito à mão pelas regras do formulário.
QByteArray corpoAMao(const QByteArray& b, const QList<QPair<QByteArray, QByteArray>>& campos, const QByteArray& audio) {
    // Each text field becomes a part with only a Content-Disposition header, in the order given.
    QByteArray c;
    for (const auto& [nome, valor] : campos)
        c += "--" + b + "\r\n" + "Content-Disposition: form-data; name=" + "\"" + nome + "\"" + "\r\n" + "\r\n" +
             valor + "\r\n";
    // The audio goes last, with a filename and an audio/mp4 type. Its bytes are followed directly
    // by the closing delimiter.
    c += "--" + b + "\r\n" + "Content-Disposition: form-data; name=" + "\"" + "file" + "\"" + "; filename=" + "\"" +
         "gravacao.m4a" + "\"" + "\r\n" + "Content-Type: audio/mp4" + "\r\n" + "\r\n" + audio;
    // Gives the final delimiter a leading CRLF, the trailing "--" and a last CRLF.
    c += "\r\n--" + b + "--\r\n";
    return c;
}

} // namespace

// Drives the client against the local Portal over TLS that trusts only that server's CA. Per
// endpoint, the server can be told to answer a set status, drop the connection or return to
// normal, and it logs every request.
class TestePortal : public QObject {
    Q_OBJECT

    PortalLocalDeTeste local;
    // Created only after the server starts, since its address and CA exist only then. Shared by
    // all tests.
    std::unique_ptr<Portal> portal;
    // Access token from the first login, reused by the upload, presence and project tests.
    QString acesso;

    // Uma sessão de verdade: a página de autorização em modo automático e a troca com PKCE.
    SessaoDoPortal entrar() {
        const Autorizacao a;
        // In automatic mode the authorization page redirects straight back. The returned URL
        // carries the code.
        const QUrl retorno = QCoro::waitFor(
            local.seguirAutorizacao(a.endereco(local.endereco(), QStringLiteral("Mac de teste"), 5151)));
        const QString codigo = a.codigo(retorno);
        // The exchange must use this Autorizacao's verifier and the same return address (port
        // 5151) named in the authorization URL.
        return QCoro::waitFor(portal->trocar(codigo, a.verificador, Autorizacao::enderecoDeRetorno(5151)));
    }

private slots:
    void initTestCase() {
        // The base path set here is expected as prefix of every request path checked later. The
        // 21-day retention must come back in the session's nested configuration.
        QVERIFY2(local.iniciar({QStringLiteral("--autorizacao"), QStringLiteral("automatica"),
                                QStringLiteral("--caminho-base"), QStringLiteral("/quorvo"), QStringLiteral("--usuario"),
                                QStringLiteral("pessoa-42"), QStringLiteral("--nome"), QStringLiteral("Ana Teste"),
                                QStringLiteral("--prazo-de-guarda-dias"), QStringLiteral("21")}),
                 qPrintable(local.erro()));
        // The trust list holds only the local CA, so every connection depends on it.
        portal = std::make_unique<Portal>(local.endereco(), QList<QSslCertificate>{local.ca()});
        const SessaoDoPortal s = entrar();
        QCOMPARE(s.nome, QStringLiteral("Ana Teste"));
        QVERIFY(s.prazo > 0);
        QCOMPARE(s.tavelo->prazoDeGuardaDias, std::optional<qint64>(21));
        acesso = s.acesso;
    }

    void init() {
        // Clears statuses or drops forced by the previous test or row, so they cannot leak into
        // this one.
        QVERIFY(local.limparFalhas());
    }

    void renovacaoGiraOToken() {
        const SessaoDoPortal s = entrar();
        const SessaoDoPortal nova = QCoro::waitFor(portal->renovar(s.renovacao));
        // A refresh hands out a new refresh token.
        QVERIFY(nova.renovacao != s.renovacao);
        // The used refresh token is rejected afterwards, so refresh tokens are single-use.
        QCOMPARE(saida(portal->renovar(s.renovacao)).falha, QStringLiteral("sessaoInvalida"));
        // Sair revoga: o acesso e a renovação deixam de valer.
        QCoro::waitFor(portal->sair(nova.acesso));
        // After sair, even the newest refresh token fails.
        QCOMPARE(saida(portal->renovar(nova.renovacao)).falha, QStringLiteral("sessaoInvalida"));
    }

    void token_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("corpo");
        QTest::addColumn<QString>("esperado");  // "ok", "ok-sem-tavelo" ou a falha
        // Shared start of a session body, without its closing brace; each row appends the rest.
        const QByteArray sessao = R"({"acesso":"a.b.c","prazo":60,"renovacao":"r","nome":"N")";
        QTest::newRow("200") << 200 << sessao + R"(,"tavelo":{"versaoMinima":"1.2","prazoDeGuardaDias":7}})" << "ok";
        QTest::newRow("200 sem tavelo") << 200 << sessao + "}" << "ok-sem-tavelo";
        QTest::newRow("200 tavelo nulo") << 200 << sessao + R"(,"tavelo":null})" << "ok-sem-tavelo";
        // A nested configuration that is null, text or wrongly typed is dropped, while the session
        // itself is still accepted.
        QTest::newRow("200 tavelo texto") << 200 << sessao + R"(,"tavelo":"x"})" << "ok-sem-tavelo";
        QTest::newRow("200 tavelo com tipo errado") << 200 << sessao + R"(,"tavelo":{"prazoDeGuardaDias":"7"}})"
                                                    << "ok-sem-tavelo";
        // A missing nome or a fractional prazo rejects the whole session, unlike a bad nested
        // configuration.
        QTest::newRow("200 sem nome") << 200 << QByteArray(R"({"acesso":"a","prazo":60,"renovacao":"r"})")
                                      << "portal:A resposta do Portal veio ilegível.";
        QTest::newRow("200 prazo fracionado") << 200 << QByteArray(R"({"acesso":"a","prazo":1.5,"renovacao":"r","nome":"N"})")
                                              << "portal:A resposta do Portal veio ilegível.";
        QTest::newRow("200 vazio") << 200 << QByteArray("{}") << "portal:A resposta do Portal veio ilegível.";
        // Um corpo acima do limite não é lido, mesmo que terminasse numa sessão.
        QTest::newRow("200 enorme") << 200 << QByteArray(2 * 1024 * 1024, ' ') + sessao + "}"
                                    << "portal:A resposta do Portal veio ilegível.";
        QTest::newRow("200 lixo") << 200 << QByteArray("<html>") << "portal:A resposta do Portal veio ilegível.";
        // A message list is joined with spaces, and it becomes a failure even under status 200.
        QTest::newRow("200 lista de mensagens") << 200 << QByteArray(R"({"message":["Um texto.","Outro."]})")
                                                << "portal:Um texto. Outro.";
        // A 401 is sessaoInvalida whatever the body says.
        QTest::newRow("401 com mensagem") << 401 << QByteArray(R"({"message":"Não."})") << "sessaoInvalida";
        QTest::newRow("403 vazio") << 403 << QByteArray() << "portal:O Portal recusou o pedido (403).";
        QTest::newRow("500") << 500 << QByteArray() << "portal:O Portal recusou o pedido (500).";
        QTest::newRow("400 com mensagem") << 400 << QByteArray(R"({"message":"Código vencido."})")
                                          << "portal:Código vencido.";
        // A non-string message falls back to the generic text with the status number.
        QTest::newRow("400 mensagem de número") << 400 << QByteArray(R"({"message":3})")
                                                << "portal:O Portal recusou o pedido (400).";
        // Status 0 is the table's marker for dropping the connection instead of answering.
        QTest::newRow("derrubada") << 0 << QByteArray() << "semConexao";
    }
    void token() {
        QFETCH(int, status);
        QFETCH(QByteArray, corpo);
        QFETCH(QString, esperado);
        // Every row runs against both refresh and exchange, which must map responses the same way.
        for (const QString& endpoint : {QStringLiteral("renovacao"), QStringLiteral("troca")}) {
            if (status == 0)
                QVERIFY(local.derrubar(endpoint, 0));
            else
                QVERIFY(local.responder(endpoint, status, corpo));
            const auto r = saida(endpoint == u"troca"
                                     ? portal->trocar(QStringLiteral("c"), QStringLiteral("v"), QStringLiteral("r"))
                                     : portal->renovar(QStringLiteral("r")));
            const QString falha = r.falha;
            // Clears the forced answer right after the call, before the comparisons, so it is gone
            // whether or not the checks below pass.
            QVERIFY(local.limparFalhas());
            if (esperado.startsWith(QLatin1String("ok"))) {
                QCOMPARE(falha, QString());
                // With no failure text, saidaAsync has set valor.
                const SessaoDoPortal s = *r.valor;
                QCOMPARE(s.acesso, QStringLiteral("a.b.c"));
                QCOMPARE(s.prazo, 60);
                // "ok" rows must carry the nested configuration; "ok-sem-tavelo" rows must not.
                QCOMPARE(s.tavelo.has_value(), esperado == u"ok");
                if (esperado == u"ok")
                    QCOMPARE(*s.tavelo, (ConfiguracaoDoTavelo{QStringLiteral("1.2"), 7}));
            } else {
                QCOMPARE(falha, esperado);
            }
        }
    }

    void envio_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("corpo");
        QTest::addColumn<QString>("esperado");
        // 200 and 201 both count as received, whatever the body.
        QTest::newRow("200") << 200 << QByteArray() << "recebida";
        QTest::newRow("201") << 201 << QByteArray("{}") << "recebida";
        QTest::newRow("400 com mensagem") << 400 << QByteArray(R"({"message":"Arquivo sem áudio."})")
                                          << "recusada:Arquivo sem áudio.";
        // A refusal's message list is joined with a space. Without a message, the text falls back
        // to the generic one with the status (next row).
        QTest::newRow("403 com lista") << 403 << QByteArray(R"({"message":["a","b"]})") << "recusada:a b";
        QTest::newRow("413 sem corpo") << 413 << QByteArray() << "recusada:O Portal recusou a gravação (413).";
        // In uploads only 401 throws. 409 and 410 have their own answers, while 422, 5xx and a
        // dropped connection return tenteDepois as a value.
        QTest::newRow("401") << 401 << QByteArray() << "sessaoInvalida";
        QTest::newRow("409") << 409 << QByteArray() << "idEmUso";
        QTest::newRow("410") << 410 << QByteArray() << "apagada";
        // 422 is retried even with a message, unlike 400 and 403.
        QTest::newRow("422") << 422 << QByteArray(R"({"message":"x"})") << "tenteDepois";
        QTest::newRow("500") << 500 << QByteArray() << "tenteDepois";
        QTest::newRow("503") << 503 << QByteArray() << "tenteDepois";
        QTest::newRow("derrubada") << 0 << QByteArray() << "tenteDepois";
    }
    void envio() {
        QFETCH(int, status);
        QFETCH(QByteArray, corpo);
        QFETCH(QString, esperado);
        if (status == 0)
            QVERIFY(local.derrubar(QStringLiteral("envio"), 0));
        else
            QVERIFY(local.responder(QStringLiteral("envio"), status, corpo));
        // Every row uploads the same fixed recording without a project; the forced answer decides
        // the outcome.
        const auto r = saida(portal->enviar(gravacaoDeTeste(std::nullopt), QByteArrayLiteral("audio"), acesso));
        // Uses the value's tag when there is one, else the failure tag, so both outcomes share one
        // column.
        QCOMPARE(r.valor ? descrever(*r.valor) : r.falha, esperado);
    }

    void presenca_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("corpo");
        QTest::addColumn<QString>("esperado");
        QTest::newRow("200") << 200 << QByteArray() << "esta";
        // A 404 means ausente only with that codigo; any other 404, or an empty one, stays
        // indefinida.
        QTest::newRow("404 inexistente") << 404 << QByteArray(R"({"codigo":"gravacao_inexistente"})") << "ausente";
        QTest::newRow("404 outro código") << 404 << QByteArray(R"({"codigo":"outro"})") << "indefinida";
        QTest::newRow("404 vazio") << 404 << QByteArray() << "indefinida";
        QTest::newRow("410") << 410 << QByteArray() << "apagada";
        // Only 401 throws. A 500 or a dropped connection returns indefinida.
        QTest::newRow("401") << 401 << QByteArray() << "sessaoInvalida";
        QTest::newRow("500") << 500 << QByteArray() << "indefinida";
        QTest::newRow("derrubada") << 0 << QByteArray() << "indefinida";
    }
    void presenca() {
        QFETCH(int, status);
        QFETCH(QByteArray, corpo);
        QFETCH(QString, esperado);
        if (status == 0)
            QVERIFY(local.derrubar(QStringLiteral("presenca"), 0));
        else
            QVERIFY(local.responder(QStringLiteral("presenca"), status, corpo));
        // The id is random because the forced answer, not the stored data, decides the result.
        const auto r = saida(portal->consultar(QUuid::createUuid(), acesso));
        QCOMPARE(r.valor ? descrever(*r.valor) : r.falha, esperado);
    }

    void projetos_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("corpo");
        QTest::addColumn<QString>("esperado");
        // Extra keys are ignored. Items are flattened to "chave=nome" and joined with ';'.
        QTest::newRow("200") << 200 << QByteArray(R"([{"chave":"a","nome":"A","extra":1},{"chave":"b","nome":"B"}])")
                             << "a=A;b=B";
        QTest::newRow("200 vazio") << 200 << QByteArray("[]") << "";
        QTest::newRow("200 objeto") << 200 << QByteArray("{}") << "portal:O Portal não devolveu os projetos (200).";
        // One item without nome fails the whole list.
        QTest::newRow("200 item quebrado") << 200 << QByteArray(R"([{"chave":"a"}])")
                                           << "portal:O Portal não devolveu os projetos (200).";
        // The message is ignored here; the failure text always reports the status.
        QTest::newRow("500 com mensagem") << 500 << QByteArray(R"({"message":"não"})")
                                          << "portal:O Portal não devolveu os projetos (500).";
        QTest::newRow("401") << 401 << QByteArray() << "sessaoInvalida";
        // For projects, a dropped connection throws semConexao, unlike uploads and presence.
        QTest::newRow("derrubada") << 0 << QByteArray() << "semConexao";
    }
    void projetos() {
        QFETCH(int, status);
        QFETCH(QByteArray, corpo);
        QFETCH(QString, esperado);
        if (status == 0)
            QVERIFY(local.derrubar(QStringLiteral("projetos"), 0));
        else
            QVERIFY(local.responder(QStringLiteral("projetos"), status, corpo));
        const auto r = saida(portal->projetos(acesso));
        // Starts from the failure text and replaces it when a list came back. An empty list gives
        // "", which no failure tag equals.
        QString resultado = r.falha;
        if (r.valor) {
            QStringList partes;
            for (const ProjetoDoApp& p : *r.valor)
                partes << p.chave + QLatin1Char('=') + p.nome;
            resultado = partes.join(QLatin1Char(';'));
        }
        QCOMPARE(resultado, esperado);
    }

    void versao() {
        // Publishes a version and a minimum that apply to every system.
        QVERIFY(local.configurar(QJsonObject{
            {QStringLiteral("versaoPublicada"),
             QJsonObject{{QStringLiteral("ativo"), true}, {QStringLiteral("versao"), QStringLiteral("1.4.0")},
                         {QStringLiteral("versaoMinima"), QStringLiteral("1.1")}}}}));
        const auto v = QCoro::waitFor(portal->versaoPublicada());
        QVERIFY(v);
        QCOMPARE(v->versao->texto(), QStringLiteral("1.4.0"));
        // Uma mínima publicada só para o app do Mac não chega a este; o do Mac a lê.
        QVERIFY(local.configurar(QJsonObject{
            {QStringLiteral("versaoPorSistema"),
             QJsonObject{{QStringLiteral("macos"),
                          QJsonObject{{QStringLiteral("ativo"), true}, {QStringLiteral("versao"), QStringLiteral("9.0")},
                                      {QStringLiteral("versaoMinima"), QStringLiteral("9.0")}}}}}}));
        // This client's system still reads the general minimum 1.1. The macos entry reaches only a
        // client switched to macos.
        const auto doLinux = QCoro::waitFor(portal->versaoPublicada());
        QVERIFY(doLinux && doLinux->minima);
        QCOMPARE(doLinux->minima->texto(), QStringLiteral("1.1"));
        Portal doMac(local.endereco(), QList<QSslCertificate>{local.ca()});
        // The system must be switched before the request to read its entry.
        doMac.mudarSistema(QStringLiteral("macos"));
        const auto lidaPeloMac = QCoro::waitFor(doMac.versaoPublicada());
        QVERIFY(lidaPeloMac && lidaPeloMac->minima);
        QCOMPARE(lidaPeloMac->minima->texto(), QStringLiteral("9.0"));
        // An answer naming another app, a 500 or a dropped connection all yield an empty optional
        // rather than an exception.
        QVERIFY(local.responder(QStringLiteral("atualizacao"), 200,
                                R"({"app":"outro","sistema":"macos","ativo":true,"versao":"2"})"));
        QVERIFY(!QCoro::waitFor(portal->versaoPublicada()));
        QVERIFY(local.responder(QStringLiteral("atualizacao"), 500, "{}"));
        QVERIFY(!QCoro::waitFor(portal->versaoPublicada()));
        QVERIFY(local.derrubar(QStringLiteral("atualizacao"), 0));
        QVERIFY(!QCoro::waitFor(portal->versaoPublicada()));
        // Clears only the forced failures; the request log stays for the path check.
        QVERIFY(local.limparFalhas());
        bool achou = false;
        for (const QJsonValue p : local.pedidos()) {
            const QJsonObject o = p.toObject();
            if (o.value(u"endpoint").toString() == u"atualizacao") {
                achou = true;
                // The update request must go under the base path set in initTestCase.
                QCOMPARE(o.value(u"caminho").toString(), QStringLiteral("/quorvo/api/atualizacao"));
            }
        }
        QVERIFY(achou);
    }

    // A resposta da versão só vale vinda (depois dos redirecionamentos) do próprio Portal.
    void versaoDeOutroEndereco_data() {
        QTest::addColumn<QString>("final");
        QTest::addColumn<bool>("aceita");
        // Host and scheme compare case-insensitively. The port must match, so an absent port
        // differs from 8443. The http scheme, user info and an empty final URL are all rejected.
        QTest::newRow("mesmo") << "https://portal.exemplo:8443/api/atualizacao?app=tavelo" << true;
        QTest::newRow("maiúsculas") << "HTTPS://Portal.Exemplo:8443/x" << true;
        QTest::newRow("outro host") << "https://outro.exemplo:8443/api/atualizacao" << false;
        QTest::newRow("sem porta") << "https://portal.exemplo/api/atualizacao" << false;
        QTest::newRow("http") << "http://portal.exemplo:8443/api/atualizacao" << false;
        QTest::newRow("com usuário") << "https://eu@portal.exemplo:8443/api/atualizacao" << false;
        QTest::newRow("sem endereço") << "" << false;
    }
    void versaoDeOutroEndereco() {
        QFETCH(QString, final);
        QFETCH(bool, aceita);
        // Builds the response by hand to test resultadoDaVersao without the network. The body's
        // sistema matches the requested macos.
        RespostasDoPortal::Resposta r;
        r.http = true;
        r.status = 200;
        r.corpo = R"({"app":"tavelo","sistema":"macos","ativo":true,"versao":"1.0"})";
        r.final = QUrl(final);
        QCOMPARE(RespostasDoPortal::resultadoDaVersao(r, QUrl(QStringLiteral("https://portal.exemplo:8443/")),
                                                      QStringLiteral("macos"))
                     .has_value(),
                 aceita);
    }

    void formularioByteAByte() {
        // 70000 bytes of (i*37+11)%256, such as 11, 48, 85. Since 37 is odd, every 256 consecutive
        // bytes hold each value once, NUL, CR and LF included, and the framing must pass them
        // unchanged.
        QByteArray audio(70000, '\0');
        for (int i = 0; i < audio.size(); ++i)
            audio[i] = static_cast<char>((i * 37 + 11) % 256);
        const GravacaoParaEnviar semProjeto = gravacaoDeTeste(std::nullopt);
        QCOMPARE(descrever(QCoro::waitFor(portal->enviar(semProjeto, audio, acesso))), QStringLiteral("recebida"));
        // The server keeps what it received, looked up by the recording's id.
        const auto recebida = local.gravacao(semProjeto.id);
        QVERIFY(recebida);
        QCOMPARE(recebida->caminho, QStringLiteral("/quorvo/api/aplicativo/gravacoes/6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8"));
        // The upload is credited to the user the server logged in at startup.
        QCOMPARE(recebida->usuario, QStringLiteral("pessoa-42"));
        // The boundary is a fixed prefix plus an uppercase UUID. It is captured to rebuild the
        // expected body.
        const QRegularExpression tipo(QStringLiteral("^multipart/form-data; boundary=(tavelo-[0-9A-F]{8}-[0-9A-F]{4}-"
                                                     "[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"));
        const auto m = tipo.match(recebida->tipoDoConteudo);
        QVERIFY2(m.hasMatch(), qPrintable(recebida->tipoDoConteudo));
        const QByteArray b = m.captured(1).toUtf8();
        // Dates go out as UTC with three millisecond digits: the UTC-3 end of 03:06 becomes
        // 06:06Z.
        const QList<QPair<QByteArray, QByteArray>> tres{
            {"origem", "mac"}, {"inicio", "2026-03-04T05:06:07.089Z"}, {"fim", "2026-03-04T06:06:07.001Z"}};
        QCOMPARE(recebida->corpo, corpoAMao(b, tres, audio));
        // With no project, only three fields are sent.
        QCOMPARE(recebida->campos.size(), 3);
        QCOMPARE(recebida->arquivo, audio);

        // Com projeto: quatro partes, a quarta "projeto"; fronteira nova. Outro id, mesmo dono.
        GravacaoParaEnviar comProjeto = gravacaoDeTeste(QStringLiteral("chave-ç"));
        comProjeto.id = QUuid::createUuid();
        QCOMPARE(descrever(QCoro::waitFor(portal->enviar(comProjeto, audio, acesso))), QStringLiteral("recebida"));
        const auto segunda = local.gravacao(comProjeto.id);
        QVERIFY(segunda);
        const auto m2 = tipo.match(segunda->tipoDoConteudo);
        QVERIFY(m2.hasMatch());
        // A fresh boundary is chosen for each request.
        QVERIFY(m2.captured(1).toUtf8() != b);
        QList<QPair<QByteArray, QByteArray>> quatro = tres;
        // projeto comes after the three fields, encoded as UTF-8.
        quatro.append({"projeto", QStringLiteral("chave-ç").toUtf8()});
        QCOMPARE(segunda->corpo, corpoAMao(m2.captured(1).toUtf8(), quatro, audio));
        QCOMPARE(segunda->campos.size(), 4);
        QCOMPARE(segunda->campos[3].first, QStringLiteral("projeto"));

        // Presença da que chegou, e depois de apagada no Portal.
        QCOMPARE(descrever(QCoro::waitFor(portal->consultar(semProjeto.id, acesso))), QStringLiteral("esta"));
        QVERIFY(local.apagar(semProjeto.id));
        QCOMPARE(descrever(QCoro::waitFor(portal->consultar(semProjeto.id, acesso))), QStringLiteral("apagada"));
        QCOMPARE(descrever(QCoro::waitFor(portal->consultar(QUuid::createUuid(), acesso))), QStringLiteral("ausente"));
    }

    void cabecalhos() {
        // Empties the request log so only this login and logout are inspected.
        QVERIFY(local.limparPedidos());
        const SessaoDoPortal s = entrar();
        QCoro::waitFor(portal->sair(s.acesso));
        bool viuSaida = false;
        bool viuToken = false;
        for (const QJsonValue p : local.pedidos()) {
            const QJsonObject o = p.toObject();
            QStringList nomes;
            QString tipoDoConteudo;
            for (const QJsonValue c : o.value(u"cabecalhos").toArray()) {
                // Header names are lowercased, since HTTP compares them case-insensitively; values
                // are kept as sent.
                nomes << c.toArray().at(0).toString().toLower();
                if (nomes.last() == u"content-type")
                    tipoDoConteudo = c.toArray().at(1).toString();
            }
            if (o.value(u"endpoint").toString() == u"sair") {
                viuSaida = true;
                QCOMPARE(o.value(u"metodo").toString(), QStringLiteral("POST"));
                QVERIFY(!nomes.contains(QStringLiteral("content-type")));
                QVERIFY(nomes.contains(QStringLiteral("authorization")));
                // Logout is an empty POST carrying only the bearer token.
                QCOMPARE(o.value(u"tamanhoDoCorpo").toInt(), 0);
            }
            if (o.value(u"endpoint").toString() == u"troca") {
                viuToken = true;
                QCOMPARE(tipoDoConteudo, QStringLiteral("application/json"));
                // The code exchange sends JSON and no bearer token.
                QVERIFY(!nomes.contains(QStringLiteral("authorization")));
            }
        }
        QVERIFY(viuSaida);
        QVERIFY(viuToken);
    }

    // Sem a CA do Portal local, o TLS não passa: nada chega como resposta.
    void tlsSempreConferido() {
        // Outra rede: o Qt reaproveita as conexões já conferidas de uma mesma rede.
        QNetworkAccessManager outraRede;
        // An empty CA list plus a separate manager, so no connection verified by the shared client
        // is reused.
        Portal semCa(local.endereco(), {}, &outraRede);
        // Without the CA, every call fails like a dropped connection: refresh throws semConexao,
        // upload returns tenteDepois and the version is empty.
        QCOMPARE(saida(semCa.renovar(QStringLiteral("r"))).falha, QStringLiteral("semConexao"));
        QCOMPARE(descrever(QCoro::waitFor(semCa.enviar(gravacaoDeTeste(std::nullopt), "x", acesso))),
                 QStringLiteral("tenteDepois"));
        QVERIFY(!QCoro::waitFor(semCa.versaoPublicada()));
        // A CA só entra pelo arquivo de informações que a nomeia.
        QTemporaryDir pasta;
        // The copy lives in a QTemporaryDir, removed when the test ends.
        QVERIFY(QFile::copy(local.caminhoDaCa(), pasta.filePath(QStringLiteral("ca.pem"))));
        const QJsonObject com{{Informacoes::chaveDaAutoridade, QStringLiteral("ca.pem")}};
        // The named file is resolved against the folder, giving its full path.
        const auto caminho = Informacoes::autoridadeDoLaboratorio(com, pasta.path());
        QCOMPARE(caminho, std::optional(pasta.filePath(QStringLiteral("ca.pem"))));
        // Loading that file yields exactly the local CA.
        QCOMPARE(Portal::autoridadesDoArquivo(*caminho), QList<QSslCertificate>{local.ca()});
        // Without the key, no authority is named.
        QVERIFY(!Informacoes::autoridadeDoLaboratorio(QJsonObject{}, pasta.path()));
    }
};

// The macro again supplies main with a QCoreApplication, whose event loop QCoro::waitFor needs.
QTEST_GUILESS_MAIN(TestePortal)
#include "teste_portal.moc"

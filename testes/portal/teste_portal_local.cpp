// O Portal substituto por HTTPS de verdade, com QNetworkAccessManager confiando só na CA dele:
// autorização com PKCE S256, troca, renovação com rotação, saída, projetos, envio e presença,
// versão publicada, falhas mandadas, atraso e conexão derrubada.

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>

#include <memory>

#include "PortalLocalDeTeste.h"

namespace {

// Holds everything a test checks about one finished reply. pedirAsync fills it, so tests compare
// plain fields instead of touching QNetworkReply objects.
struct Resposta {
    int status = -1;  // -1: sem resposta HTTP
    // This is the Qt network error. Tests read it when status stays at -1, for example
    // SslHandshakeFailedError after a rejected certificate or OperationCanceledError after a
    // transfer timeout or abort.
    QNetworkReply::NetworkError erro = QNetworkReply::NoError;
    QByteArray corpo;
    // Holds the Location header as a URL. It is empty when the reply carried no redirect, which
    // autorizacaoInvalida and the manual page rely on to show that nothing was sent to the return
    // address.
    QUrl local;
    // Holds the raw Content-Type bytes. They are matched by prefix (text/html) or exactly
    // (audio/mp4).
    QByteArray tipo;

    // A body that is empty, invalid or a JSON array yields an empty object. Later lookups then
    // return undefined values and the comparisons fail, instead of the test crashing.
    QJsonObject json() const { return QJsonDocument::fromJson(corpo).object(); }
    // Error replies carry their text in the message member. This returns an empty string when that
    // member is missing or is not a string, such as the array case in falhasMandadas.
    QString mensagem() const { return json().value(u"message").toString(); }
};

// Produces URL-safe Base64 with no '=' padding, the form PKCE uses for verifiers and challenges.
// It uses '-' and '_' instead of '+' and '/'. For example, 32 input bytes become 43 characters.
QByteArray base64url(const QByteArray& b) {
    return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Builds an S256 challenge: the SHA-256 digest of the verifier bytes, then base64url. The 32-byte
// digest always encodes to 43 characters.
QByteArray desafio(const QByteArray& verificador) {
    return base64url(QCryptographicHash::hash(verificador, QCryptographicHash::Sha256));
}

// Vetor do apêndice B da RFC 7636.
const QByteArray verificadorDaRfc = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
// This is the challenge that desafio() must derive from verificadorDaRfc. entradaComPkceS256
// checks that before sending it, so a local hashing error shows up as its own failure.
const QByteArray desafioDaRfc = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
// Default loopback redirect_uri for both authorization and exchange. trocar must send the same
// value that enderecoDeAutorizacao used, or the server rejects the code (the "retorno" case of
// trocaRecusada).
const QString retornoPadrao = QStringLiteral("http://127.0.0.1:5151/retorno");

// Builds a multipart/form-data body by hand so each test controls every byte. It writes one text
// part per field in list order, then the audio as part "file" with a fixed filename and audio/mp4
// type, then the closing delimiter. Names and values are not escaped, which lets tests send
// repeated or odd fields. The server is expected to store exactly these bytes.
QByteArray corpoMultipart(const QByteArray& fronteira, const QList<QPair<QByteArray, QByteArray>>& campos,
                          const QByteArray& audio) {
    QByteArray b;
    // Each text part is: delimiter line, Content-Disposition carrying the field name, blank line,
    // value, and a terminating CRLF.
    for (const auto& [nome, valor] : campos)
        b += "--" + fronteira + "\r\nContent-Disposition: form-data; name=\"" + nome + "\"\r\n\r\n" + valor + "\r\n";
    // The file part always comes last. Its data gets no CRLF of its own; the CRLF in front of the
    // closing delimiter below ends it.
    b += "--" + fronteira +
         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"gravacao.m4a\"\r\nContent-Type: audio/mp4\r\n\r\n" +
         audio;
    // The closing delimiter "\r\n--<boundary>--\r\n" ends the body. envioMalformado chops 12 bytes
    // off the end to break exactly this part.
    b += "\r\n--" + fronteira + "--\r\n";
    return b;
}

// These are the three fields of a valid upload. Index 0 is origem, 1 is inicio, 2 is fim.
// Timestamps are UTC with milliseconds and a trailing 'Z', the only form the server accepts (see
// envioMalformado). Tests copy this list and alter single entries.
const QList<QPair<QByteArray, QByteArray>> camposPadrao{
    {"origem", "mac"}, {"inicio", "2026-03-04T05:06:07.089Z"}, {"fim", "2026-03-04T06:06:07.001Z"}};

}  // namespace

// QtTest suite that drives one shared local Portal over real HTTPS. initTestCase starts the server
// once. init runs before every test, clearing injected rules and restoring the baseline
// configuration, so each test starts with automatic authorization, user usuario-local and a
// 600-second access lifetime. Most requests go through the member manager with redirects left
// unfollowed, so Location headers can be inspected. Tests needing special servers start their own
// PortalLocalDeTeste instances.
class TestePortalLocal : public QObject {
    Q_OBJECT

    PortalLocalDeTeste portal;
    // This manager is shared by all tests, so HTTPS connections get reused between requests.
    // tlsSoComACaDoPortal makes its own manager precisely to avoid that.
    QNetworkAccessManager rede;

    // Sends any HTTP method with an optional body and waits up to 30 seconds for completion. It
    // then copies status, error, body, Location and Content-Type into a Resposta. Arguments are
    // taken by value so they outlive the coroutine's suspension. The unique_ptr deletes the reply
    // when the coroutine returns. A null outra selects the member manager.
    QCoro::Task<Resposta> pedirAsync(QByteArray metodo, QNetworkRequest r, QByteArray corpo, QNetworkAccessManager* outra) {
        std::unique_ptr<QNetworkReply> resposta((outra ? outra : &rede)->sendCustomRequest(r, metodo, corpo));
        // A timed-out wait does not throw. The reply is still read as it stands, and status stays
        // -1 if no HTTP status line had arrived.
        co_await qCoro(resposta.get()).waitForFinished(std::chrono::seconds(30));
        Resposta res;
        res.erro = resposta->error();
        const QVariant s = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The status attribute is invalid when no HTTP response was parsed, for example after a
        // TLS handshake failure, a dropped connection or non-HTTP bytes. status then keeps -1.
        if (s.isValid()) res.status = s.toInt();
        res.corpo = resposta->readAll();
        res.local = resposta->header(QNetworkRequest::LocationHeader).toUrl();
        res.tipo = resposta->rawHeader("Content-Type");
        co_return res;
    }

    Resposta pedir(const QByteArray& metodo, QNetworkRequest r, const QByteArray& corpo = {},
                   QNetworkAccessManager* outra = nullptr) {
        // Blocks on the coroutine by running an event loop until it finishes. This lets every test
        // read as sequential code while Qt's networking still runs.
        return QCoro::waitFor(pedirAsync(metodo, r, corpo, outra));
    }

    // Um pedido a um endereço pronto, com a CA do Portal local e sem seguir redirecionamentos.
    QNetworkRequest cru(const QUrl& u) const {
        // Unlike portal.pedido, this takes an already complete URL. It is used for authorization
        // URLs whose query string was encoded by hand.
        QNetworkRequest r(u);
        // Without this TLS configuration the handshake against the Portal's certificate fails, as
        // tlsSoComACaDoPortal demonstrates.
        r.setSslConfiguration(portal.configuracaoTls());
        return r;
    }

    // Adds a Bearer token to a request built by portal.pedido. Passing an expired, altered or
    // made-up token is how tests provoke 401 answers.
    QNetworkRequest comAcesso(const QString& caminho, const QString& acesso) {
        QNetworkRequest r = portal.pedido(caminho);
        r.setRawHeader("Authorization", "Bearer " + acesso.toUtf8());
        return r;
    }

    // Builds the authorization URL with every required parameter. FullyEncoded leaves '+' literal,
    // and form-style decoding would read it as a space, so each '+' is rewritten to %2B.
    // StrictMode then keeps that encoding as given. Example: state "a+b/c=d&e" reaches the server
    // intact and is echoed back unchanged.
    QUrl enderecoDeAutorizacao(const QByteArray& desafioPkce, const QString& estado,
                               const QString& retorno = retornoPadrao) {
        // The concatenation assumes endereco() ends with a slash. caminhoBase checks that form for
        // a non-root base path.
        QUrl u(portal.endereco().toString() + QStringLiteral("aplicativo/autorizar"));
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("aplicativo"), QStringLiteral("tavelo"));
        q.addQueryItem(QStringLiteral("dispositivo"), QStringLiteral("Máquina de teste"));
        q.addQueryItem(QStringLiteral("redirect_uri"), retorno);
        q.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(desafioPkce));
        q.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        q.addQueryItem(QStringLiteral("state"), estado);
        u.setQuery(q.query(QUrl::FullyEncoded).replace(u'+', QStringLiteral("%2B")), QUrl::StrictMode);
        return u;
    }

    // Pede um código no modo automático; devolve o código (vazio se não veio).
    QString codigo(const QByteArray& desafioPkce, const QString& retorno = retornoPadrao) {
        // Uses the fixed state "e1" and relies on automatic authorization putting the code in the
        // 302 Location. If the server answers any other way, Location is empty and so is the
        // returned code.
        const Resposta r = pedir("GET", cru(enderecoDeAutorizacao(desafioPkce, QStringLiteral("e1"), retorno)));
        return QUrlQuery(r.local).queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    }

    // POSTs a compact JSON object to the token endpoint with the JSON Content-Type. The server
    // rejects requests without it, as the "semTipo" case shows.
    Resposta token(const QJsonObject& corpo) {
        QNetworkRequest r = portal.pedido(QStringLiteral("api/auth/aplicativo/token"));
        r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        return pedir("POST", r, QJsonDocument(corpo).toJson(QJsonDocument::Compact));
    }

    // Performs the authorization-code exchange. The code, the verifier that matches its challenge,
    // and the same redirect_uri used at authorization must all agree.
    Resposta trocar(const QString& c, const QByteArray& verificador, const QString& retorno = retornoPadrao) {
        return token({{"tipo", "codigo"},
                      {"code", c},
                      {"code_verifier", QString::fromLatin1(verificador)},
                      {"redirect_uri", retorno}});
    }

    // Performs the refresh exchange. On success the reply carries a new refresh token, and the one
    // just sent stops working (renovacaoComRotacao).
    Resposta renovar(const QString& renovacao) { return token({{"tipo", "renovacao"}, {"renovacao", renovacao}}); }

    // Uma sessão completa para o usuário dado.
    QJsonObject entrar(const QString& usuario = QStringLiteral("usuario-local")) {
        // Logs in from scratch for the given user and returns the session JSON (acesso, renovacao,
        // prazo, nome and, when configured, tavelo). It switches the server to automatic
        // authorization first. If any step fails, the result is an empty object.
        portal.configurar({{"usuario", usuario}, {"autorizacao", "automatica"}});
        // The verifier is 32 'v' bytes plus the user name, base64url-encoded. For "usuario-local"
        // that is 45 bytes, giving 60 characters, inside PKCE's 43 to 128 range and different for
        // each user.
        const QByteArray v = base64url(QByteArray(32, 'v') + usuario.toUtf8());
        return trocar(codigo(desafio(v)), v).json();
    }

    // Uploads a recording by PUT to api/aplicativo/gravacoes/<id>, with a fresh random boundary on
    // each call. When corpoEnviado is given, it receives the exact body so the test can compare it
    // with what the server stored.
    Resposta enviar(const QString& id, const QString& acesso, const QList<QPair<QByteArray, QByteArray>>& campos,
                    const QByteArray& audio, QByteArray* corpoEnviado = nullptr) {
        // The boundary is a fixed prefix plus an uppercase UUID.
        // envioGuardaArquivoECamposPorUsuario checks the stored Content-Type for that prefix.
        const QByteArray fronteira = "tavelo-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
        QNetworkRequest r = comAcesso(QStringLiteral("api/aplicativo/gravacoes/") + id, acesso);
        r.setRawHeader("Content-Type", "multipart/form-data; boundary=" + fronteira);
        const QByteArray corpo = corpoMultipart(fronteira, campos, audio);
        if (corpoEnviado) *corpoEnviado = corpo;
        return pedir("PUT", r, corpo);
    }

private slots:
    // Runs once before all tests. ManualRedirectPolicy hands 302 and 303 replies back unfollowed
    // so their Location can be read. If the server fails to start, its error text becomes the
    // failure message.
    void initTestCase() {
        rede.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        QVERIFY2(portal.iniciar({QStringLiteral("--autorizacao"), QStringLiteral("automatica")}), qPrintable(portal.erro()));
    }

    void init() {
        // Runs before every test. Tests change the user, access lifetime, authorization mode and
        // failure rules, so this resets all of them to one baseline.
        QVERIFY(portal.limparFalhas());
        // A 600-second lifetime outlasts any test. acessoVencidoOuInvalido lowers it to 0 to get a
        // token that is already expired.
        QVERIFY(portal.configurar({{"prazoDoAcesso", 600},
                                   {"usuario", "usuario-local"},
                                   {"nome", "Pessoa Local"},
                                   {"autorizacao", "automatica"},
                                   {"tavelo", QJsonObject{{"versaoMinima", "0.1.0"}, {"prazoDeGuardaDias", 30}}}}));
    }

    // A request carrying the Portal's CA must succeed. The same URL with default TLS settings must
    // fail the handshake before any HTTP status arrives.
    void tlsSoComACaDoPortal() {
        QCOMPARE(pedir("GET", portal.pedido(QStringLiteral("api/atualizacao"))).status, 200);
        // Noutra rede, para não reaproveitar a conexão já verificada.
        QNetworkAccessManager semConexoes;
        // Only the URL is taken. The TLS configuration that pedido() attaches is dropped, so the
        // request uses default TLS settings.
        QNetworkRequest semCa(portal.pedido(QStringLiteral("api/atualizacao")).url());
        const Resposta r = pedir("GET", semCa, {}, &semConexoes);
        QCOMPARE(r.status, -1);
        QCOMPARE(r.erro, QNetworkReply::SslHandshakeFailedError);
        // A CA fica na pasta de dados e é a mesma numa segunda partida.
        QVERIFY(portal.caminhoDaCa().startsWith(portal.pastaDeDados()));
    }

    // Runs the full authorization-code flow with the standard PKCE test vector. It checks the
    // redirect target and echoed state, the session fields, the JWT claims, and that the access
    // token opens a protected endpoint.
    void entradaComPkceS256() {
        QVERIFY(portal.configurar({{"usuario", "pessoa-42"},
                                   {"nome", "Ana Souza"},
                                   {"prazoDoAcesso", 120},
                                   {"tavelo", QJsonObject{{"versaoMinima", "1.2.3"}, {"prazoDeGuardaDias", 7}}}}));
        // Confirms that local hashing matches the known vector before the server is asked to
        // verify the same pair.
        QCOMPARE(desafio(verificadorDaRfc), desafioDaRfc);
        // The characters '+', '/', '=' and '&' in state prove the query encoding round-trips. A
        // literal '+' would come back as a space.
        const QString estado = QStringLiteral("a+b/c=d&e");
        // Redirects are not followed, so the 302 itself is inspected rather than a request to the
        // loopback return address.
        const Resposta a = pedir("GET", cru(enderecoDeAutorizacao(desafioDaRfc, estado)));
        QCOMPARE(a.status, 302);
        QCOMPARE(a.local.scheme(), QStringLiteral("http"));
        QCOMPARE(a.local.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(a.local.port(), 5151);
        QCOMPARE(a.local.path(), QStringLiteral("/retorno"));
        const QUrlQuery q(a.local);
        QCOMPARE(q.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), estado);
        const QString c = q.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        QVERIFY(!c.isEmpty());

        const Resposta t = trocar(c, verificadorDaRfc);
        QCOMPARE(t.status, 200);
        const QJsonObject s = t.json();
        QCOMPARE(s.value(u"nome").toString(), QStringLiteral("Ana Souza"));
        QCOMPARE(s.value(u"prazo").toInt(), 120);
        QVERIFY(!s.value(u"renovacao").toString().isEmpty());
        QCOMPARE(s.value(u"tavelo").toObject(), (QJsonObject{{"versaoMinima", "1.2.3"}, {"prazoDeGuardaDias", 7}}));
        // JWT de três partes com o sub de quem autorizou.
        const QStringList partes = s.value(u"acesso").toString().split(u'.');
        QCOMPARE(partes.size(), 3);
        // The JWT payload is the middle segment. It is base64url-decoded and parsed as JSON to
        // read sub, iat and exp.
        const QJsonObject carga = QJsonDocument::fromJson(QByteArray::fromBase64(
                                                              partes[1].toLatin1(), QByteArray::Base64UrlEncoding))
                                      .object();
        QCOMPARE(carga.value(u"sub").toString(), QStringLiteral("pessoa-42"));
        // exp minus iat must cover at least the 120 seconds configured above.
        QVERIFY(carga.value(u"exp").toDouble() - carga.value(u"iat").toDouble() >= 120);
        QCOMPARE(pedir("GET", comAcesso(QStringLiteral("api/aplicativo/projetos"), s.value(u"acesso").toString())).status, 200);

        // Sem tavelo configurado, a resposta vem sem o membro.
        QVERIFY(portal.configurar({{"tavelo", QJsonValue::Null}}));
        QVERIFY(!entrar().contains(u"tavelo"));
    }

    void trocaRecusada_data() {
        // Each row names a failing case, the expected status and the exact message. trocaRecusada
        // builds the failing request for that case.
        QTest::addColumn<QString>("caso");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("verificador de outro desafio") << "outro" << 400 << "O verificador PKCE não confere com o desafio.";
        QTest::newRow("verificador curto") << "curto" << 400 << "O verificador PKCE está malformado.";
        QTest::newRow("retorno diferente") << "retorno" << 400 << "O endereço de retorno não confere com o da autorização.";
        QTest::newRow("código reusado") << "reuso" << 400
                                        << "O código de autorização não vale: é desconhecido, venceu ou já foi usado.";
        QTest::newRow("código inventado") << "inventado" << 400
                                          << "O código de autorização não vale: é desconhecido, venceu ou já foi usado.";
        QTest::newRow("tipo desconhecido") << "tipo" << 400 << "O tipo precisa ser codigo ou renovacao.";
        QTest::newRow("membro que não é texto") << "numero" << 400 << "O membro code precisa ser um texto.";
        QTest::newRow("sem Content-Type JSON") << "semTipo" << 400 << "O pedido precisa de Content-Type application/json.";
    }

    void trocaRecusada() {
        QFETCH(QString, caso);
        QFETCH(int, status);
        QFETCH(QString, mensagem);
        // Every case first gets a real code for the standard challenge. Even cases that never use
        // it, such as "inventado", then run against a server holding one outstanding code.
        const QString c = codigo(desafioDaRfc);
        QVERIFY(!c.isEmpty());
        Resposta r;
        if (caso == u"outro") {
            // A well-formed 43-character verifier made from 32 'x' bytes. Its hash does not match
            // the challenge, so the server reports a mismatch rather than a malformed verifier.
            r = trocar(c, base64url(QByteArray(32, 'x')));
        } else if (caso == u"curto") {
            // "curto" has 5 characters, below PKCE's 43-character minimum, so the server reports
            // it as malformed.
            r = trocar(c, "curto");
        } else if (caso == u"retorno") {
            // Only the port differs (5152 instead of 5151), which shows the redirect_uri must
            // match exactly.
            r = trocar(c, verificadorDaRfc, QStringLiteral("http://127.0.0.1:5152/retorno"));
        } else if (caso == u"reuso") {
            // The first exchange succeeds and consumes the code, so the identical second exchange
            // must be refused.
            QCOMPARE(trocar(c, verificadorDaRfc).status, 200);
            r = trocar(c, verificadorDaRfc);
        } else if (caso == u"inventado") {
            r = trocar(QStringLiteral("inventado"), verificadorDaRfc);
        } else if (caso == u"tipo") {
            r = token({{"tipo", "senha"}, {"code", c}});
        } else if (caso == u"numero") {
            // code is sent as a JSON number, so the type check on members fires before any code
            // lookup.
            r = token({{"tipo", "codigo"}, {"code", 12}, {"code_verifier", "x"}, {"redirect_uri", retornoPadrao}});
        } else {
            // Covers the "semTipo" case: a JSON-looking body "{}" sent as text/plain.
            QNetworkRequest p = portal.pedido(QStringLiteral("api/auth/aplicativo/token"));
            p.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
            r = pedir("POST", p, "{}");
        }
        QCOMPARE(r.status, status);
        QCOMPARE(r.mensagem(), mensagem);
        // Um código que falhou a troca não serve mais, nem com o verificador certo.
        if (caso == u"outro" || caso == u"retorno") QCOMPARE(trocar(c, verificadorDaRfc).status, 400);
    }

    void autorizacaoInvalida_data() {
        // Each row replaces one parameter of an otherwise valid authorization URL. An empty value
        // means the parameter is removed instead.
        QTest::addColumn<QString>("parametro");
        QTest::addColumn<QString>("valor");
        QTest::newRow("retorno fora da máquina") << "redirect_uri" << "http://exemplo.com:5151/retorno";
        QTest::newRow("retorno https") << "redirect_uri" << "https://127.0.0.1:5151/retorno";
        QTest::newRow("retorno noutro caminho") << "redirect_uri" << "http://127.0.0.1:5151/outro";
        QTest::newRow("retorno com consulta") << "redirect_uri" << "http://127.0.0.1:5151/retorno?x=1";
        QTest::newRow("método plain") << "code_challenge_method" << "plain";
        QTest::newRow("desafio curto") << "code_challenge" << "abc";
        QTest::newRow("sem state") << "state" << "";
        QTest::newRow("outro aplicativo") << "aplicativo" << "outro";
    }

    void autorizacaoInvalida() {
        QFETCH(QString, parametro);
        QFETCH(QString, valor);
        // In all of these cases the server must answer with a 400 HTML page and no Location, so
        // nothing reaches the return address.
        QUrl u = enderecoDeAutorizacao(desafioDaRfc, QStringLiteral("e"));
        QUrlQuery q(u);
        q.removeAllQueryItems(parametro);
        // The value is percent-encoded before it is added, so characters such as ':', '/', '?' and
        // '=' in a redirect URL stay inside the value instead of splitting the query.
        if (!valor.isEmpty()) q.addQueryItem(parametro, QString::fromLatin1(QUrl::toPercentEncoding(valor)));
        u.setQuery(q);
        const Resposta r = pedir("GET", cru(u));
        QCOMPARE(r.status, 400);
        QVERIFY(r.local.isEmpty());
        QVERIFY(r.tipo.startsWith("text/html"));
    }

    void paginaDeAutorizacaoManual() {
        // In manual mode the GET returns a consent page with Authorize and Deny buttons and the
        // device name, and no redirect. The form POST then sends the decision.
        QVERIFY(portal.configurar({{"autorizacao", "manual"}}));
        const QString estado = QStringLiteral("estado-manual");
        const QUrl endereco = enderecoDeAutorizacao(desafioDaRfc, estado);
        const Resposta pagina = pedir("GET", cru(endereco));
        QCOMPARE(pagina.status, 200);
        QVERIFY(pagina.local.isEmpty());
        const QString html = QString::fromUtf8(pagina.corpo);
        QVERIFY(html.contains(QStringLiteral(">Autorizar</button>")));
        QVERIFY(html.contains(QStringLiteral(">Negar</button>")));
        QVERIFY(html.contains(QStringLiteral("Máquina de teste")));

        // O formulário manda os mesmos parâmetros de volta, com a decisão.
        const auto decidir = [&](const QString& decisao, const QString& usuario) {
            QUrlQuery f(endereco);
            f.addQueryItem(QStringLiteral("decisao"), decisao);
            f.addQueryItem(QStringLiteral("usuario"), usuario);
            f.addQueryItem(QStringLiteral("nome"), QStringLiteral("Bia"));
            QNetworkRequest r = portal.pedido(QStringLiteral("aplicativo/autorizar"));
            r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
            return pedir("POST", r, f.query(QUrl::FullyEncoded).replace(u'+', QStringLiteral("%2B")).toLatin1());
        };
        // A denial needs no user. It must redirect with 303, error acesso_negado and the original
        // state, and must carry no code.
        const Resposta negada = decidir(QStringLiteral("negar"), QString());
        QCOMPARE(negada.status, 303);
        QCOMPARE(QUrlQuery(negada.local).queryItemValue(QStringLiteral("error")), QStringLiteral("acesso_negado"));
        QCOMPARE(QUrlQuery(negada.local).queryItemValue(QStringLiteral("state")), estado);
        QVERIFY(!QUrlQuery(negada.local).hasQueryItem(QStringLiteral("code")));

        // Approving as "bia-7" with name "Bia" must yield a code. That code's token carries this
        // user and name, not the defaults from init.
        const Resposta autorizada = decidir(QStringLiteral("autorizar"), QStringLiteral("bia-7"));
        QCOMPARE(autorizada.status, 303);
        QCOMPARE(QUrlQuery(autorizada.local).queryItemValue(QStringLiteral("state")), estado);
        const Resposta t = trocar(QUrlQuery(autorizada.local).queryItemValue(QStringLiteral("code")), verificadorDaRfc);
        QCOMPARE(t.status, 200);
        QCOMPARE(t.json().value(u"nome").toString(), QStringLiteral("Bia"));
        const QByteArray carga = QByteArray::fromBase64(t.json().value(u"acesso").toString().split(u'.')[1].toLatin1(),
                                                        QByteArray::Base64UrlEncoding);
        QCOMPARE(QJsonDocument::fromJson(carga).object().value(u"sub").toString(), QStringLiteral("bia-7"));
    }

    void negacaoAutomatica() {
        QVERIFY(portal.configurar({{"autorizacao", "negar"}}));
        // seguirAutorizacao follows the authorization redirects and returns the final return URL.
        // In deny mode that URL carries the error and the state "s1".
        const QUrl retorno = QCoro::waitFor(portal.seguirAutorizacao(enderecoDeAutorizacao(desafioDaRfc, QStringLiteral("s1"))));
        QCOMPARE(QUrlQuery(retorno).queryItemValue(QStringLiteral("error")), QStringLiteral("acesso_negado"));
        QCOMPARE(QUrlQuery(retorno).queryItemValue(QStringLiteral("state")), QStringLiteral("s1"));
    }

    void renovacaoComRotacao() {
        // Rotation rule: each refresh token works exactly once, and every success hands out a new
        // one.
        const QJsonObject s1 = entrar();
        const QString r1 = s1.value(u"renovacao").toString();
        const Resposta a = renovar(r1);
        QCOMPARE(a.status, 200);
        const QString r2 = a.json().value(u"renovacao").toString();
        QVERIFY(r2 != r1);
        // A renovação antiga não vale mais; a nova sim, uma vez.
        const Resposta velha = renovar(r1);
        QCOMPARE(velha.status, 401);
        QCOMPARE(velha.mensagem(), QStringLiteral("A renovação não vale mais."));
        const Resposta b = renovar(r2);
        QCOMPARE(b.status, 200);
        // r2 was consumed by the refresh that produced b, so reusing it gets 401 just like r1.
        QCOMPARE(renovar(r2).status, 401);
        QCOMPARE(pedir("GET", comAcesso(QStringLiteral("api/aplicativo/projetos"), b.json().value(u"acesso").toString())).status,
                 200);
        // An unknown refresh token is refused with the same 401 as a spent one.
        QCOMPARE(renovar(QStringLiteral("inventada")).status, 401);
    }

    void acessoVencidoOuInvalido() {
        // A lifetime of 0 makes the access token expired as soon as it is issued, so the first
        // protected call returns 401.
        QVERIFY(portal.configurar({{"prazoDoAcesso", 0}}));
        const QJsonObject s = entrar();
        QCOMPARE(s.value(u"prazo").toInt(), 0);
        const QString acesso = s.value(u"acesso").toString();
        QCOMPARE(pedir("GET", comAcesso(QStringLiteral("api/aplicativo/projetos"), acesso)).status, 401);
        // Assinatura alterada, ficha de duas partes, sem Bearer.
        QVERIFY(portal.configurar({{"prazoDoAcesso", 600}}));
        // The refresh token of the expired session still works. The new access token gets the
        // restored 600-second lifetime.
        const QString boa = renovar(s.value(u"renovacao").toString()).json().value(u"acesso").toString();
        QString ruim = boa;
        // Swaps one character of the signature segment between 'A' and 'B'. It avoids the last
        // character, whose low bits may be ignored when decoding.
        ruim[ruim.size() - 2] = ruim.at(ruim.size() - 2) == u'A' ? u'B' : u'A';
        QCOMPARE(pedir("GET", comAcesso(QStringLiteral("api/aplicativo/projetos"), boa)).status, 200);
        QCOMPARE(pedir("GET", comAcesso(QStringLiteral("api/aplicativo/projetos"), ruim)).status, 401);
        // section(0, 1) keeps only header and payload, giving a two-part token.
        QCOMPARE(pedir("GET", comAcesso(QStringLiteral("api/aplicativo/projetos"), boa.section(u'.', 0, 1))).status, 401);
        // No Authorization header at all.
        QCOMPARE(pedir("GET", portal.pedido(QStringLiteral("api/aplicativo/projetos"))).status, 401);
    }

    // Logout must revoke the whole session. After it, the access token, the refresh token and a
    // second logout with the same request all get 401.
    void sairRevogaASessao() {
        const QJsonObject s = entrar();
        const QString acesso = s.value(u"acesso").toString();
        // Como o cliente: POST sem corpo e sem Content-Type.
        QNetworkRequest r = comAcesso(QStringLiteral("api/auth/aplicativo/sair"), acesso);
        QCOMPARE(pedir("POST", r).status, 204);
        QCOMPARE(pedir("GET", comAcesso(QStringLiteral("api/aplicativo/projetos"), acesso)).status, 401);
        QCOMPARE(renovar(s.value(u"renovacao").toString()).status, 401);
        QCOMPARE(pedir("POST", r).status, 401);
    }

    void projetosDoUsuario() {
        const QJsonArray lista{QJsonObject{{"chave", "k1"}, {"nome", "Um"}}, QJsonObject{{"chave", "k2"}, {"nome", "Dois"}}};
        // The configured array comes back unchanged from the projects endpoint, in order.
        QVERIFY(portal.configurar({{"projetos", lista}}));
        const Resposta r = pedir("GET", comAcesso(QStringLiteral("api/aplicativo/projetos"), entrar().value(u"acesso").toString()));
        QCOMPARE(r.status, 200);
        QCOMPARE(QJsonDocument::fromJson(r.corpo).array(), lista);
        // The control interface refuses a projects list of numbers, and the previous list stays
        // configured.
        QVERIFY(!portal.configurar({{"projetos", QJsonArray{1, 2}}}));  // forma errada é recusada pelo controle
    }

    void envioGuardaArquivoECamposPorUsuario() {
        const QString acesso = entrar().value(u"acesso").toString();
        // The server is addressed with the lowercase string form of the UUID, while the test looks
        // the recording up by QUuid.
        const QUuid id = QUuid::createUuid();
        const QString idMinusculo = id.toString(QUuid::WithoutBraces);
        QByteArray audio;
        // Builds 70000 bytes of the pattern i*7 mod 251, binary values 0 to 250. This is more than
        // 64 KiB, so truncation or any text conversion would show up in the comparison.
        for (int i = 0; i < 70000; ++i) audio += static_cast<char>(i * 7 % 251);
        QByteArray corpo;
        const Resposta r = enviar(idMinusculo, acesso, camposPadrao, audio, &corpo);
        QCOMPARE(r.status, 201);

        const auto g = portal.gravacao(id);
        QVERIFY(g.has_value());
        QCOMPARE(g->usuario, QStringLiteral("usuario-local"));
        QCOMPARE(g->caminho, QStringLiteral("/api/aplicativo/gravacoes/") + idMinusculo);
        // Fields are stored in upload order, which the next loop compares against camposPadrao
        // entry by entry.
        QCOMPARE(g->campos.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(g->campos[i].first.toUtf8(), camposPadrao[i].first);
            QCOMPARE(g->campos[i].second.toUtf8(), camposPadrao[i].second);
        }
        QCOMPARE(g->nomeDoArquivo, QStringLiteral("gravacao.m4a"));
        QCOMPARE(g->tipoDoArquivo, QStringLiteral("audio/mp4"));
        QCOMPARE(g->arquivo, audio);
        QCOMPARE(g->corpo, corpo);  // byte a byte, como chegou
        QVERIFY(g->tipoDoConteudo.startsWith(QStringLiteral("multipart/form-data; boundary=tavelo-")));
        QVERIFY(!g->apagada);

        // Com projeto: quatro campos, o quarto "projeto".
        const QUuid comProjeto = QUuid::createUuid();
        // An upload with a project has a fourth field, projeto, appended after the three standard
        // ones.
        QCOMPARE(enviar(comProjeto.toString(QUuid::WithoutBraces), acesso, camposPadrao + QList<QPair<QByteArray, QByteArray>>{{"projeto", "k1"}},
                        "abc")
                     .status,
                 201);
        QCOMPARE(portal.gravacao(comProjeto)->campos.size(), 4);
        QCOMPARE(portal.gravacao(comProjeto)->campos[3], (QPair<QString, QString>{"projeto", "k1"}));

        // A mesma gravação de novo: 200. Outra gravação (outro início) com o mesmo id: 409.
        QCOMPARE(enviar(idMinusculo, acesso, camposPadrao, audio).status, 200);
        auto outroInicio = camposPadrao;
        // Moving inicio by one second makes it a different recording under the same id, so the
        // server answers 409.
        outroInicio[1].second = "2026-03-04T05:06:08.000Z";
        QCOMPARE(enviar(idMinusculo, acesso, outroInicio, audio).status, 409);

        // Outra pessoa: 409 no envio, 404 gravacao_inexistente na presença.
        const QString outra = entrar(QStringLiteral("outra-pessoa")).value(u"acesso").toString();
        QCOMPARE(enviar(idMinusculo, outra, camposPadrao, audio).status, 409);
        const Resposta p = pedir("GET", comAcesso(QStringLiteral("api/aplicativo/gravacoes/") + idMinusculo, outra));
        QCOMPARE(p.status, 404);
        QCOMPARE(p.json(), (QJsonObject{{"codigo", "gravacao_inexistente"}}));

        // Presença: 200; inexistente: 404 com o código; apagada pela página: 410, e o envio também.
        QCOMPARE(pedir("GET", comAcesso(QStringLiteral("api/aplicativo/gravacoes/") + idMinusculo, acesso)).status, 200);
        const Resposta nenhuma = pedir(
            "GET", comAcesso(QStringLiteral("api/aplicativo/gravacoes/") + QUuid::createUuid().toString(QUuid::WithoutBraces), acesso));
        QCOMPARE(nenhuma.status, 404);
        QCOMPARE(nenhuma.json().value(u"codigo").toString(), QStringLiteral("gravacao_inexistente"));
        // apagar marks the recording deleted and drops its audio. Presence and further uploads for
        // that id then answer 410, while the record is kept with apagada set.
        QVERIFY(portal.apagar(id));
        QCOMPARE(pedir("GET", comAcesso(QStringLiteral("api/aplicativo/gravacoes/") + idMinusculo, acesso)).status, 410);
        QCOMPARE(enviar(idMinusculo, acesso, camposPadrao, audio).status, 410);
        QVERIFY(portal.gravacao(id)->apagada);
        QVERIFY(portal.gravacao(id)->arquivo.isEmpty());
    }

    void envioMalformado_data() {
        // Each row names a malformed upload with the expected status and exact message.
        // envioMalformado builds it and checks that nothing was stored.
        QTest::addColumn<QString>("caso");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("mensagem");
        QTest::newRow("sem acesso") << "semAcesso" << 401 << "Acesso inválido ou vencido.";
        QTest::newRow("não multipart") << "json" << 400 << "O pedido precisa ser multipart/form-data com uma fronteira.";
        QTest::newRow("sem fim") << "semFim" << 400 << "Falta o campo fim.";
        QTest::newRow("instante sem milissegundos") << "semMs" << 400
                                                    << "O campo inicio não é um instante AAAA-MM-DDTHH:MM:SS.sssZ.";
        QTest::newRow("instante com fuso") << "fuso" << 400 << "O campo fim não é um instante AAAA-MM-DDTHH:MM:SS.sssZ.";
        QTest::newRow("corpo cortado") << "cortado" << 400
                                       << "O corpo multipart está malformado: falta a fronteira de fechamento.";
        QTest::newRow("campo repetido") << "repetido" << 400 << "A parte origem veio repetida.";
        QTest::newRow("id que não é UUID") << "id" << 400 << "O identificador da gravação não é um UUID.";
    }

    void envioMalformado() {
        QFETCH(QString, caso);
        QFETCH(int, status);
        QFETCH(QString, mensagem);
        const QString acesso = entrar().value(u"acesso").toString();
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // "x.y.z" has the three-part shape of a token but is not a valid one, so the "semAcesso"
        // case fails authentication.
        QNetworkRequest r = comAcesso(QStringLiteral("api/aplicativo/gravacoes/") + (caso == u"id" ? QStringLiteral("nao-e-uuid") : id),
                                      caso == u"semAcesso" ? QStringLiteral("x.y.z") : acesso);
        auto campos = camposPadrao;
        // Removing the last field drops fim.
        if (caso == u"semFim") campos.removeLast();
        // The timestamp has no milliseconds.
        if (caso == u"semMs") campos[1].second = "2026-03-04T05:06:07Z";
        // The timestamp uses a +01:00 offset instead of 'Z'.
        if (caso == u"fuso") campos[2].second = "2026-03-04T05:06:07.000+01:00";
        // The duplicate origem is appended after the other fields, still before the file part.
        if (caso == u"repetido") campos.append(QPair<QByteArray, QByteArray>{"origem", "mac"});
        QByteArray corpo = corpoMultipart("tavelo-F", campos, "audio");
        // The body ends in "\r\n--tavelo-F--\r\n". Chopping 12 bytes leaves only "\r\n--", so the
        // closing delimiter is missing.
        if (caso == u"cortado") corpo.chop(12);
        r.setRawHeader("Content-Type", caso == u"json" ? QByteArray("application/json") : QByteArray("multipart/form-data; boundary=tavelo-F"));
        const Resposta res = pedir("PUT", r, corpo);
        QCOMPARE(res.status, status);
        QCOMPARE(res.mensagem(), mensagem);
        // No rejected upload may leave a stored recording behind.
        QVERIFY(!portal.gravacao(id).has_value());
    }

    void versaoPublicada() {
        QVERIFY(portal.configurar({{"versaoPublicada", QJsonObject{{"ativo", true}, {"versao", "2.0"}, {"versaoMinima", "1.5"}}}}));
        // The reply echoes app and sistema from the query, merged with the configured
        // published-version fields.
        QNetworkRequest r = portal.pedido(QStringLiteral("api/atualizacao?app=tavelo&sistema=macos"));
        const Resposta v = pedir("GET", r);
        QCOMPARE(v.status, 200);
        QCOMPARE(v.json(), (QJsonObject{{"app", "tavelo"}, {"sistema", "macos"}, {"ativo", true}, {"versao", "2.0"}, {"versaoMinima", "1.5"}}));
    }

    // Cada endpoint responde o status mandado as N vezes pedidas, com a mensagem, e depois volta ao normal.
    void falhasMandadas_data() {
        // The mensagem column is a string (expected as message), an array (expected as a message
        // array) or undefined (expected empty body). normal is the status once the rule is used
        // up. It is 404 for presence, because the id is random, and 302 for authorization.
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("vezes");
        QTest::addColumn<QJsonValue>("mensagem");
        QTest::addColumn<int>("normal");
        QTest::newRow("projetos 503 duas vezes") << "projetos" << 503 << 2 << QJsonValue("Em manutenção.") << 200;
        QTest::newRow("projetos 401") << "projetos" << 401 << 1 << QJsonValue() << 200;
        QTest::newRow("envio 413 sem corpo") << "envio" << 413 << 1 << QJsonValue() << 201;
        QTest::newRow("envio 400 com lista") << "envio" << 400 << 1 << QJsonValue(QJsonArray{"a", "b"}) << 201;
        QTest::newRow("envio 422") << "envio" << 422 << 3 << QJsonValue() << 201;
        QTest::newRow("presença 500") << "presenca" << 500 << 1 << QJsonValue() << 404;
        QTest::newRow("troca 403") << "troca" << 403 << 1 << QJsonValue() << 200;
        QTest::newRow("token 500") << "token" << 500 << 2 << QJsonValue("Falhou.") << 200;
        QTest::newRow("renovação 401") << "renovacao" << 401 << 1 << QJsonValue() << 200;
        QTest::newRow("sair 500") << "sair" << 500 << 1 << QJsonValue() << 204;
        QTest::newRow("atualização 404") << "atualizacao" << 404 << 1 << QJsonValue() << 200;
        QTest::newRow("autorizar 500") << "autorizar" << 500 << 1 << QJsonValue() << 302;
    }

    void falhasMandadas() {
        QFETCH(QString, endpoint);
        QFETCH(int, status);
        QFETCH(int, vezes);
        QFETCH(QJsonValue, mensagem);
        QFETCH(int, normal);
        // The session is created before the rule is armed, so the login's own authorization and
        // token calls are not hit by it.
        const QJsonObject s = entrar();
        const QString acesso = s.value(u"acesso").toString();
        QString renovacao = s.value(u"renovacao").toString();
        // Performs one call against the endpoint under test. Uploads and presence checks use a
        // fresh random id on each call.
        const auto fazer = [&]() -> Resposta {
            if (endpoint == u"projetos") return pedir("GET", comAcesso(QStringLiteral("api/aplicativo/projetos"), acesso));
            if (endpoint == u"envio")
                return enviar(QUuid::createUuid().toString(QUuid::WithoutBraces), acesso, camposPadrao, "a");
            if (endpoint == u"presenca")
                return pedir("GET", comAcesso(QStringLiteral("api/aplicativo/gravacoes/") +
                                                  QUuid::createUuid().toString(QUuid::WithoutBraces),
                                              acesso));
            // Both the troca and token rows exchange a fresh code. codigo() runs the authorization
            // request first, which these rules do not target.
            if (endpoint == u"troca" || endpoint == u"token") return trocar(codigo(desafioDaRfc), verificadorDaRfc);
            if (endpoint == u"renovacao") {
                const Resposta r = renovar(renovacao);
                // The rotated token is kept after a success. The final call expects 200 with the
                // current token, so an injected 401 must not have consumed it.
                if (r.status == 200) renovacao = r.json().value(u"renovacao").toString();
                return r;
            }
            if (endpoint == u"sair") return pedir("POST", comAcesso(QStringLiteral("api/auth/aplicativo/sair"), acesso));
            if (endpoint == u"atualizacao") return pedir("GET", portal.pedido(QStringLiteral("api/atualizacao?app=tavelo&sistema=macos")));
            return pedir("GET", cru(enderecoDeAutorizacao(desafioDaRfc, QStringLiteral("e"))));
        };
        // vezes limits how many matching requests the rule affects. After that many calls the
        // endpoint must behave normally again.
        QVERIFY(portal.falhar(endpoint, status, vezes, mensagem));
        for (int i = 0; i < vezes; ++i) {
            const Resposta r = fazer();
            QCOMPARE(r.status, status);
            if (mensagem.isString()) QCOMPARE(r.mensagem(), mensagem.toString());
            else if (mensagem.isArray()) QCOMPARE(r.json().value(u"message").toArray(), mensagem.toArray());
            else QVERIFY(r.corpo.isEmpty());
        }
        QCOMPARE(fazer().status, normal);
    }

    void corpoERedirecionamentoMandados() {
        // Um 200 com corpo qualquer, para o cliente provar respostas ilegíveis.
        QVERIFY(portal.responder(QStringLiteral("troca"), 200, "{}"));
        const Resposta r = trocar(codigo(desafioDaRfc), verificadorDaRfc);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.corpo, QByteArray("{}"));
        // Um redirecionamento para outro lugar.
        QVERIFY(portal.regra({{"endpoint", "atualizacao"}, {"status", 302}, {"redirecionar", "https://outro.exemplo/api/atualizacao"}}));
        // Redirects are not followed, so the 302 to another host comes back with its Location
        // intact.
        const Resposta v = pedir("GET", portal.pedido(QStringLiteral("api/atualizacao")));
        QCOMPARE(v.status, 302);
        QCOMPARE(v.local, QUrl(QStringLiteral("https://outro.exemplo/api/atualizacao")));
        // Sempre (vezes 0) até limpar.
        QVERIFY(portal.falhar(QStringLiteral("atualizacao"), 503, 0));
        for (int i = 0; i < 4; ++i) QCOMPARE(pedir("GET", portal.pedido(QStringLiteral("api/atualizacao"))).status, 503);
        QVERIFY(portal.limparFalhas(QStringLiteral("atualizacao")));
        QCOMPARE(pedir("GET", portal.pedido(QStringLiteral("api/atualizacao"))).status, 200);
        // Regra sem efeito ou endpoint desconhecido: o controle recusa.
        QVERIFY(!portal.regra({{"endpoint", "projetos"}}));
        QVERIFY(!portal.falhar(QStringLiteral("nenhum"), 500));
    }

    void atrasoMandado() {
        const QString acesso = entrar().value(u"acesso").toString();
        // The delay applies to one request. The next one goes through promptly.
        QVERIFY(portal.atrasar(QStringLiteral("projetos"), 3000));
        QNetworkRequest r = comAcesso(QStringLiteral("api/aplicativo/projetos"), acesso);
        // A 400 ms transfer timeout is far shorter than the 3000 ms delay, so Qt aborts the
        // request with OperationCanceledError and no status.
        r.setTransferTimeout(400);
        const Resposta atrasada = pedir("GET", r);
        QCOMPARE(atrasada.status, -1);
        QCOMPARE(atrasada.erro, QNetworkReply::OperationCanceledError);
        r.setTransferTimeout(2500);
        QCOMPARE(pedir("GET", r).status, 200);  // a regra valia uma vez
        // Atraso com status: espera e depois responde o status.
        QVERIFY(portal.regra({{"endpoint", "projetos"}, {"status", 502}, {"atrasoMs", 300}}));
        QCOMPARE(pedir("GET", r).status, 502);
    }

    // A conexão cai antes de qualquer byte da resposta. O Qt reenvia sozinho um pedido cuja conexão
    // reaproveitada caiu sem resposta; por isso a regra aqui vale sempre, até ser limpa.
    void conexaoDerrubada() {
        const QString acesso = entrar().value(u"acesso").toString();
        // Clearing the request log first means the count below only sees requests from this test.
        QVERIFY(portal.limparPedidos());
        QVERIFY(portal.derrubar(QStringLiteral("projetos"), 0));
        const Resposta r = pedir("GET", comAcesso(QStringLiteral("api/aplicativo/projetos"), acesso));
        QCOMPARE(r.status, -1);
        // Any of these errors is accepted, because which one Qt reports for a connection closed
        // before any response byte can vary.
        QVERIFY2(r.erro == QNetworkReply::RemoteHostClosedError || r.erro == QNetworkReply::ConnectionRefusedError ||
                     r.erro == QNetworkReply::UnknownNetworkError,
                 qPrintable(QString::number(r.erro)));
        int derrubadas = 0;
        // The log records each dropped request with status 0 and derrubada set. There may be more
        // than one, because of Qt's automatic resend.
        for (const QJsonValue p : portal.pedidos())
            if (p.toObject().value(u"endpoint").toString() == u"projetos") {
                QCOMPARE(p.toObject().value(u"status").toInt(), 0);
                QVERIFY(p.toObject().value(u"derrubada").toBool());
                ++derrubadas;
            }
        QVERIFY(derrubadas >= 1);
        QVERIFY(portal.limparFalhas());
        QCOMPARE(pedir("GET", comAcesso(QStringLiteral("api/aplicativo/projetos"), acesso)).status, 200);
    }

    void corpoSemFimEBytesQueNaoSaoHttp() {
        const QString acesso = entrar().value(u"acesso").toString();
        // The server sends status 200 and this JSON prefix, then keeps sending data without ending
        // the body.
        QVERIFY(portal.corpoSemFim(QStringLiteral("projetos"), 200, "[{\"chave\":"));
        // A manual event loop replaces pedir here, because waiting for the end of an endless body
        // would never finish and would buffer everything.
        std::unique_ptr<QNetworkReply> r(rede.get(comAcesso(QStringLiteral("api/aplicativo/projetos"), acesso)));
        qint64 recebidos = 0;
        QByteArray comeco;
        QEventLoop laco;
        connect(r.get(), &QNetworkReply::readyRead, &laco, [&] {
            const QByteArray b = r->readAll();
            // Keeps the first 10 bytes, exactly the length of the configured prefix, to check it
            // arrived first.
            if (comeco.isEmpty()) comeco = b.left(10);
            recebidos += b.size();
            // After more than 4 MiB the reply is aborted. That emits finished and ends the loop
            // with OperationCanceledError.
            if (recebidos > 4 * 1024 * 1024) r->abort();
        });
        connect(r.get(), &QNetworkReply::finished, &laco, &QEventLoop::quit);
        // Upper bound in case data stops flowing. The loop then ends without finished, and the
        // isFinished check below fails.
        QTimer::singleShot(30000, &laco, &QEventLoop::quit);
        laco.exec();
        QVERIFY(r->isFinished());
        QCOMPARE(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY(comeco.startsWith("[{\"chave\":"));
        QVERIFY(recebidos > 4 * 1024 * 1024);
        QCOMPARE(r->error(), QNetworkReply::OperationCanceledError);

        // Lixo no lugar da resposta: sem status HTTP.
        QVERIFY(portal.lixo(QStringLiteral("projetos"), 0));
        const Resposta l = pedir("GET", comAcesso(QStringLiteral("api/aplicativo/projetos"), acesso));
        QCOMPARE(l.status, -1);
        QVERIFY(l.erro != QNetworkReply::NoError);
        QVERIFY(portal.limparFalhas());
        QCOMPARE(pedir("GET", comAcesso(QStringLiteral("api/aplicativo/projetos"), acesso)).status, 200);
    }

    void paginaDasGravacoes() {
        const QString acesso = entrar().value(u"acesso").toString();
        const QUuid id = QUuid::createUuid();
        const QString idMinusculo = id.toString(QUuid::WithoutBraces);
        auto campos = camposPadrao;
        // Markup in a field value checks that the recordings page escapes stored text instead of
        // emitting it raw.
        campos[0].second = "<script>alert(1)</script>";
        QCOMPARE(enviar(idMinusculo, acesso, campos, "AUDIO-M4A").status, 201);
        // The recordings pages need no Bearer token. They list uploads with an audio player and
        // serve the stored file with its type.
        const Resposta lista = pedir("GET", portal.pedido(QStringLiteral("gravacoes")));
        QCOMPARE(lista.status, 200);
        QVERIFY(lista.tipo.startsWith("text/html"));
        QVERIFY(lista.corpo.contains(idMinusculo.toLatin1()));
        QVERIFY(lista.corpo.contains("&lt;script&gt;"));
        QVERIFY(!lista.corpo.contains("<script>"));
        QVERIFY(lista.corpo.contains("<audio controls"));
        const Resposta audio = pedir("GET", portal.pedido(QStringLiteral("gravacoes/") + idMinusculo + QStringLiteral("/audio")));
        QCOMPARE(audio.status, 200);
        QCOMPARE(audio.tipo, QByteArray("audio/mp4"));
        QCOMPARE(audio.corpo, QByteArray("AUDIO-M4A"));
        QCOMPARE(pedir("GET", portal.pedido(QStringLiteral("gravacoes/") + idMinusculo)).status, 200);
        // O botão de apagar: a presença passa a 410.
        const Resposta apagada = pedir("POST", portal.pedido(QStringLiteral("gravacoes/") + idMinusculo + QStringLiteral("/apagar")));
        QCOMPARE(apagada.status, 303);
        QCOMPARE(pedir("GET", comAcesso(QStringLiteral("api/aplicativo/gravacoes/") + idMinusculo, acesso)).status, 410);
        QCOMPARE(pedir("GET", portal.pedido(QStringLiteral("gravacoes/") + idMinusculo + QStringLiteral("/audio"))).status, 404);
    }

    void nenhumaFichaNoRegistroNemNosArquivos() {
        QVERIFY(portal.configurar({{"autorizacao", "automatica"}}));
        // Runs a full session: code, exchange, one refresh and a protected call. Every secret it
        // produced is then searched for in the request log and in every file under the data
        // folder.
        const QUrl retorno = QCoro::waitFor(portal.seguirAutorizacao(enderecoDeAutorizacao(desafioDaRfc, QStringLiteral("z"))));
        const QString c = QUrlQuery(retorno).queryItemValue(QStringLiteral("code"));
        const QJsonObject s = trocar(c, verificadorDaRfc).json();
        const QString renovada = renovar(s.value(u"renovacao").toString()).json().value(u"renovacao").toString();
        QCOMPARE(pedir("GET", comAcesso(QStringLiteral("api/aplicativo/projetos"), s.value(u"acesso").toString())).status, 200);
        const QList<QByteArray> segredos{c.toUtf8(), s.value(u"acesso").toString().toUtf8(),
                                         s.value(u"renovacao").toString().toUtf8(), renovada.toUtf8(),
                                         s.value(u"acesso").toString().section(u'.', 2).toUtf8()};
        const QByteArray registro = QJsonDocument(portal.pedidos()).toJson();
        // The log keeps the Authorization header but masks its value.
        QVERIFY(registro.contains("Bearer <oculto>"));
        // A saída de erro do servidor fica em registro.txt, dentro da pasta de dados varrida abaixo.
        QVERIFY(portal.registro().contains(QStringLiteral("POST /api/auth/aplicativo/token (renovacao) -> 200")));
        QDirIterator it(portal.pastaDeDados(), QDir::Files, QDirIterator::Subdirectories);
        QByteArray arquivos;
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            arquivos += f.readAll();
        }
        for (const QByteArray& segredo : segredos) {
            // Each secret must be non-empty, since an empty array is contained in any data and
            // would make the two checks below meaningless.
            QVERIFY(!segredo.isEmpty());
            QVERIFY(!registro.contains(segredo));
            QVERIFY(!arquivos.contains(segredo));
        }
    }

    void reinicioGuardaCaSessoesEGravacoes() {
        // The first session's access token and the second session's refresh token are both checked
        // after the restart. This shows existing sessions survive it, along with the recording and
        // the CA file contents.
        const QString acesso = entrar().value(u"acesso").toString();
        const QJsonObject s = entrar();
        const QUuid id = QUuid::createUuid();
        QCOMPARE(enviar(id.toString(QUuid::WithoutBraces), s.value(u"acesso").toString(), camposPadrao, "x").status, 201);
        QFile ca(portal.caminhoDaCa());
        QVERIFY(ca.open(QIODevice::ReadOnly));
        const QByteArray caAntes = ca.readAll();
        QVERIFY(portal.reiniciar());
        QFile caDepois(portal.caminhoDaCa());
        QVERIFY(caDepois.open(QIODevice::ReadOnly));
        // The CA file is byte-identical after the restart, so clients trusting it keep working.
        QCOMPARE(caDepois.readAll(), caAntes);
        QCOMPARE(pedir("GET", comAcesso(QStringLiteral("api/aplicativo/projetos"), acesso)).status, 200);
        QCOMPARE(renovar(s.value(u"renovacao").toString()).status, 200);
        QVERIFY(portal.gravacao(id).has_value());
        QVERIFY(portal.configurar({{"autorizacao", "automatica"}}));
    }

    void caminhoBase() {
        PortalLocalDeTeste comBase;
        // A separate server is started with a base path and a published version given on the
        // command line.
        QVERIFY2(comBase.iniciar({QStringLiteral("--caminho-base"), QStringLiteral("/quorvo/"),
                                  QStringLiteral("--versao-publicada"), QStringLiteral("3.1")}),
                 qPrintable(comBase.erro()));
        QCOMPARE(comBase.endereco().path(), QStringLiteral("/quorvo/"));
        QNetworkRequest r = comBase.pedido(QStringLiteral("api/atualizacao"));
        const Resposta v = pedir("GET", r);
        QCOMPARE(v.status, 200);
        QCOMPARE(v.json().value(u"versao").toString(), QStringLiteral("3.1"));
        // When the path starts with a slash, the test expects 404 because the request no longer
        // falls under the base path.
        QNetworkRequest semBase = comBase.pedido(QStringLiteral("/api/atualizacao"));
        QCOMPARE(pedir("GET", semBase).status, 404);
    }

    // Uma porta já usada por outro Portal local é recusada, não dividida com ele.
    void portaOcupadaRecusa() {
        PortalLocalDeTeste primeiro;
        // The first server takes a port of its own. The second is told to use that same port and
        // must fail to start.
        QVERIFY2(primeiro.iniciar(), qPrintable(primeiro.erro()));
        PortalLocalDeTeste segundo;
        QVERIFY(!segundo.iniciar({QStringLiteral("--porta"), QString::number(primeiro.porta())}));
    }

    void opcoesDeLinhaDeComando() {
        PortalLocalDeTeste p;
        // Failure rules come in the forms endpoint=STATUSxTIMES:message, endpointxTIMES and
        // endpoint=MSxTIMES, where '*' means always. For example "projetos=503x2:Fora do ar."
        // becomes two 503 replies with that message.
        QVERIFY2(p.iniciar({QStringLiteral("--autorizacao"), QStringLiteral("automatica"), QStringLiteral("--prazo-do-acesso"),
                            QStringLiteral("45"), QStringLiteral("--versao-minima"), QStringLiteral("9.9"),
                            QStringLiteral("--prazo-de-guarda-dias"), QStringLiteral("3"), QStringLiteral("--usuario"),
                            QStringLiteral("u-linha"), QStringLiteral("--falha"), QStringLiteral("projetos=503x2:Fora do ar."),
                            QStringLiteral("--derrubar"), QStringLiteral("sairx*"), QStringLiteral("--atraso"),
                            QStringLiteral("envio=250x3")}),
                 qPrintable(p.erro()));
        // The control endpoint returns the active configuration and, for each endpoint, an array
        // of failure rules.
        const QJsonObject config = QJsonDocument::fromJson(p.controle("GET", "/_controle/configuracao").corpo).object();
        QCOMPARE(config.value(u"configuracao").toObject().value(u"prazoDoAcesso").toInt(), 45);
        QCOMPARE(config.value(u"configuracao").toObject().value(u"tavelo").toObject(),
                 (QJsonObject{{"versaoMinima", "9.9"}, {"prazoDeGuardaDias", 3}}));
        QCOMPARE(config.value(u"configuracao").toObject().value(u"usuario").toString(), QStringLiteral("u-linha"));
        const QJsonObject falhas = config.value(u"falhas").toObject();
        QCOMPARE(falhas.value(u"projetos").toArray().at(0).toObject().value(u"vezes").toInt(), 2);
        // A message given on the command line is stored as a JSON body with a message member.
        QCOMPARE(falhas.value(u"projetos").toArray().at(0).toObject().value(u"corpo").toString(),
                 QStringLiteral("{\"message\":\"Fora do ar.\"}"));
        // '*' is stored as vezes 0, the "always until cleared" value used in
        // corpoERedirecionamentoMandados.
        QCOMPARE(falhas.value(u"sair").toArray().at(0).toObject().value(u"vezes").toInt(), 0);
        QVERIFY(falhas.value(u"sair").toArray().at(0).toObject().value(u"derrubar").toBool());
        QCOMPARE(falhas.value(u"envio").toArray().at(0).toObject().value(u"atrasoMs").toInt(), 250);
        QCOMPARE(falhas.value(u"envio").toArray().at(0).toObject().value(u"vezes").toInt(), 3);

        PortalLocalDeTeste errado;
        // An unknown endpoint in a --falha option makes the server refuse to start.
        QVERIFY(!errado.iniciar({QStringLiteral("--falha"), QStringLiteral("nenhum=500")}));
    }
};

// Generates main with a QCoreApplication and no GUI, enough for networking and QtTest.
QTEST_GUILESS_MAIN(TestePortalLocal)
#include "teste_portal_local.moc"

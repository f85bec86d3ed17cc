/*
 * Implements the Portal's HTTP calls on a shared QNetworkAccessManager. Every request is built by
 * pedido, which sets the transfer timeout, user-verified redirects and TLS peer verification with
 * the extra authorities, and comAcesso adds the bearer header. Each public call sends its request
 * and hands the reply to concluir. concluir polices redirects and body size, waits for the end and
 * packs transport flag, status, final URL and body into a Resposta. The matching RespostasDoPortal
 * function then turns that into the call's result or exception.
 */
#include "portal/Portal.h"

#include "inicio/EnderecoNoPortal.h"
#include "inicio/Informacoes.h"
#include "portal/EnderecoDaRota.h"
#include "portal/Formulario.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrlQuery>

#include <QCoro/QCoroNetworkReply>

namespace {

// Deleter for the reply owned in concluir: the reply is released with deleteLater, so the event
// loop frees it instead of the coroutine's scope.
struct ApagarDepois {
    void operator()(QNetworkReply* r) const {
        if (r)
            r->deleteLater();
    }
};

// Erros do transporte, e não de um status HTTP: sem rede, prazo, TLS,
// conexão cortada, proxy, protocolo quebrado. (O Qt dá códigos próprios aos
// status 4xx e 5xx, e o do 400 fica entre os de protocolo.)
bool erroDeTransporte(QNetworkReply::NetworkError erro) {
    // Codes 1 to 199 are Qt's connection and proxy errors, and 0 (no error) is excluded. Content
    // errors from 200 up, like the one for a 404, are left to the HTTP status, as are protocol
    // codes other than the two listed.
    const int e = static_cast<int>(erro);
    return (e >= 1 && e < 200) || erro == QNetworkReply::ProtocolUnknownError
        || erro == QNetworkReply::ProtocolFailure;
}

QString identificador(const QUuid& id) {
    // E.g. "123e4567-e89b-12d3-a456-426614174000": no braces, lower case, appended to
    // rotaDasGravacoes.
    return id.toString(QUuid::WithoutBraces).toLower();
}

} // namespace

Portal::Portal(QUrl endereco, QList<QSslCertificate> autoridades, QNetworkAccessManager* rede)
    : endereco_(std::move(endereco)), autoridades_(std::move(autoridades)), rede_(rede ? rede : redeDoProcesso()) {}

QNetworkAccessManager* Portal::redeDoProcesso() {
    // Vive até o fim do processo, filha do aplicativo.
    static QPointer<QNetworkAccessManager> rede;
    // The QPointer turns null if the manager is deleted, and then a new one is created on the next
    // call.
    if (!rede)
        rede = new QNetworkAccessManager(QCoreApplication::instance());
    return rede.data();
}

QList<QSslCertificate> Portal::autoridadesDoArquivo(const QString& caminho) {
    QFile arquivo(caminho);
    // Files that fail to open or exceed 1 MiB give an empty list, and pedido then adds no
    // authorities to the default TLS configuration.
    if (!arquivo.open(QIODevice::ReadOnly) || arquivo.size() > 1024 * 1024)
        return {};
    return QSslCertificate::fromData(arquivo.readAll(), QSsl::Pem);
}

std::shared_ptr<Portal> Portal::daMontagem(QUrl endereco) {
    QList<QSslCertificate> autoridades;
    const QString pasta = QFileInfo(Informacoes::arquivo()).absolutePath();
    // The lab authority is used only when the build's information names one; the information
    // file's folder is passed along with it.
    if (const auto caminho = Informacoes::autoridadeDoLaboratorio(Informacoes::daMontagem(), pasta))
        autoridades = autoridadesDoArquivo(*caminho);
    auto portal = std::make_shared<Portal>(std::move(endereco), std::move(autoridades));
    // Replaces the "linux" default, so versaoPublicada asks for the build's own system.
    portal->mudarSistema(Informacoes::sistema(Informacoes::daMontagem()));
    return portal;
}

QNetworkRequest Portal::pedido(const QUrl& url) const {
    QNetworkRequest r(url);
    // prazoDoPedido is 60000 ms, handed to Qt as the transfer timeout.
    r.setTransferTimeout(static_cast<int>(prazoDoPedido.count()));
    // Cada redirecionamento passa por concluir(), que só segue os da origem do Portal.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // Starting from the default configuration keeps the system authorities; the given ones are
    // added to them, not substituted.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!autoridades_.isEmpty())
        tls.addCaCertificates(autoridades_);
    r.setSslConfiguration(tls);
    return r;
}

QNetworkRequest Portal::pedido(const QString& rota) const {
    return pedido(enderecoDaRota(endereco_, rota));
}

QNetworkRequest Portal::comAcesso(const QString& rota, const QString& acesso) const {
    QNetworkRequest r = pedido(rota);
    // The access token goes as a Bearer header, so the redirect check in concluir also guards this
    // header.
    r.setRawHeader("Authorization", "Bearer " + acesso.toUtf8());
    return r;
}

QCoro::Task<RespostasDoPortal::Resposta> Portal::concluir(QNetworkReply* cru, QUrl origem) {
    // Owns the reply from here on: every exit of the coroutine, an exception included, schedules
    // its deletion.
    std::unique_ptr<QNetworkReply, ApagarDepois> resposta(cru);
    // Os pedidos levam o acesso, a renovação ou o código: um redirecionamento
    // para fora da origem do Portal (esquema, host e porta) não é seguido, e o
    // pedido termina como falha de transporte. O Qt repetiria os cabeçalhos (e,
    // num 307 ou 308, o corpo) no outro endereço.
    QObject::connect(cru, &QNetworkReply::redirected, cru, [cru, origem](const QUrl& destino) {
        // The destination is resolved against the current URL so relative redirects are checked
        // too. redirectAllowed lets Qt follow it; abort ends the reply with a cancel error, which
        // erroDeTransporte counts as transport failure.
        if (EnderecoNoPortal::mesmaOrigem(cru->url().resolved(destino), origem))
            emit cru->redirectAllowed();
        else
            cru->abort();
    });
    // Um corpo grande demais (ou sem fim) é cortado: a transferência para e o
    // corpo conta como ilegível.
    auto grandeDemais = std::make_shared<bool>(false);
    // Nothing reads the body before the await, so bytesAvailable grows with the whole body. Once
    // it passes maiorCorpo the transfer is aborted and the shared flag tells the code after the
    // await.
    QObject::connect(cru, &QNetworkReply::readyRead, cru, [cru, grandeDemais] {
        if (cru->bytesAvailable() > RespostasDoPortal::maiorCorpo) {
            *grandeDemais = true;
            cru->abort();
        }
    });
    // Awaited only while the reply is still running; a reply already finished is read at once.
    if (!cru->isFinished())
        co_await cru;

    RespostasDoPortal::Resposta lida;
    const QVariant status = cru->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // HTTP means a status arrived and the error is not a transport one, but an oversized body
    // keeps its status despite the abort's error. E.g. a 200 cut at maiorCorpo gives http true,
    // status 200, corpoInteiro false and an empty corpo.
    lida.http = status.isValid() && (*grandeDemais || !erroDeTransporte(cru->error()));
    lida.status = status.toInt();
    lida.final = cru->url();
    // The second test catches a body that outgrew the limit after the last readyRead.
    if (*grandeDemais || cru->bytesAvailable() > RespostasDoPortal::maiorCorpo)
        lida.corpoInteiro = false;
    else
        lida.corpo = cru->readAll();
    co_return lida;
}

QCoro::Task<SessaoDoPortal> Portal::token(QByteArray corpo) {
    QNetworkRequest r = pedido(rotaDoToken);
    r.setRawHeader("Content-Type", "application/json");
    // Token requests carry no access header; the body alone identifies the grant, and
    // resultadoDoToken turns the reply into a session or an exception.
    QNetworkReply* envio = rede_->post(r, corpo);
    auto espera = concluir(envio, endereco_);
    const RespostasDoPortal::Resposta resposta = co_await espera;
    co_return RespostasDoPortal::resultadoDoToken(resposta);
}

QCoro::Task<SessaoDoPortal> Portal::trocar(QString codigo, QString verificador, QString retorno) {
    const QJsonObject corpo{
        {QStringLiteral("tipo"), QStringLiteral("codigo")},
        {QStringLiteral("code"), codigo},
        {QStringLiteral("code_verifier"), verificador},
        {QStringLiteral("redirect_uri"), retorno},
    };
    // The "codigo" grant: the code together with its verifier and the same redirect address used
    // when asking for it.
    auto t = token(QJsonDocument(corpo).toJson(QJsonDocument::Compact));
    co_return co_await t;
}

QCoro::Task<SessaoDoPortal> Portal::renovar(QString renovacao) {
    const QJsonObject corpo{
        {QStringLiteral("tipo"), QStringLiteral("renovacao")},
        {QStringLiteral("renovacao"), renovacao},
    };
    auto t = token(QJsonDocument(corpo).toJson(QJsonDocument::Compact));
    co_return co_await t;
}

QCoro::Task<> Portal::sair(QString acesso) {
    // Sem corpo e sem Content-Type; a resposta e os erros não importam.
    QNetworkReply* envio = rede_->sendCustomRequest(comAcesso(rotaDaSaida, acesso), "POST");
    auto espera = concluir(envio, endereco_);
    co_await espera;
}

QList<std::pair<QString, QString>> Portal::camposDoEnvio(const GravacaoParaEnviar& gravacao) {
    QList<std::pair<QString, QString>> campos = {
        {QStringLiteral("origem"), gravacao.origem},
        {QStringLiteral("inicio"), Formulario::instante(gravacao.inicio)},
        {QStringLiteral("fim"), Formulario::instante(gravacao.fim)},
    };
    // projeto is sent only when set; otherwise the form has just origem, inicio and fim, in that
    // order.
    if (gravacao.projeto)
        campos.append({QStringLiteral("projeto"), *gravacao.projeto});
    return campos;
}

QCoro::Task<RespostaDoEnvio> Portal::enviar(GravacaoParaEnviar gravacao, QByteArray audio, QString acesso) {
    const Formulario formulario;
    // O áudio passa ao corpo (sem cópia quando veio com folga nas pontas).
    QByteArray corpo = formulario.corpo(camposDoEnvio(gravacao), std::move(audio));
    // PUT to the recording's own path keyed by its id, so sending the same recording again targets
    // the same resource; a 409 from it maps to IdEmUso.
    QNetworkRequest r = comAcesso(rotaDasGravacoes + identificador(gravacao.id), acesso);
    r.setRawHeader("Content-Type", formulario.tipo().toUtf8());
    QNetworkReply* envio = rede_->put(r, corpo);
    auto espera = concluir(envio, endereco_);
    const RespostasDoPortal::Resposta resposta = co_await espera;
    co_return RespostasDoPortal::resultadoDoEnvio(resposta);
}

QCoro::Task<PresencaNoPortal> Portal::consultar(QUuid id, QString acesso) {
    // A GET of the same path used by enviar; resultadoDaConsulta maps its status to presence, with
    // 404 needing a specific error code to mean absent.
    QNetworkReply* envio = rede_->get(comAcesso(rotaDasGravacoes + identificador(id), acesso));
    auto espera = concluir(envio, endereco_);
    const RespostasDoPortal::Resposta resposta = co_await espera;
    co_return RespostasDoPortal::resultadoDaConsulta(resposta);
}

QCoro::Task<QList<ProjetoDoApp>> Portal::projetos(QString acesso) {
    QNetworkReply* envio = rede_->get(comAcesso(rotaDosProjetos, acesso));
    auto espera = concluir(envio, endereco_);
    const RespostasDoPortal::Resposta resposta = co_await espera;
    co_return RespostasDoPortal::resultadoDosProjetos(resposta);
}

QCoro::Task<std::optional<VersaoPublicada>> Portal::versaoPublicada() {
    // The version route is not under the authenticated routes and is requested without access,
    // with query parameters built from sistema_.
    QUrl url = enderecoDaRota(endereco_, VersaoPublicada::rota);
    QUrlQuery consulta;
    for (const auto& [nome, valor] : VersaoPublicada::parametros(sistema_))
        consulta.addQueryItem(nome, valor);
    url.setQuery(consulta);
    QNetworkRequest r = pedido(url);
    // AlwaysNetwork bypasses Qt's cache, so a newly published version is seen on the next call.
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* envio = rede_->get(r);
    auto espera = concluir(envio, endereco_);
    const RespostasDoPortal::Resposta resposta = co_await espera;
    // The Portal address is passed so the final URL after redirects can be checked against it.
    co_return RespostasDoPortal::resultadoDaVersao(resposta, endereco_, sistema_);
}

#pragma once

// Sobe o Portal substituto (ferramentas/portal-local, caminho em TAVELO_PORTAL_LOCAL) numa pasta
// temporária, em porta escolhida pelo sistema, e fala com o controle dele (/_controle/…) por HTTPS,
// confiando explicitamente na CA que ele criou. As chamadas de controle são síncronas (um laço de
// eventos local com prazo de 10 s): use-as no corpo do teste, não de dentro de uma corrotina que
// outra espera. Nenhuma ficha passa por aqui: o registro dos pedidos vem com a autorização oculta.
//
// Conexão derrubada: o Qt reenvia sozinho um pedido (GET e até POST) quando uma conexão reaproveitada
// cai antes de qualquer byte da resposta, então derrubar(endpoint, 1) pode nem chegar ao cliente.
// Para o cliente ver a queda, use derrubar(endpoint, 0) (sempre) e limparFalhas() depois.
//
//     PortalLocalDeTeste portal;
//     QVERIFY2(portal.iniciar({"--autorizacao", "automatica"}), qPrintable(portal.erro()));
//     portal.falhar("envio", 503, 2);                // as duas próximas respostas do envio são 503
//     auto pedido = portal.pedido("api/aplicativo/projetos");   // já com a CA na configuração TLS

#include <QByteArray>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>

#ifndef TAVELO_PORTAL_LOCAL
#error "TAVELO_PORTAL_LOCAL precisa apontar o executável portal-local (testes/CMakeLists.txt o define)"
#endif

class PortalLocalDeTeste {
public:
    // Uma gravação como o Portal local a recebeu.
    struct Gravacao {
        QString id;              // minúsculo
        QString usuario;         // sub do acesso usado no envio
        QString caminho;         // caminho do pedido, como chegou
        QString tipoDoConteudo;  // Content-Type do pedido
        QList<QPair<QString, QString>> campos;  // partes de texto, na ordem
        QString nomeDoArquivo;
        QString tipoDoArquivo;
        QByteArray arquivo;  // bytes da parte "file"
        QByteArray corpo;    // o corpo inteiro do pedido, byte a byte
        bool apagada = false;
    };

    struct Resposta {
        int status = -1;  // -1: sem resposta HTTP
        QByteArray corpo;
    };

    PortalLocalDeTeste() = default;
    PortalLocalDeTeste(const PortalLocalDeTeste&) = delete;
    PortalLocalDeTeste& operator=(const PortalLocalDeTeste&) = delete;
    ~PortalLocalDeTeste() { encerrar(); }

    // Sobe o servidor com as opções de linha de comando dadas (além de --porta 0 e --dados).
    // Devolve false com erro() quando ele não fica pronto em 15 s.
    bool iniciar(const QStringList& opcoes = {}) {
        encerrar();
        if (!pasta_) {
            const QString raiz = qEnvironmentVariable("TAVELO_TESTE_TEMP", QDir::tempPath());
            pasta_ = std::make_unique<QTemporaryDir>(raiz + QStringLiteral("/portal-local.XXXXXX"));
            if (!pasta_->isValid()) return falhou(QStringLiteral("não foi possível criar a pasta temporária"));
        }
        opcoes_ = opcoes;
        processo_ = std::make_unique<QProcess>();
        // O registro do servidor (uma linha por pedido, sem fichas) vai para registro.txt na pasta de dados.
        processo_->setStandardErrorFile(QDir(pasta_->path()).filePath(QStringLiteral("registro.txt")), QIODevice::Append);
        // A variável de ambiente TAVELO_PORTAL_LOCAL troca o executável (por exemplo, um compilado com sanitizadores).
        processo_->start(qEnvironmentVariable("TAVELO_PORTAL_LOCAL", QStringLiteral(TAVELO_PORTAL_LOCAL)),
                         QStringList{QStringLiteral("--porta"), QStringLiteral("0"), QStringLiteral("--dados"),
                                     pasta_->path()} +
                             opcoes);
        if (!processo_->waitForStarted(5000)) return falhou(QStringLiteral("portal-local não partiu"));
        static const QRegularExpression pronto(QStringLiteral("^portal-local pronto porta=(\\d+) ca=(.+)$"));
        QElapsedTimer relogio;
        relogio.start();
        QByteArray saida;
        while (relogio.elapsed() < 15000) {
            if (processo_->canReadLine() || processo_->waitForReadyRead(200)) {
                while (processo_->canReadLine()) {
                    const QString linha = QString::fromUtf8(processo_->readLine()).trimmed();
                    const auto m = pronto.match(linha);
                    if (m.hasMatch()) {
                        porta_ = static_cast<quint16>(m.captured(1).toUInt());
                        caminhoDaCa_ = m.captured(2);
                        return prepararTls();
                    }
                }
            }
            if (processo_->state() == QProcess::NotRunning)
                return falhou(QStringLiteral("portal-local saiu antes de ficar pronto (status %1)")
                                  .arg(processo_->exitCode()));
        }
        return falhou(QStringLiteral("portal-local não ficou pronto em 15 s"));
    }

    // Para e sobe de novo com a mesma pasta de dados (a CA, as sessões e as gravações ficam); a porta muda.
    bool reiniciar() {
        const QStringList opcoes = opcoes_;
        return iniciar(opcoes);
    }

    void encerrar() {
        if (!processo_) return;
        if (processo_->state() != QProcess::NotRunning) {
            processo_->terminate();
            if (!processo_->waitForFinished(5000)) {
                processo_->kill();
                processo_->waitForFinished(2000);
            }
        }
        processo_.reset();
        porta_ = 0;
    }

    bool rodando() const { return processo_ && processo_->state() == QProcess::Running; }
    QString erro() const { return erro_; }
    quint16 porta() const { return porta_; }
    QString caminhoDaCa() const { return caminhoDaCa_; }
    QString pastaDeDados() const { return pasta_ ? pasta_->path() : QString(); }

    // O que o servidor escreveu na saída de erro até agora (útil para mostrar quando um teste falha).
    QString registro() const {
        return pasta_ ? QString::fromUtf8(lerArquivo(QDir(pasta_->path()).filePath(QStringLiteral("registro.txt"))))
                      : QString();
    }

    // Endereço base https com "/" no fim (com o --caminho-base, quando dado).
    QUrl endereco() const {
        QString base;
        for (qsizetype i = 0; i + 1 < opcoes_.size(); ++i)
            if (opcoes_[i] == u"--caminho-base") base = opcoes_[i + 1];
        while (base.endsWith(u'/')) base.chop(1);
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2/").arg(porta_).arg(base));
    }

    // A configuração TLS padrão do sistema mais a CA do Portal local; a verificação fica ligada.
    QSslConfiguration configuracaoTls() const { return tls_; }
    QSslCertificate ca() const { return ca_; }

    // Um pedido para um caminho relativo ao endereço base (ou absoluto, começando com "/"), já com a CA.
    QNetworkRequest pedido(const QString& caminho) const {
        QNetworkRequest r(caminho.startsWith(u'/') ? endereco().resolved(QUrl(caminho))
                                                   : QUrl(endereco().toString() + caminho));
        r.setSslConfiguration(tls_);
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        return r;
    }

    // ---- Falhas mandadas (ver README: endpoints autorizar, token, troca, renovacao, sair, projetos,
    // envio, presenca, atualizacao). vezes = 0 vale para sempre.

    bool regra(const QJsonObject& r) { return controle("POST", "/_controle/falhas", r).status == 200; }

    bool falhar(const QString& endpoint, int status, int vezes = 1, const QJsonValue& mensagem = {}) {
        QJsonObject r{{"endpoint", endpoint}, {"status", status}, {"vezes", vezes}};
        if (!mensagem.isUndefined() && !mensagem.isNull()) r.insert(QStringLiteral("mensagem"), mensagem);
        return regra(r);
    }

    bool responder(const QString& endpoint, int status, const QByteArray& corpo, int vezes = 1,
                   const QByteArray& tipo = "application/json") {
        return regra(QJsonObject{{"endpoint", endpoint},
                                 {"status", status},
                                 {"vezes", vezes},
                                 {"corpo", QString::fromUtf8(corpo)},
                                 {"tipo", QString::fromUtf8(tipo)}});
    }

    bool atrasar(const QString& endpoint, int ms, int vezes = 1) {
        return regra(QJsonObject{{"endpoint", endpoint}, {"atrasoMs", ms}, {"vezes", vezes}});
    }

    bool derrubar(const QString& endpoint, int vezes = 1) {
        return regra(QJsonObject{{"endpoint", endpoint}, {"derrubar", true}, {"vezes", vezes}});
    }

    // Status dado com um corpo que nunca termina (o corpo dado e depois espaços, em pedaços).
    bool corpoSemFim(const QString& endpoint, int status, const QByteArray& inicio = {}, int vezes = 1) {
        return regra(QJsonObject{{"endpoint", endpoint},
                                 {"status", status},
                                 {"vezes", vezes},
                                 {"corpo", QString::fromUtf8(inicio)},
                                 {"corpoSemFim", true}});
    }

    // Bytes que não são HTTP no lugar da resposta, e a conexão fecha.
    bool lixo(const QString& endpoint, int vezes = 1) {
        return regra(QJsonObject{{"endpoint", endpoint}, {"lixo", true}, {"vezes", vezes}});
    }

    bool limparFalhas(const QString& endpoint = {}) {
        const QString q = endpoint.isEmpty() ? QString() : QStringLiteral("?endpoint=") + endpoint;
        return controle("DELETE", "/_controle/falhas" + q.toUtf8()).status == 200;
    }

    // Mudanças parciais: prazoDoAcesso, tavelo (objeto ou null), usuario, nome, projetos,
    // autorizacao (manual, automatica, negar), versaoPublicada.
    bool configurar(const QJsonObject& mudancas) {
        return controle("POST", "/_controle/configuracao", mudancas).status == 200;
    }

    // ---- O que chegou.

    QList<Gravacao> gravacoes() {
        QList<Gravacao> l;
        const Resposta r = controle("GET", "/_controle/gravacoes");
        for (const QJsonValue v : QJsonDocument::fromJson(r.corpo).array()) {
            const QJsonObject o = v.toObject();
            Gravacao g;
            g.id = o.value(u"id").toString();
            g.usuario = o.value(u"usuario").toString();
            g.caminho = o.value(u"caminho").toString();
            g.tipoDoConteudo = o.value(u"tipoDoConteudo").toString();
            for (const QJsonValue c : o.value(u"campos").toArray())
                g.campos.append({c.toArray().at(0).toString(), c.toArray().at(1).toString()});
            g.nomeDoArquivo = o.value(u"arquivo").toObject().value(u"nome").toString();
            g.tipoDoArquivo = o.value(u"arquivo").toObject().value(u"tipo").toString();
            g.apagada = o.value(u"apagada").toBool();
            g.arquivo = lerArquivo(o.value(u"caminhoDoArquivo").toString());
            g.corpo = lerArquivo(o.value(u"caminhoDoPedido").toString());
            l.append(g);
        }
        return l;
    }

    std::optional<Gravacao> gravacao(const QUuid& id) { return gravacao(id.toString(QUuid::WithoutBraces)); }
    std::optional<Gravacao> gravacao(const QString& id) {
        for (const Gravacao& g : gravacoes())
            if (g.id == id.toLower()) return g;
        return std::nullopt;
    }

    // Apaga como o botão da página: a presença passa a responder 410.
    bool apagar(const QUuid& id) { return apagar(id.toString(QUuid::WithoutBraces)); }
    bool apagar(const QString& id) {
        return controle("POST", "/_controle/gravacoes/" + id.toUtf8() + "/apagar").status == 200;
    }

    // Cada pedido recebido: metodo, caminho, endpoint, status (0 = conexão derrubada), cabecalhos
    // ([nome, valor], autorização oculta), tamanhoDoCorpo; no token também tipo e membros.
    QJsonArray pedidos() { return QJsonDocument::fromJson(controle("GET", "/_controle/pedidos").corpo).array(); }
    int contarPedidos(const QString& endpoint) {
        int n = 0;
        for (const QJsonValue p : pedidos()) n += p.toObject().value(u"endpoint").toString() == endpoint;
        return n;
    }
    bool limparPedidos() { return controle("DELETE", "/_controle/pedidos").status == 200; }

    // ---- O navegador.

    // Abre o endereço de autorização sem seguir redirecionamentos e devolve o Location (no modo
    // automatico ou negar, o retorno para http://127.0.0.1:<porta>/retorno com code/state ou error).
    QCoro::Task<QUrl> seguirAutorizacao(QUrl enderecoDeAutorizacao) {
        QNetworkRequest r(enderecoDeAutorizacao);
        r.setSslConfiguration(tls_);
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        r.setTransferTimeout(10000);
        std::unique_ptr<QNetworkReply> resposta(co_await rede_.get(r));
        const QUrl local = resposta->header(QNetworkRequest::LocationHeader).toUrl();
        co_return local.isEmpty() ? QUrl() : enderecoDeAutorizacao.resolved(local);
    }

    // Faz o papel do navegador: segue a autorização e leva o retorno à escuta local com um GET.
    // Devolve o status HTTP da escuta (-1 quando não houve retorno ou resposta).
    QCoro::Task<int> navegar(QUrl enderecoDeAutorizacao) {
        const QUrl retorno = co_await seguirAutorizacao(enderecoDeAutorizacao);
        if (retorno.isEmpty()) co_return -1;
        QNetworkRequest r(retorno);
        r.setTransferTimeout(10000);
        std::unique_ptr<QNetworkReply> resposta(co_await rede_.get(r));
        const QVariant s = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        co_return s.isValid() ? s.toInt() : -1;
    }

    // Um pedido de controle cru (método, caminho absoluto, corpo JSON opcional).
    Resposta controle(const QByteArray& metodo, const QByteArray& caminho, const QJsonObject& corpo = {}) {
        if (!rodando()) return {};
        QNetworkRequest r(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(porta_) + QString::fromUtf8(caminho)));
        r.setSslConfiguration(tls_);
        r.setTransferTimeout(10000);
        QByteArray dados;
        if (!corpo.isEmpty() || metodo == "POST") {
            dados = QJsonDocument(corpo).toJson(QJsonDocument::Compact);
            r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        }
        std::unique_ptr<QNetworkReply> resposta(rede_.sendCustomRequest(r, metodo, dados));
        QEventLoop laco;
        QObject::connect(resposta.get(), &QNetworkReply::finished, &laco, &QEventLoop::quit);
        QTimer::singleShot(12000, &laco, &QEventLoop::quit);
        if (!resposta->isFinished()) laco.exec();
        Resposta res;
        const QVariant s = resposta->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (s.isValid()) res.status = s.toInt();
        res.corpo = resposta->readAll();
        return res;
    }

private:
    bool falhou(const QString& mensagem) {
        erro_ = mensagem;
        encerrar();
        return false;
    }

    bool prepararTls() {
        const QList<QSslCertificate> cas = QSslCertificate::fromPath(caminhoDaCa_, QSsl::Pem);
        if (cas.isEmpty()) return falhou(QStringLiteral("CA ilegível em ") + caminhoDaCa_);
        ca_ = cas.first();
        tls_ = QSslConfiguration::defaultConfiguration();
        tls_.addCaCertificate(ca_);
        return true;
    }

    static QByteArray lerArquivo(const QString& caminho) {
        QFile f(caminho);
        return !caminho.isEmpty() && f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::unique_ptr<QTemporaryDir> pasta_;
    std::unique_ptr<QProcess> processo_;
    QStringList opcoes_;
    quint16 porta_ = 0;
    QString caminhoDaCa_;
    QSslCertificate ca_;
    QSslConfiguration tls_;
    QString erro_;
    QNetworkAccessManager rede_;
};

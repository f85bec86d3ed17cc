/*
 * Holds the server's state behind one mutex: configuration, scripted failure rules per endpoint,
 * one-time authorization codes, sessions, received recordings and a bounded request log. Login
 * runs emitirCodigo, which stores only a hash of the code with its PKCE challenge. Then trocar
 * consumes that code and opens a session through emitirSessao. renovar rotates the renewal token,
 * conferirAcesso checks a JWT against its session, and sair revokes it. Sessions persist in
 * sessoes.json and recordings in per-user folders with campos.json, both reloaded at construction,
 * while codes, rules and the log live only in memory.
 */
#include "Estado.h"

#include "Cripto.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>

#include <cmath>

namespace {

// Authorization codes expire ten minutes after they are issued.
constexpr int validadeDoCodigoSegundos = 600;
// Beyond this count, the oldest logged requests are dropped.
constexpr qsizetype maximoDePedidosRegistrados = 10000;

// Owner read and write only, used for secret files.
const QFileDevice::Permissions soDono = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Returns false instead of throwing. The target is replaced only when commit succeeds.
bool escrever(const QString& caminho, const QByteArray& dados, bool secreto = false) {
    QSaveFile f(caminho);
    if (!f.open(QIODevice::WriteOnly)) return false;
    if (secreto) f.setPermissions(soDono);
    f.write(dados);
    return f.commit();
}

QString agoraEmTexto() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

// Milliseconds since the epoch as fractional seconds, compared with the JWT exp claim.
double agoraEmSegundos() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// Instante com milissegundos em UTC: AAAA-MM-DDTHH:MM:SS.sssZ.
bool instanteValido(const QString& t) {
    // The regex fixes the exact shape, with three fraction digits and a trailing Z. The parse then
    // rejects impossible values that still match the shape, such as month 13.
    static const QRegularExpression forma(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z$"));
    return forma.match(t).hasMatch() && QDateTime::fromString(t, Qt::ISODateWithMs).isValid();
}

// Accepts the 8-4-4-4-12 hex form in any case and lowercases it, so IDs that differ only in case
// map to the same recording.
std::optional<QString> idCanonico(const QString& id) {
    static const QRegularExpression forma(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    if (!forma.match(id).hasMatch()) return std::nullopt;
    return id.toLower();
}

}  // namespace

// Endpoint names that failure rules may target. regraDoJson rejects any other name.
const QStringList& endpointsConhecidos() {
    static const QStringList e{QStringLiteral("autorizar"), QStringLiteral("token"),    QStringLiteral("troca"),
                               QStringLiteral("renovacao"), QStringLiteral("sair"),     QStringLiteral("projetos"),
                               QStringLiteral("envio"),     QStringLiteral("presenca"), QStringLiteral("atualizacao")};
    return e;
}

QString textoDoModo(ModoDeAutorizacao m) {
    switch (m) {
    case ModoDeAutorizacao::manual: return QStringLiteral("manual");
    case ModoDeAutorizacao::automatica: return QStringLiteral("automatica");
    case ModoDeAutorizacao::negar: return QStringLiteral("negar");
    }
    // Reached only for a value outside the enum.
    return {};
}

std::optional<ModoDeAutorizacao> modoDoTexto(const QString& t) {
    if (t == u"manual") return ModoDeAutorizacao::manual;
    if (t == u"automatica") return ModoDeAutorizacao::automatica;
    if (t == u"negar") return ModoDeAutorizacao::negar;
    return std::nullopt;
}

// Returns the endpoint with the parsed Regra, or a message for the first problem found. Unknown
// keys are rejected first, then each field is checked in a fixed order.
std::variant<std::pair<QString, Regra>, QString> regraDoJson(const QJsonObject& o) {
    static const QStringList chaves{"endpoint", "status", "vezes", "mensagem", "corpo",
                                    "tipo",     "atrasoMs", "derrubar", "redirecionar", "corpoSemFim", "lixo"};
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!chaves.contains(it.key())) return QStringLiteral("Chave desconhecida na regra: %1.").arg(it.key());
    const QString endpoint = o.value(u"endpoint").toString();
    if (!endpointsConhecidos().contains(endpoint))
        return QStringLiteral("Endpoint desconhecido: \"%1\" (use um de: %2).")
            .arg(endpoint, endpointsConhecidos().join(QStringLiteral(", ")));
    Regra r;
    if (o.contains(u"status")) {
        const QJsonValue s = o.value(u"status");
        // Status must be a whole number. For 404.5, toInt(-1) gives -1, which differs from 404.5,
        // so fractions fail. 0 means the rule sets no status.
        if (!s.isDouble() || s.toInt(-1) != s.toDouble() || (s.toInt() != 0 && (s.toInt() < 100 || s.toInt() > 599)))
            return QStringLiteral("O status precisa ser 0 ou um inteiro de 100 a 599.");
        r.status = s.toInt();
    }
    if (o.contains(u"vezes")) {
        const QJsonValue v = o.value(u"vezes");
        // "sempre" and 0 both mean the rule never runs out. A positive count is decremented by
        // tomarRegra.
        if (v.toString() == u"sempre") {
            r.vezes = 0;
        } else if (v.isDouble() && v.toInt(-1) == v.toDouble() && v.toInt() >= 0) {
            r.vezes = v.toInt();
        } else {
            return QStringLiteral("\"vezes\" precisa ser um inteiro (0 = sempre) ou \"sempre\".");
        }
    }
    if (o.contains(u"mensagem")) {
        const QJsonValue m = o.value(u"mensagem");
        if (!m.isString() && !m.isArray()) return QStringLiteral("\"mensagem\" precisa ser um texto ou uma lista.");
        // A message becomes the body {"message": ...}. A corpo key is checked afterwards, so it
        // overrides this body.
        r.corpo = QJsonDocument(QJsonObject{{"message", m}}).toJson(QJsonDocument::Compact);
    }
    if (o.contains(u"corpo")) {
        if (!o.value(u"corpo").isString()) return QStringLiteral("\"corpo\" precisa ser um texto.");
        r.corpo = o.value(u"corpo").toString().toUtf8();
    }
    if (o.contains(u"tipo")) r.tipo = o.value(u"tipo").toString().toUtf8();
    if (o.contains(u"atrasoMs")) {
        const QJsonValue a = o.value(u"atrasoMs");
        // Accepts 0 to 600000 ms (ten minutes). A fractional value makes toInt(-1) return -1, so
        // it fails too.
        if (!a.isDouble() || a.toInt(-1) < 0 || a.toInt() > 600000)
            return QStringLiteral("\"atrasoMs\" precisa ser um inteiro de 0 a 600000.");
        r.atrasoMs = a.toInt();
    }
    if (o.contains(u"derrubar")) {
        if (!o.value(u"derrubar").isBool()) return QStringLiteral("\"derrubar\" precisa ser verdadeiro ou falso.");
        r.derrubar = o.value(u"derrubar").toBool();
    }
    if (o.contains(u"redirecionar")) r.redirecionar = o.value(u"redirecionar").toString().toUtf8();
    // Both boolean flags go through one check, using pointers into r.
    for (const auto& [chave, campo] : {std::pair{u"corpoSemFim", &r.corpoSemFim}, std::pair{u"lixo", &r.lixo}}) {
        if (!o.contains(chave)) continue;
        if (!o.value(chave).isBool()) return QStringLiteral("\"%1\" precisa ser verdadeiro ou falso.").arg(chave);
        *campo = o.value(chave).toBool();
    }
    // A body without end needs a status to send. Every rule must also do at least one visible
    // thing.
    if (r.corpoSemFim && r.status == 0) return QStringLiteral("\"corpoSemFim\" precisa de um status.");
    if (r.status == 0 && r.atrasoMs == 0 && !r.derrubar && !r.lixo)
        return QStringLiteral("A regra não faz nada: dê um status, um atraso, derrubar ou lixo.");
    return std::pair{endpoint, r};
}

// Applies the changes to a copy and assigns it back only if every key is valid, so a rejected
// request leaves the configuration untouched. caminhoBase is not accepted here and counts as an
// unknown key.
std::optional<QString> atualizarConfiguracao(Configuracao& c, const QJsonObject& o) {
    Configuracao n = c;
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QString k = it.key();
        const QJsonValue v = it.value();
        if (k == u"prazoDoAcesso") {
            if (!v.isDouble() || v.toInt(-1) < 0 || v.toInt() != v.toDouble())
                return QStringLiteral("\"prazoDoAcesso\" precisa ser um inteiro de segundos, 0 ou mais.");
            n.prazoDoAcesso = v.toInt();
        } else if (k == u"tavelo") {
            // null clears the optional object, and any other non-object value is rejected.
            if (v.isNull()) n.tavelo.reset();
            else if (v.isObject()) n.tavelo = v.toObject();
            else return QStringLiteral("\"tavelo\" precisa ser um objeto ou null.");
        } else if (k == u"usuario") {
            if (!v.isString() || v.toString().isEmpty()) return QStringLiteral("\"usuario\" precisa ser um texto.");
            n.usuario = v.toString();
        } else if (k == u"nome") {
            if (!v.isString()) return QStringLiteral("\"nome\" precisa ser um texto.");
            n.nome = v.toString();
        } else if (k == u"projetos") {
            if (!v.isArray()) return QStringLiteral("\"projetos\" precisa ser uma lista.");
            for (const QJsonValue p : v.toArray())
                if (!p.isObject() || !p.toObject().value(u"chave").isString() || !p.toObject().value(u"nome").isString())
                    return QStringLiteral("Cada projeto precisa ter \"chave\" e \"nome\" em texto.");
            n.projetos = v.toArray();
        } else if (k == u"autorizacao") {
            const auto m = modoDoTexto(v.toString());
            if (!m) return QStringLiteral("\"autorizacao\" precisa ser manual, automatica ou negar.");
            n.autorizacao = *m;
        } else if (k == u"versaoPublicada") {
            if (!v.isObject()) return QStringLiteral("\"versaoPublicada\" precisa ser um objeto.");
            n.versaoPublicada = v.toObject();
        } else if (k == u"versaoPorSistema") {
            if (!v.isObject()) return QStringLiteral("\"versaoPorSistema\" precisa ser um objeto.");
            for (const QJsonValue corpo : v.toObject())
                if (!corpo.isObject())
                    return QStringLiteral("Cada sistema de \"versaoPorSistema\" precisa de um objeto.");
            n.versaoPorSistema = v.toObject();
        } else {
            return QStringLiteral("Chave desconhecida na configuração: %1.").arg(k);
        }
    }
    c = n;
    return std::nullopt;
}

// The optional object becomes JSON null when it is unset.
QJsonObject configuracaoEmJson(const Configuracao& c) {
    return QJsonObject{{"caminhoBase", c.caminhoBase},
                       {"prazoDoAcesso", c.prazoDoAcesso},
                       {"tavelo", c.tavelo ? QJsonValue(*c.tavelo) : QJsonValue()},
                       {"usuario", c.usuario},
                       {"nome", c.nome},
                       {"projetos", c.projetos},
                       {"autorizacao", textoDoModo(c.autorizacao)},
                       {"versaoPublicada", c.versaoPublicada},
                       {"versaoPorSistema", c.versaoPorSistema}};
}

// Creates the data folder with owner-only access, loads or creates the JWT secret, then restores
// sessions and recordings from disk.
Estado::Estado(QString pasta, Configuracao configuracao) : pasta_(std::move(pasta)), cfg_(std::move(configuracao)) {
    QDir().mkpath(pasta_);
    QFile(pasta_).setPermissions(soDono | QFileDevice::ExeOwner);
    // Segredo dos JWT: aleatório, criado na primeira partida, só para o dono.
    const QString caminho = QDir(pasta_).filePath(QStringLiteral("segredo-jwt"));
    QFile f(caminho);
    if (f.open(QIODevice::ReadOnly)) segredo_ = QByteArray::fromBase64(f.readAll().trimmed());
    // A missing, unreadable or short secret (under 32 bytes after base64 decoding) is replaced,
    // which invalidates every JWT signed before.
    if (segredo_.size() < 32) {
        segredo_ = cripto::aleatorio(32);
        if (!escrever(caminho, segredo_.toBase64(), true))
            throw std::runtime_error("não foi possível escrever " + caminho.toStdString());
    }
    carregar();
}

Configuracao Estado::configuracao() const {
    std::lock_guard g(trava_);
    return cfg_;
}

std::optional<QString> Estado::configurar(const QJsonObject& mudancas) {
    std::lock_guard g(trava_);
    return atualizarConfiguracao(cfg_, mudancas);
}

// Rules for one endpoint queue in order, and tomarRegra uses only the front one.
void Estado::acrescentarRegra(const QString& endpoint, Regra r) {
    std::lock_guard g(trava_);
    regras_[endpoint].push_back(std::move(r));
}

// An empty endpoint name clears every queue.
void Estado::limparRegras(const QString& endpoint) {
    std::lock_guard g(trava_);
    if (endpoint.isEmpty()) regras_.clear();
    else regras_.erase(endpoint);
}

// Takes the front rule of the first listed endpoint that has one, so callers can list a specific
// endpoint ahead of a broader one. A rule with vezes 2 fires twice and is removed on the second
// take, while vezes 0 never runs out. The copy is taken before the decrement.
std::optional<Regra> Estado::tomarRegra(const QStringList& endpoints) {
    std::lock_guard g(trava_);
    for (const QString& e : endpoints) {
        auto it = regras_.find(e);
        if (it == regras_.end() || it->second.empty()) continue;
        Regra& r = it->second.front();
        Regra copia = r;
        if (r.vezes > 0 && --r.vezes == 0) it->second.pop_front();
        return copia;
    }
    return std::nullopt;
}

// Endpoints whose queue has emptied are left out. corpo is null when the rule sets no body.
QJsonObject Estado::regrasEmJson() const {
    std::lock_guard g(trava_);
    QJsonObject o;
    for (const auto& [e, fila] : regras_) {
        QJsonArray a;
        for (const Regra& r : fila)
            a.append(QJsonObject{{"status", r.status},
                                 {"vezes", r.vezes},
                                 {"atrasoMs", r.atrasoMs},
                                 {"derrubar", r.derrubar},
                                 {"corpoSemFim", r.corpoSemFim},
                                 {"lixo", r.lixo},
                                 {"corpo", r.corpo ? QJsonValue(QString::fromUtf8(*r.corpo)) : QJsonValue()}});
        if (!a.isEmpty()) o.insert(e, a);
    }
    return o;
}

// The random code is made before the lock is taken. Expired codes are purged on every issue, and
// only the hash of the code is kept as the key.
QByteArray Estado::emitirCodigo(const QByteArray& desafio, const QString& retorno, const QString& usuario,
                                const QString& nome, const QString& dispositivo) {
    const QByteArray codigo = cripto::ficha();
    std::lock_guard g(trava_);
    const QDateTime agora = QDateTime::currentDateTimeUtc();
    for (auto it = codigos_.begin(); it != codigos_.end();) it = it->second.vence <= agora ? codigos_.erase(it) : ++it;
    codigos_[cripto::resumo(codigo)] =
        Codigo{desafio, retorno, usuario, nome, dispositivo, agora.addSecs(validadeDoCodigoSegundos)};
    return codigo;
}

std::variant<QJsonObject, Erro> Estado::trocar(const QByteArray& codigo, const QByteArray& verificador,
                                               const QString& retorno) {
    std::lock_guard g(trava_);
    auto it = codigos_.find(cripto::resumo(codigo));
    // An expired code is removed when it is found. Unknown, expired and already used codes all
    // give the same 400.
    if (it == codigos_.end() || it->second.vence <= QDateTime::currentDateTimeUtc()) {
        if (it != codigos_.end()) codigos_.erase(it);
        return Erro{400, QStringLiteral("O código de autorização não vale: é desconhecido, venceu ou já foi usado.")};
    }
    // Um código serve a uma troca só, dê ela certo ou não.
    const Codigo c = it->second;
    // The entry is copied first because it is erased here, before the comparisons below read it.
    codigos_.erase(it);
    if (retorno != c.retorno)
        return Erro{400, QStringLiteral("O endereço de retorno não confere com o da autorização.")};
    if (!cripto::verificadorValido(verificador))
        return Erro{400, QStringLiteral("O verificador PKCE está malformado.")};
    // Compares base64url(SHA-256(verifier)) with the stored challenge in constant time.
    if (!cripto::iguais(cripto::desafio(verificador), c.desafio))
        return Erro{400, QStringLiteral("O verificador PKCE não confere com o desafio.")};
    // Session IDs are 16 random bytes in base64url, which gives 22 characters.
    const QString id = QString::fromLatin1(cripto::base64url(cripto::aleatorio(16)));
    Sessao& s = sessoes_[id];
    // A new session starts unrevoked with no renewal hash; emitirSessao fills in the hash.
    s = Sessao{c.usuario, c.nome, c.dispositivo, {}, false, agoraEmTexto()};
    return emitirSessao(id, s);
}

std::variant<QJsonObject, Erro> Estado::renovar(const QByteArray& renovacao) {
    std::lock_guard g(trava_);
    const QByteArray r = cripto::resumo(renovacao);
    // Linear scan over every session. Revoked sessions are skipped, and the hash is compared in
    // constant time.
    for (auto& [id, s] : sessoes_)
        if (!s.revogada && cripto::iguais(s.resumoDaRenovacao, r)) return emitirSessao(id, s);
    return Erro{401, QStringLiteral("A renovação não vale mais.")};
}

// Expects the lock to be held. Rotates the renewal token, rewrites sessoes.json, and returns a
// signed access token with the new renewal token. Only the hash of the renewal token is stored.
QJsonObject Estado::emitirSessao(const QString& id, Sessao& s) {
    const QByteArray renovacao = cripto::ficha();
    s.resumoDaRenovacao = cripto::resumo(renovacao);  // a renovação anterior deixa de valer
    gravarSessoes();
    // exp com milissegundos: o acesso vale exatamente o prazo anunciado (0 = já vencido).
    const qint64 agora = QDateTime::currentMSecsSinceEpoch();
    const QJsonObject carga{{"sub", s.usuario},
                            {"nome", s.nome},
                            {"sid", id},
                            {"iat", static_cast<double>(agora / 1000)},
                            {"exp", static_cast<double>(agora + qint64{cfg_.prazoDoAcesso} * 1000) / 1000.0},
                            {"jti", QString::fromLatin1(cripto::base64url(cripto::aleatorio(12)))}};
    QJsonObject resposta{{"acesso", QString::fromLatin1(cripto::assinarJwt(carga, segredo_))},
                         {"prazo", cfg_.prazoDoAcesso},
                         {"renovacao", QString::fromLatin1(renovacao)},
                         {"nome", s.nome}};
    if (cfg_.tavelo) resposta.insert(QStringLiteral("tavelo"), *cfg_.tavelo);
    return resposta;
}

// Signature and expiry are checked before locking. The session must still exist and be unrevoked,
// so sair cuts off access tokens before their exp.
std::optional<Acesso> Estado::conferirAcesso(const QByteArray& jwt) {
    const auto carga = cripto::lerJwt(jwt, segredo_);
    if (!carga) return std::nullopt;
    const QJsonValue exp = carga->value(u"exp");
    if (!exp.isDouble() || exp.toDouble() <= agoraEmSegundos()) return std::nullopt;
    const QString sub = carga->value(u"sub").toString();
    const QString sid = carga->value(u"sid").toString();
    std::lock_guard g(trava_);
    auto it = sessoes_.find(sid);
    if (it == sessoes_.end() || it->second.revogada || sub.isEmpty()) return std::nullopt;
    return Acesso{sub, sid};
}

// Revoking also clears the renewal hash, so renovar can no longer match it. Unknown IDs are
// ignored.
void Estado::sair(const QString& sessao) {
    std::lock_guard g(trava_);
    auto it = sessoes_.find(sessao);
    if (it == sessoes_.end()) return;
    it->second.revogada = true;
    it->second.resumoDaRenovacao.clear();
    gravarSessoes();
}

// Expects the lock to be held. Rewrites the whole session map to sessoes.json with owner-only
// access, revoked sessions included. A write failure is ignored.
void Estado::gravarSessoes() const {
    QJsonObject o;
    for (const auto& [id, s] : sessoes_)
        o.insert(id, QJsonObject{{"usuario", s.usuario},
                                 {"nome", s.nome},
                                 {"dispositivo", s.dispositivo},
                                 {"resumoDaRenovacao", QString::fromLatin1(s.resumoDaRenovacao)},
                                 {"revogada", s.revogada},
                                 {"criada", s.criada}});
    escrever(QDir(pasta_).filePath(QStringLiteral("sessoes.json")),
             QJsonDocument(QJsonObject{{"sessoes", o}}).toJson(QJsonDocument::Indented), true);
}

// A name of 1 to 64 allowed characters that does not start with a dot is used as the folder name.
// Any other name becomes "u-" plus the first 32 hex characters of its SHA-256, so the folder name
// never holds a slash or starts with a dot.
QString Estado::pastaDoUsuario(const QString& usuario) const {
    static const QRegularExpression seguro(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,63}$"));
    const QString nome = seguro.match(usuario).hasMatch()
                             ? usuario
                             : QStringLiteral("u-") + QString::fromLatin1(cripto::resumo(usuario.toUtf8()).left(32));
    return QDir(pasta_).filePath(QStringLiteral("gravacoes/") + nome);
}

// A missing or unparsable sessoes.json simply yields no sessions. Recordings come from any
// campos.json under gravacoes, keyed by their canonical id, with that file's folder as their
// location. Files whose id is not a UUID are skipped.
void Estado::carregar() {
    QFile f(QDir(pasta_).filePath(QStringLiteral("sessoes.json")));
    if (f.open(QIODevice::ReadOnly)) {
        const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object().value(u"sessoes").toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QJsonObject s = it.value().toObject();
            sessoes_[it.key()] = Sessao{s.value(u"usuario").toString(),
                                        s.value(u"nome").toString(),
                                        s.value(u"dispositivo").toString(),
                                        s.value(u"resumoDaRenovacao").toString().toLatin1(),
                                        s.value(u"revogada").toBool(),
                                        s.value(u"criada").toString()};
        }
    }
    QDirIterator it(QDir(pasta_).filePath(QStringLiteral("gravacoes")), {QStringLiteral("campos.json")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString caminho = it.next();
        QFile c(caminho);
        if (!c.open(QIODevice::ReadOnly)) continue;
        const QJsonObject campos = QJsonDocument::fromJson(c.readAll()).object();
        const auto id = idCanonico(campos.value(u"id").toString());
        if (!id) continue;
        gravacoes_[*id] = GravacaoRecebida{*id, campos.value(u"usuario").toString(), QFileInfo(caminho).absolutePath(),
                                           campos};
    }
}

std::variant<int, Erro> Estado::guardar(const Acesso& acesso, const QString& idDoCaminho, const QString& caminho,
                                        const QByteArray& tipoDoConteudo, const QByteArray& corpo,
                                        const QList<ParteDoFormulario>& partes) {
    // Validates before locking: a UUID id, no repeated part names, a single file part named
    // "file", the required fields origem, inicio and fim, and instants in the fixed UTC shape.
    const auto id = idCanonico(idDoCaminho);
    if (!id) return Erro{400, QStringLiteral("O identificador da gravação não é um UUID.")};
    QJsonArray campos;
    QStringList nomes;
    const ParteDoFormulario* arquivo = nullptr;
    for (const ParteDoFormulario& p : partes) {
        if (nomes.contains(p.nome)) return Erro{400, QStringLiteral("A parte %1 veio repetida.").arg(p.nome)};
        nomes.append(p.nome);
        if (p.temArquivo) {
            if (p.nome != u"file") return Erro{400, QStringLiteral("Arquivo inesperado na parte %1.").arg(p.nome)};
            arquivo = &p;
        } else {
            // Text fields are kept as [name, value] pairs in the order they arrived.
            campos.append(QJsonArray{p.nome, QString::fromUtf8(p.conteudo)});
        }
    }
    for (const char* obrigatorio : {"origem", "inicio", "fim"}) {
        const QString n = QString::fromLatin1(obrigatorio);
        if (!nomes.contains(n)) return Erro{400, QStringLiteral("Falta o campo %1.").arg(n)};
    }
    if (!arquivo) return Erro{400, QStringLiteral("Falta o arquivo da gravação (parte file).")};
    QString inicio;
    for (const QJsonValue c : campos) {
        const QString nome = c.toArray().at(0).toString();
        const QString valor = c.toArray().at(1).toString();
        if ((nome == u"inicio" || nome == u"fim") && !instanteValido(valor))
            return Erro{400, QStringLiteral("O campo %1 não é um instante AAAA-MM-DDTHH:MM:SS.sssZ.").arg(nome)};
        if (nome == u"inicio") inicio = valor;
    }

    std::lock_guard g(trava_);
    int status = 201;
    // Sending the same id again is accepted with 200 when the same user sends the same inicio. A
    // different user or a different start gives 409, and a deleted recording gives 410.
    if (auto it = gravacoes_.find(*id); it != gravacoes_.end()) {
        const GravacaoRecebida& antiga = it->second;
        QString inicioAntigo;
        for (const QJsonValue c : antiga.campos.value(u"campos").toArray())
            if (c.toArray().at(0).toString() == u"inicio") inicioAntigo = c.toArray().at(1).toString();
        if (antiga.usuario != acesso.usuario) return Erro{409, QStringLiteral("Este identificador já é de outra gravação.")};
        if (antiga.campos.value(u"apagada").toBool()) return Erro{410, QStringLiteral("A gravação foi apagada no Portal.")};
        if (inicioAntigo != inicio) return Erro{409, QStringLiteral("Este identificador já é de outra gravação.")};
        status = 200;  // a mesma gravação enviada de novo
    }
    // The folder is built from the hashed or checked user name plus the canonical id.
    const QString pasta = pastaDoUsuario(acesso.usuario) + u'/' + *id;
    if (!QDir().mkpath(pasta)) return Erro{500, QStringLiteral("Não foi possível criar a pasta da gravação.")};
    const QJsonObject registro{
        {"id", *id},
        {"usuario", acesso.usuario},
        {"caminho", caminho},
        {"tipoDoConteudo", QString::fromUtf8(tipoDoConteudo)},
        {"campos", campos},
        {"arquivo", QJsonObject{{"nome", arquivo->nomeDoArquivo},
                                {"tipo", QString::fromUtf8(arquivo->tipo)},
                                {"tamanho", static_cast<double>(arquivo->conteudo.size())},
                                {"sha256", QString::fromLatin1(cripto::sha256(arquivo->conteudo).toHex())}}},
        {"recebidaEm", agoraEmTexto()},
        {"apagada", false}};
    // Writes the audio, then the raw request body, then campos.json, which carregar reads at the
    // next start.
    if (!escrever(pasta + QStringLiteral("/gravacao.m4a"), arquivo->conteudo) ||
        !escrever(pasta + QStringLiteral("/pedido.bin"), corpo) ||
        !escrever(pasta + QStringLiteral("/campos.json"), QJsonDocument(registro).toJson(QJsonDocument::Indented)))
        return Erro{500, QStringLiteral("Não foi possível guardar a gravação.")};
    // The in-memory entry is replaced only after all three writes succeed.
    gravacoes_[*id] = GravacaoRecebida{*id, acesso.usuario, pasta, registro};
    return status;
}

// A bad id, an unknown id and another user's recording all give the same 404. This user's deleted
// recording gives 410.
int Estado::presenca(const QString& usuario, const QString& idDoCaminho) const {
    const auto id = idCanonico(idDoCaminho);
    std::lock_guard g(trava_);
    const auto it = id ? gravacoes_.find(*id) : gravacoes_.end();
    if (it == gravacoes_.end() || it->second.usuario != usuario) return 404;
    return it->second.campos.value(u"apagada").toBool() ? 410 : 200;
}

// Marks the recording deleted, removes the audio and the request body, and rewrites campos.json. A
// second call returns true without touching the disk. Returns false only for a bad or unknown id.
bool Estado::apagar(const QString& idDoCaminho) {
    const auto id = idCanonico(idDoCaminho);
    if (!id) return false;
    std::lock_guard g(trava_);
    auto it = gravacoes_.find(*id);
    if (it == gravacoes_.end()) return false;
    GravacaoRecebida& gr = it->second;
    if (gr.campos.value(u"apagada").toBool()) return true;
    gr.campos.insert(QStringLiteral("apagada"), true);
    gr.campos.insert(QStringLiteral("apagadaEm"), agoraEmTexto());
    QFile::remove(gr.pasta + QStringLiteral("/gravacao.m4a"));
    QFile::remove(gr.pasta + QStringLiteral("/pedido.bin"));
    escrever(gr.pasta + QStringLiteral("/campos.json"), QJsonDocument(gr.campos).toJson(QJsonDocument::Indented));
    return true;
}

QList<GravacaoRecebida> Estado::gravacoes() const {
    std::lock_guard g(trava_);
    QList<GravacaoRecebida> l;
    for (const auto& [id, gr] : gravacoes_) l.append(gr);
    // Newest first by recebidaEm. The fixed ISO form with milliseconds sorts in time order as
    // plain text.
    std::sort(l.begin(), l.end(), [](const GravacaoRecebida& a, const GravacaoRecebida& b) {
        return a.campos.value(u"recebidaEm").toString() > b.campos.value(u"recebidaEm").toString();
    });
    return l;
}

std::optional<GravacaoRecebida> Estado::gravacao(const QString& idDoCaminho) const {
    const auto id = idCanonico(idDoCaminho);
    if (!id) return std::nullopt;
    std::lock_guard g(trava_);
    const auto it = gravacoes_.find(*id);
    if (it == gravacoes_.end()) return std::nullopt;
    return it->second;
}

// Calls gravacoes(), which takes the lock itself, so this method must not hold it. The file paths
// are empty for deleted recordings.
QJsonArray Estado::gravacoesEmJson() const {
    QJsonArray a;
    for (const GravacaoRecebida& gr : gravacoes()) {
        QJsonObject o = gr.campos;
        const bool apagada = o.value(u"apagada").toBool();
        o.insert(QStringLiteral("pasta"), gr.pasta);
        o.insert(QStringLiteral("caminhoDoArquivo"), apagada ? QString() : gr.pasta + QStringLiteral("/gravacao.m4a"));
        o.insert(QStringLiteral("caminhoDoPedido"), apagada ? QString() : gr.pasta + QStringLiteral("/pedido.bin"));
        a.append(o);
    }
    return a;
}

// The timestamp is added before locking. Past maximoDePedidosRegistrados, the oldest entries are
// dropped one at a time.
void Estado::registrar(QJsonObject pedido) {
    pedido.insert(QStringLiteral("instante"), agoraEmTexto());
    std::lock_guard g(trava_);
    pedidos_.append(pedido);
    while (pedidos_.size() > maximoDePedidosRegistrados) pedidos_.removeFirst();
}

// Returns a copy of the log taken under the lock.
QJsonArray Estado::pedidos() const {
    std::lock_guard g(trava_);
    return pedidos_;
}

void Estado::limparPedidos() {
    std::lock_guard g(trava_);
    pedidos_ = QJsonArray();
}

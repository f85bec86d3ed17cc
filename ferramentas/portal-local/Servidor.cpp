#include "Servidor.h"

#include "Paginas.h"

#include <httplib.h>

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// O Content-Type multipart é guardado aqui antes do roteamento, para o corpo chegar cru
// (a cpp-httplib desmontaria o formulário sozinha e perderia os bytes do pedido).
const char* const tipoOriginal = "X-Portal-Local-Tipo-Original";

// The conversions treat std::string as UTF-8, and bytes copies the raw bytes without decoding
// them.
std::string utf8(const QString& s) { return s.toStdString(); }
QString texto(const std::string& s) { return QString::fromStdString(s); }
QByteArray bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// QJsonDocument needs an array or an object. Any other value, such as a string, falls through
// toObject() and is sent as an empty object.
void json(httplib::Response& res, int status, const QJsonValue& v) {
    res.status = status;
    const QByteArray b = v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                     : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
    res.set_content(b.constData(), static_cast<size_t>(b.size()), "application/json; charset=utf-8");
}

// Error replies share one shape, a JSON object with a single "message" member.
void mensagem(httplib::Response& res, int status, const QString& m) { json(res, status, QJsonObject{{"message", m}}); }

void html(httplib::Response& res, int status, const QString& h) {
    res.status = status;
    // Sem form-action: o formulário da autorização termina num redirecionamento para a escuta do app.
    res.set_header("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; media-src 'self'");
    res.set_content(utf8(h), "text/html; charset=utf-8");
}

// Percent-encodes every byte except the unreserved set, so '&', '=', '?' and spaces in a code or
// state cannot break the redirect query.
QString codificar(const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }

// Only an exact IPv4 or IPv6 loopback address counts. An IPv4-mapped form would not match.
bool doLoopback(const httplib::Request& req) { return req.remote_addr == "127.0.0.1" || req.remote_addr == "::1"; }

// Tira o Content-Type multipart do caminho da cpp-httplib (ver tipoOriginal). O pedido é um objeto
// local não constante do servidor, que só o entrega como const a este gancho; mudá-lo aqui é seguro.
httplib::Server::HandlerResponse antesDoRoteamento(const httplib::Request& pedido, httplib::Response&) {
    auto& req = const_cast<httplib::Request&>(pedido);
    // Um pedido sem Content-Length nem Transfer-Encoding não tem corpo (RFC 9112, 6.3); sem isto a
    // cpp-httplib tentaria ler um corpo até o fim da conexão e responderia 400.
    if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding"))
        req.headers.emplace("Content-Length", "0");
    // A header with this name sent by the client is removed, so only the value set just below can
    // ever be taken as the original type.
    req.headers.erase(tipoOriginal);
    if (req.is_multipart_form_data()) {
        const std::string tipo = req.get_header_value("Content-Type");
        req.headers.erase("Content-Type");
        // Once the type is octet-stream, cpp-httplib leaves req.body as the exact bytes, which
        // lerFormulario then parses and Estado stores.
        req.headers.emplace("Content-Type", "application/octet-stream");
        req.headers.emplace(tipoOriginal, tipo);
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

// Handlers must use this instead of Content-Type, which may now read application/octet-stream.
std::string tipoDoPedido(const httplib::Request& req) {
    return req.has_header(tipoOriginal) ? req.get_header_value(tipoOriginal) : req.get_header_value("Content-Type");
}

QList<std::pair<QString, QString>> parametrosDaAutorizacao(const httplib::Request& req) {
    QList<std::pair<QString, QString>> l;
    // Parameters appear in this fixed order, and only the ones present in the request are
    // included.
    for (const char* n : {"aplicativo", "dispositivo", "redirect_uri", "code_challenge", "code_challenge_method", "state"})
        if (req.has_param(n)) l.append({QString::fromLatin1(n), texto(req.get_param_value(n))});
    return l;
}

}  // namespace

Servidor::Servidor(Estado& estado, const Certificados& certificados)
    : estado_(estado), base_(estado.configuracao().caminhoBase) {
    svr_ = std::make_unique<httplib::SSLServer>(certificados.servidor.toLocal8Bit().constData(),
                                                certificados.chaveServidor.toLocal8Bit().constData());
    // Delayed or endless-body rules each hold one of the 32 pool threads for as long as they run.
    svr_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // The limit is 2 << 30 bytes, which is 2 GiB per request body.
    svr_->set_payload_max_length(size_t{2} << 30);
    svr_->set_keep_alive_max_count(100);
    // Uma conexão ociosa fecha em 1 s: parar espera as conexões abertas, e os testes sobem e param muitos.
    svr_->set_keep_alive_timeout(1);
    svr_->set_read_timeout(30, 0);
    svr_->set_pre_routing_handler(antesDoRoteamento);
    // Any exception thrown by a handler becomes a JSON 500 response instead of the library's
    // default reply.
    svr_->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        mensagem(res, 500, QStringLiteral("Erro interno do Portal local."));
    });
    rotas();
}

Servidor::~Servidor() = default;

// Returns the bound port, or -1 if the certificates did not load or binding failed. With porta 0
// the system picks a free port, and that port is returned.
int Servidor::vincular(int porta) {
    if (!svr_->is_valid()) return -1;
    // Sem SO_REUSEPORT (o padrão do httplib): um segundo Portal na mesma porta falha em vez
    // de dividir as conexões com o primeiro.
    svr_->set_socket_options([](socket_t sock) {
        int sim = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof(sim));
    });
    if (porta == 0) return svr_->bind_to_any_port("127.0.0.1");
    return svr_->bind_to_port("127.0.0.1", porta) ? porta : -1;
}

// Blocks the calling thread until parar stops the server.
bool Servidor::escutar() { return svr_->listen_after_bind(); }

void Servidor::parar() {
    {
        std::lock_guard g(travaDoSono_);
        parando_ = true;
    }
    acordar_.notify_all();
    svr_->stop();
}

// Sleeps for ms milliseconds but returns early once parando_ is set, so injected delays never hold
// up shutdown.
void Servidor::esperar(int ms) {
    std::unique_lock g(travaDoSono_);
    acordar_.wait_for(g, std::chrono::milliseconds(ms), [this] { return parando_.load(); });
}

// Returns true when the rule has produced the whole response, in which case the real handler must
// not run. It returns false when there is no rule or the rule only delays. For example, {status 0,
// atrasoMs 500} waits half a second and then lets the normal handler answer.
bool Servidor::aplicarRegra(const QStringList& endpoints, const httplib::Request& req, httplib::Response& res,
                            bool& derrubada) {
    const auto r = estado_.tomarRegra(endpoints);
    if (!r) return false;
    if (r->atrasoMs > 0) esperar(r->atrasoMs);
    if (r->derrubar || r->lixo) {
        // Fecha o soquete antes de qualquer byte da resposta (ou depois de bytes que não são HTTP);
        // a cpp-httplib desiste da escrita. O SSL da conexão é só desta thread.
        if (req.ssl) {
            if (r->lixo) {
                // sizeof minus one leaves out the string's terminating NUL byte.
                static const char lixo[] = "isto nao e HTTP\r\n\r\n\x01\x02";
                SSL_write(const_cast<SSL*>(req.ssl), lixo, sizeof lixo - 1);
            }
            const int fd = SSL_get_fd(req.ssl);
            if (fd >= 0) {
                // A linger time of zero makes closing the socket reset the connection instead of
                // draining it, so the client sees an abrupt drop.
                const linger semEspera{1, 0};
                setsockopt(fd, SOL_SOCKET, SO_LINGER, &semEspera, sizeof semEspera);
                ::shutdown(fd, SHUT_RDWR);
            }
        }
        derrubada = true;
        // This status is only a placeholder for the handler. registrar writes status 0 for a
        // dropped connection.
        res.status = 500;
        return true;
    }
    if (r->status == 0) return false;  // só atraso
    res.status = r->status;
    if (!r->redirecionar.isEmpty()) res.set_header("Location", r->redirecionar.toStdString());
    if (r->corpoSemFim) {
        // O corpo dado e depois espaços, 64 KiB por vez, até o cliente desistir ou o servidor parar.
        const std::string inicio = r->corpo ? r->corpo->toStdString() : std::string();
        // On the first call the given body is written, and each call then writes 64 KiB of spaces.
        // Returning false once parando_ is set ends the stream, so a stop is not blocked by this
        // response.
        res.set_chunked_content_provider(r->tipo.toStdString(), [this, inicio](size_t offset, httplib::DataSink& sink) {
            static const std::string espacos(65536, ' ');
            if (offset == 0 && !inicio.empty() && !sink.write(inicio.data(), inicio.size())) return false;
            return !parando_ && sink.write(espacos.data(), espacos.size());
        });
    } else if (r->corpo) {
        // Without corpo and corpoSemFim, only the status and the optional Location header are
        // sent.
        res.set_content(r->corpo->toStdString(), r->tipo.toStdString());
    }
    return true;
}

// Records one request in Estado and prints a summary line to stderr. When derrubada is set, the
// status is recorded as 0.
void Servidor::registrar(const QString& endpoint, const httplib::Request& req, const httplib::Response& res,
                         bool derrubada, const QJsonObject& extra) {
    QJsonArray cabecalhos;
    for (const auto& [n, v] : req.headers) {
        const QString nome = texto(n);
        // These names are connection details that cpp-httplib adds to the request headers. They,
        // and the internal type header, are left out of the record.
        if (nome == u"REMOTE_ADDR" || nome == u"REMOTE_PORT" || nome == u"LOCAL_ADDR" || nome == u"LOCAL_PORT" ||
            nome.compare(QLatin1String(tipoOriginal), Qt::CaseInsensitive) == 0)
            continue;
        QString valor = texto(v);
        // The record shows the Content-Type the client actually sent, not the octet-stream
        // substitute.
        if (nome.compare(u"Content-Type", Qt::CaseInsensitive) == 0) valor = texto(tipoDoPedido(req));
        // Nenhuma ficha vai para o registro.
        if (nome.compare(u"Authorization", Qt::CaseInsensitive) == 0)
            valor = valor.startsWith(u"Bearer ") ? QStringLiteral("Bearer <oculto>") : QStringLiteral("<oculto>");
        cabecalhos.append(QJsonArray{nome, valor});
    }
    QJsonObject p{{"metodo", texto(req.method)},
                  {"caminho", texto(req.path)},
                  {"endpoint", endpoint},
                  {"status", derrubada ? 0 : res.status},
                  {"derrubada", derrubada},
                  {"cabecalhos", cabecalhos},
                  {"tamanhoDoCorpo", static_cast<double>(req.body.size())}};
    // Keys in extra are inserted last, so they replace base keys of the same name.
    for (auto it = extra.begin(); it != extra.end(); ++it) p.insert(it.key(), it.value());
    estado_.registrar(p);
    std::fprintf(stderr, "%s %s (%s) -> %s\n", req.method.c_str(), req.path.c_str(), qPrintable(endpoint),
                 derrubada ? "conexão derrubada" : std::to_string(res.status).c_str());
}

// Returns an access only for an "Bearer " prefix written with exactly that case. The 7 characters
// of the prefix are cut off, and the remaining token goes to Estado for checking.
std::optional<Acesso> Servidor::acessoDoPedido(const httplib::Request& req) {
    const std::string a = req.get_header_value("Authorization");
    if (a.rfind("Bearer ", 0) != 0) return std::nullopt;
    return estado_.conferirAcesso(bytes(a.substr(7)));
}

void Servidor::rotas() {
    httplib::SSLServer& s = *svr_;
    const std::string b = utf8(base_);

    // Envolve um endpoint da API: regras mandadas, depois o tratamento normal, depois o registro.
    const auto api = [this](QString endpoint, std::function<void(const httplib::Request&, httplib::Response&)> f) {
        return [this, endpoint, f](const httplib::Request& req, httplib::Response& res) {
            bool derrubada = false;
            if (!aplicarRegra({endpoint}, req, res, derrubada)) f(req, res);
            registrar(endpoint, req, res, derrubada);
        };
    };

    // GET uses the configured authorization mode, while POST carries the person's choice from the
    // form.
    s.Get(b + "/aplicativo/autorizar", api(QStringLiteral("autorizar"), [this](const auto& req, auto& res) {
              autorizar(req, res, false);
          }));
    s.Post(b + "/aplicativo/autorizar", api(QStringLiteral("autorizar"), [this](const auto& req, auto& res) {
               autorizar(req, res, true);
           }));
    // O token distingue troca e renovação pelo "tipo" do corpo; as regras da forma específica vêm antes das de "token".
    s.Post(b + "/api/auth/aplicativo/token", [this](const httplib::Request& req, httplib::Response& res) {
        // The body is parsed before any rule is checked, because its "tipo" decides which rule
        // lists apply. For example, "codigo" tries "troca" first and then "token". If the body is
        // not valid JSON, corpo is empty and only "token" rules apply.
        const QJsonDocument doc = QJsonDocument::fromJson(bytes(req.body));
        const QJsonObject corpo = doc.object();
        const QString tipo = corpo.value(u"tipo").toString();
        const QString especifico = tipo == u"codigo"      ? QStringLiteral("troca")
                                   : tipo == u"renovacao" ? QStringLiteral("renovacao")
                                                          : QString();
        QStringList endpoints;
        if (!especifico.isEmpty()) endpoints << especifico;
        endpoints << QStringLiteral("token");
        bool derrubada = false;
        if (!aplicarRegra(endpoints, req, res, derrubada)) token(req, res, corpo);
        QJsonArray membros;
        // Only the member names are recorded, never their values, so codes, verifiers and refresh
        // tokens stay out of the request log.
        for (const QString& k : corpo.keys()) membros.append(k);
        registrar(especifico.isEmpty() ? QStringLiteral("token") : especifico, req, res, derrubada,
                  QJsonObject{{"tipo", tipo}, {"membros", membros}});
    });
    s.Post(b + "/api/auth/aplicativo/sair", api(QStringLiteral("sair"), [this](const auto& req, auto& res) { sair(req, res); }));
    s.Get(b + "/api/aplicativo/projetos",
          api(QStringLiteral("projetos"), [this](const auto& req, auto& res) { projetos(req, res); }));
    // The route pattern is a regular expression, and the id captured by ([^/]+) arrives in
    // req.matches[1].
    s.Put(b + R"(/api/aplicativo/gravacoes/([^/]+))",
          api(QStringLiteral("envio"), [this](const auto& req, auto& res) { envio(req, res); }));
    s.Get(b + R"(/api/aplicativo/gravacoes/([^/]+))",
          api(QStringLiteral("presenca"), [this](const auto& req, auto& res) { presenca(req, res); }));
    s.Get(b + "/api/atualizacao",
          api(QStringLiteral("atualizacao"), [this](const auto& req, auto& res) { atualizacao(req, res); }));

    // Páginas para a pessoa: as gravações recebidas, cada uma tocável, com o botão de apagar.
    const auto lista = [this](const httplib::Request&, httplib::Response& res) {
        html(res, 200, paginas::gravacoes(base_, estado_.gravacoes()));
    };
    // "/" shows the list even when a base path is set. The pattern b + "/?" accepts the base with
    // or without a trailing slash.
    s.Get("/", lista);
    if (!b.empty()) s.Get(b + "/?", lista);
    s.Get(b + "/gravacoes/?", lista);
    s.Get(b + R"(/gravacoes/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        const auto g = estado_.gravacao(texto(req.matches[1]));
        if (!g) return html(res, 404, paginas::erro(QStringLiteral("Gravação desconhecida"),
                                                    QStringLiteral("O Portal local não recebeu esta gravação.")));
        html(res, 200, paginas::gravacao(base_, *g));
    });
    s.Get(b + R"(/gravacoes/([^/]+)/audio)", [this](const httplib::Request& req, httplib::Response& res) {
        const auto g = estado_.gravacao(texto(req.matches[1]));
        // An empty path is used when the recording is unknown, so the open below fails and the
        // request gets a 404.
        QFile f(g ? g->pasta + QStringLiteral("/gravacao.m4a") : QString());
        if (!g || g->campos.value(u"apagada").toBool() || !f.open(QIODevice::ReadOnly)) {
            res.status = 404;
            return;
        }
        // The whole audio file is read into memory and sent in a single response.
        const QByteArray audio = f.readAll();
        res.set_header("Content-Disposition", "inline; filename=\"" + utf8(g->id) + ".m4a\"");
        res.set_content(audio.constData(), static_cast<size_t>(audio.size()), "audio/mp4");
    });
    s.Post(b + R"(/gravacoes/([^/]+)/apagar)", [this](const httplib::Request& req, httplib::Response& res) {
        if (!estado_.apagar(texto(req.matches[1]))) {
            res.status = 404;
            return;
        }
        // The 303 turns the POST into a GET of the list, so reloading the page does not send the
        // delete again.
        res.set_redirect(utf8(base_) + "/gravacoes", 303);
    });

    // Controle para os testes, só de 127.0.0.1 (o servidor nem escuta fora dele).
    const auto controle = [](std::function<void(const httplib::Request&, httplib::Response&)> f) {
        return [f](const httplib::Request& req, httplib::Response& res) {
            // The check runs on every control route, even though the server only listens on
            // 127.0.0.1.
            if (!doLoopback(req)) return mensagem(res, 403, QStringLiteral("Controle só de 127.0.0.1."));
            f(req, res);
        };
    };
    const auto objeto = [](const httplib::Request& req, QJsonObject& o) {
        QJsonParseError e{};
        const QJsonDocument d = QJsonDocument::fromJson(bytes(req.body), &e);
        // A body that fails to parse, or that parses to an array or scalar, is rejected.
        if (e.error != QJsonParseError::NoError || !d.isObject()) return false;
        o = d.object();
        return true;
    };
    s.Get("/_controle/configuracao", controle([this](const auto&, auto& res) {
              json(res, 200, QJsonObject{{"configuracao", configuracaoEmJson(estado_.configuracao())},
                                         {"falhas", estado_.regrasEmJson()}});
          }));
    s.Post("/_controle/configuracao", controle([this, objeto](const auto& req, auto& res) {
               QJsonObject o;
               if (!objeto(req, o)) return mensagem(res, 400, QStringLiteral("O corpo precisa ser um objeto JSON."));
               if (const auto erro = estado_.configurar(o)) return mensagem(res, 400, *erro);
               json(res, 200, configuracaoEmJson(estado_.configuracao()));
           }));
    s.Post("/_controle/falhas", controle([this](const auto& req, auto& res) {
               const QJsonDocument d = QJsonDocument::fromJson(bytes(req.body));
               // A single object is wrapped in a one-element array, so one rule and a list of
               // rules take the same path.
               QJsonArray regras = d.isArray() ? d.array() : QJsonArray{d.object()};
               if (!d.isArray() && !d.isObject())
                   return mensagem(res, 400, QStringLiteral("O corpo precisa ser uma regra ou uma lista de regras."));
               std::vector<std::pair<QString, Regra>> lidas;
               for (const QJsonValue v : regras) {
                   const auto r = regraDoJson(v.toObject());
                   // Every rule is validated before any is added, so a list with one bad rule adds
                   // none of them.
                   if (const QString* erro = std::get_if<QString>(&r)) return mensagem(res, 400, *erro);
                   lidas.push_back(std::get<std::pair<QString, Regra>>(r));
               }
               for (auto& [e, r] : lidas) estado_.acrescentarRegra(e, r);
               json(res, 200, estado_.regrasEmJson());
           }));
    s.Delete("/_controle/falhas", controle([this](const auto& req, auto& res) {
                 // Without the endpoint parameter, an empty name is passed to limparRegras.
                 estado_.limparRegras(texto(req.get_param_value("endpoint")));
                 json(res, 200, estado_.regrasEmJson());
             }));
    s.Get("/_controle/gravacoes", controle([this](const auto&, auto& res) { json(res, 200, estado_.gravacoesEmJson()); }));
    s.Post(R"(/_controle/gravacoes/([^/]+)/apagar)", controle([this](const auto& req, auto& res) {
               if (!estado_.apagar(texto(req.matches[1])))
                   return mensagem(res, 404, QStringLiteral("Gravação desconhecida."));
               json(res, 200, QJsonObject{{"apagada", true}});
           }));
    s.Get("/_controle/pedidos", controle([this](const auto&, auto& res) { json(res, 200, estado_.pedidos()); }));
    s.Delete("/_controle/pedidos", controle([this](const auto&, auto& res) {
                 estado_.limparPedidos();
                 json(res, 200, QJsonArray());
             }));
    s.Post("/_controle/encerrar", controle([this](const auto&, auto& res) {
               json(res, 200, QJsonObject{{"encerrando", true}});
               // The reply is written first, and the stop happens on a detached thread after a 100
               // ms pause so that the reply can reach the client before the listener closes.
               std::thread([this] {
                   std::this_thread::sleep_for(std::chrono::milliseconds(100));
                   parar();
               }).detach();
           }));
}

// Checks run in a fixed order: return address, application, challenge method, challenge, and
// state. The first one that fails produces a 400 HTML error page, and no code is issued.
void Servidor::autorizar(const httplib::Request& req, httplib::Response& res, bool formulario) {
    const auto erro = [&](const QString& m) { html(res, 400, paginas::erro(QStringLiteral("Pedido de autorização inválido"), m)); };
    const QString aplicativo = texto(req.get_param_value("aplicativo"));
    const QString retorno = texto(req.get_param_value("redirect_uri"));
    const QString desafio = texto(req.get_param_value("code_challenge"));
    const QString metodo = texto(req.get_param_value("code_challenge_method"));
    const QString estado = texto(req.get_param_value("state"));
    const QString dispositivo = texto(req.get_param_value("dispositivo"));
    // Só o retorno na própria máquina, na forma exata, recebe códigos.
    static const QRegularExpression formaDoRetorno(QStringLiteral("^http://127\\.0\\.0\\.1:([0-9]{1,5})/retorno$"));
    const auto m = formaDoRetorno.match(retorno);
    if (!m.hasMatch() || m.captured(1).toInt() < 1 || m.captured(1).toInt() > 65535)
        return erro(QStringLiteral("O endereço de retorno precisa ser http://127.0.0.1:<porta>/retorno."));
    if (aplicativo != u"tavelo") return erro(QStringLiteral("O aplicativo precisa ser tavelo."));
    if (metodo != u"S256") return erro(QStringLiteral("O método do desafio precisa ser S256."));
    // A SHA-256 digest in unpadded base64url is exactly 43 characters.
    static const QRegularExpression formaDoDesafio(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    if (!formaDoDesafio.match(desafio).hasMatch())
        return erro(QStringLiteral("O desafio PKCE precisa ter 43 caracteres base64url."));
    if (estado.isEmpty()) return erro(QStringLiteral("Falta o state."));

    const Configuracao cfg = estado_.configuracao();
    ModoDeAutorizacao decisao = cfg.autorizacao;
    QString usuario = cfg.usuario;
    QString nome = cfg.nome;
    if (formulario) {
        const std::string d = req.get_param_value("decisao");
        if (d != "autorizar" && d != "negar") return erro(QStringLiteral("Escolha Autorizar ou Negar."));
        // Choosing "autorizar" on the form is handled like the automatic mode, so the same code
        // path issues the code.
        decisao = d == "autorizar" ? ModoDeAutorizacao::automatica : ModoDeAutorizacao::negar;
        // An empty user field keeps the configured user, but a name field that is present replaces
        // the configured name even when it is empty.
        if (!req.get_param_value("usuario").empty()) usuario = texto(req.get_param_value("usuario"));
        if (req.has_param("nome")) nome = texto(req.get_param_value("nome"));
    }
    // In manual mode nothing is issued yet. The page posts the same parameters back with the
    // person's decision.
    if (decisao == ModoDeAutorizacao::manual)
        return html(res, 200, paginas::autorizacao(base_, parametrosDaAutorizacao(req), dispositivo, usuario, nome));
    QString destino = retorno + u'?';
    if (decisao == ModoDeAutorizacao::negar) {
        destino += QStringLiteral("error=acesso_negado");
    } else {
        const QByteArray codigo = estado_.emitirCodigo(desafio.toLatin1(), retorno, usuario, nome, dispositivo);
        destino += QStringLiteral("code=") + codificar(QString::fromLatin1(codigo));
    }
    destino += QStringLiteral("&state=") + codificar(estado);
    res.set_header("Cache-Control", "no-store");
    // A form POST gets 303 so the browser follows with a GET, and a direct GET gets 302.
    res.set_redirect(utf8(destino), formulario ? 303 : 302);
}

void Servidor::token(const httplib::Request& req, httplib::Response& res, const QJsonObject& corpo) {
    // Only the start of the original type is compared, so "application/json; charset=utf-8" is
    // accepted.
    if (tipoDoPedido(req).rfind("application/json", 0) != 0)
        return mensagem(res, 400, QStringLiteral("O pedido precisa de Content-Type application/json."));
    // The body is parsed again because corpo is an empty object for invalid JSON or an array.
    // Without this check those bodies would get the "tipo" error instead.
    if (!QJsonDocument::fromJson(bytes(req.body)).isObject())
        return mensagem(res, 400, QStringLiteral("O corpo precisa ser um objeto JSON."));
    // Every member must be a string, including ones the exchange never reads.
    for (auto it = corpo.begin(); it != corpo.end(); ++it)
        if (!it.value().isString())
            return mensagem(res, 400, QStringLiteral("O membro %1 precisa ser um texto.").arg(it.key()));
    const QString tipo = corpo.value(u"tipo").toString();
    std::variant<QJsonObject, Erro> r;
    if (tipo == u"codigo") {
        for (const char* n : {"code", "code_verifier", "redirect_uri"})
            if (!corpo.contains(QLatin1String(n)))
                return mensagem(res, 400, QStringLiteral("Falta o membro %1.").arg(QLatin1String(n)));
        // The code and verifier are passed as Latin-1 bytes, while the refresh token below is
        // passed as UTF-8.
        r = estado_.trocar(corpo.value(u"code").toString().toLatin1(), corpo.value(u"code_verifier").toString().toLatin1(),
                           corpo.value(u"redirect_uri").toString());
    } else if (tipo == u"renovacao") {
        if (!corpo.contains(u"renovacao")) return mensagem(res, 400, QStringLiteral("Falta o membro renovacao."));
        r = estado_.renovar(corpo.value(u"renovacao").toString().toUtf8());
    } else {
        return mensagem(res, 400, QStringLiteral("O tipo precisa ser codigo ou renovacao."));
    }
    // Cache-Control no-store is set on the token replies, including Estado's errors, but not on
    // the 400s above.
    res.set_header("Cache-Control", "no-store");
    if (const Erro* e = std::get_if<Erro>(&r)) return mensagem(res, e->status, e->mensagem);
    json(res, 200, std::get<QJsonObject>(r));
}

void Servidor::sair(const httplib::Request& req, httplib::Response& res) {
    const auto acesso = acessoDoPedido(req);
    if (!acesso) return mensagem(res, 401, QStringLiteral("Acesso inválido ou vencido."));
    estado_.sair(acesso->sessao);
    // A 204 response carries no body.
    res.status = 204;
}

void Servidor::projetos(const httplib::Request& req, httplib::Response& res) {
    // The projects come straight from the configuration and are the same for every user.
    if (!acessoDoPedido(req)) return mensagem(res, 401, QStringLiteral("Acesso inválido ou vencido."));
    json(res, 200, estado_.configuracao().projetos);
}

void Servidor::envio(const httplib::Request& req, httplib::Response& res) {
    const auto acesso = acessoDoPedido(req);
    if (!acesso) return mensagem(res, 401, QStringLiteral("Acesso inválido ou vencido."));
    // The type and boundary come from the client's original Content-Type, because the pre-routing
    // hook replaced the visible one.
    const QByteArray tipo = bytes(tipoDoPedido(req));
    const QByteArray fronteira = fronteiraDoTipo(tipo);
    if (fronteira.isEmpty())
        return mensagem(res, 400, QStringLiteral("O pedido precisa ser multipart/form-data com uma fronteira."));
    const QByteArray corpo = bytes(req.body);
    const auto partes = lerFormulario(corpo, fronteira);
    if (const auto* f = std::get_if<FalhaDoFormulario>(&partes)) return mensagem(res, 400, f->mensagem);
    const auto r = estado_.guardar(*acesso, texto(req.matches[1]), texto(req.path), tipo, corpo,
                                   std::get<QList<ParteDoFormulario>>(partes));
    if (const Erro* e = std::get_if<Erro>(&r)) return mensagem(res, e->status, e->mensagem);
    // The status comes from guardar, and the id in the reply is always lowercase, whatever the
    // case in the path.
    json(res, std::get<int>(r), QJsonObject{{"id", texto(req.matches[1]).toLower()}});
}

void Servidor::presenca(const httplib::Request& req, httplib::Response& res) {
    const auto acesso = acessoDoPedido(req);
    if (!acesso) return mensagem(res, 401, QStringLiteral("Acesso inválido ou vencido."));
    const QString id = texto(req.matches[1]);
    // Only 200 and 410 get their own bodies, and any other value from presenca is answered as 404.
    switch (estado_.presenca(acesso->usuario, id)) {
    case 200: return json(res, 200, QJsonObject{{"id", id.toLower()}});
    case 410: return json(res, 410, QJsonObject{{"codigo", "gravacao_apagada"}, {"message", "A gravação foi apagada no Portal."}});
    default: return json(res, 404, QJsonObject{{"codigo", "gravacao_inexistente"}});
    }
}

// No access token is needed. Without a "sistema" parameter, the system is taken to be "macos".
void Servidor::atualizacao(const httplib::Request& req, httplib::Response& res) {
    const Configuracao& cfg = estado_.configuracao();
    const QString sistema = req.has_param("sistema") ? texto(req.get_param_value("sistema")) : QStringLiteral("macos");
    // A versão publicada para o sistema pedido, ou a de todos.
    QJsonObject corpo = cfg.versaoPorSistema.contains(sistema) ? cfg.versaoPorSistema.value(sistema).toObject()
                                                                : cfg.versaoPublicada;
    // "app" e "sistema" ecoam o pedido, a não ser que a configuração os fixe.
    if (!corpo.contains(u"app")) corpo.insert(QStringLiteral("app"), QStringLiteral("tavelo"));
    if (!corpo.contains(u"sistema")) corpo.insert(QStringLiteral("sistema"), sistema);
    // Uma versão publicada pode ser guardada em cache; o cliente precisa pedir sem ela.
    res.set_header("Cache-Control", "public, max-age=300");
    json(res, 200, corpo);
}

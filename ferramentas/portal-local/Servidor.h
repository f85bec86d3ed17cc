#pragma once

// O servidor HTTPS do Portal substituto (cpp-httplib sobre OpenSSL), só em 127.0.0.1.

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "Certificados.h"
#include "Estado.h"

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

class Servidor {
public:
    Servidor(Estado& estado, const Certificados& certificados);
    ~Servidor();

    // Abre a porta (0 = o sistema escolhe); devolve a porta, ou -1.
    int vincular(int porta);
    // Serve GET <base>/atualizacoes/<nome> da pasta dada (o feed e os arquivos assinados).
    void servirAtualizacoes(const QString& pasta);
    // Atende até parar(); bloqueia.
    bool escutar();
    void parar();

private:
    void rotas();
    // Aplica a regra mandada para o endpoint, se houver; true quando ela decidiu a resposta.
    bool aplicarRegra(const QStringList& endpoints, const httplib::Request& req, httplib::Response& res,
                      bool& derrubada);
    void registrar(const QString& endpoint, const httplib::Request& req, const httplib::Response& res, bool derrubada,
                   const QJsonObject& extra = {});
    void esperar(int ms);
    std::optional<Acesso> acessoDoPedido(const httplib::Request& req);

    void autorizar(const httplib::Request& req, httplib::Response& res, bool formulario);
    void token(const httplib::Request& req, httplib::Response& res, const QJsonObject& corpo);
    void sair(const httplib::Request& req, httplib::Response& res);
    void projetos(const httplib::Request& req, httplib::Response& res);
    void envio(const httplib::Request& req, httplib::Response& res);
    void presenca(const httplib::Request& req, httplib::Response& res);
    void atualizacao(const httplib::Request& req, httplib::Response& res);

    Estado& estado_;
    const QString base_;
    std::unique_ptr<httplib::SSLServer> svr_;
    std::mutex travaDoSono_;
    std::condition_variable acordar_;
    std::atomic<bool> parando_{false};
};

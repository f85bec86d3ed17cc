// O feed de atualizações e os arquivos assinados, servidos de uma pasta (escrita pelo assinar-atualizacao).

#include "Servidor.h"

#include <httplib.h>

#include <QFile>
#include <QRegularExpression>

void Servidor::servirAtualizacoes(const QString& pasta) {
    const std::string b = base_.toStdString();
    // Só nomes simples, sem pasta e sem arquivo oculto; lidos do disco a cada pedido.
    svr_->Get(b + R"(/atualizacoes/([A-Za-z0-9_-][A-Za-z0-9._-]*))",
              [this, pasta](const httplib::Request& req, httplib::Response& res) {
                  const QString nome = QString::fromStdString(req.matches[1]);
                  QFile arquivo(pasta + QLatin1Char('/') + nome);
                  if (nome.contains(QStringLiteral("..")) || !arquivo.open(QIODevice::ReadOnly)) {
                      res.status = 404;
                      registrar(QStringLiteral("atualizacoes"), req, res, false);
                      return;
                  }
                  const QByteArray dados = arquivo.readAll();
                  const char* tipo = nome.endsWith(QStringLiteral(".xml")) ? "application/rss+xml; charset=utf-8"
                                                                          : "application/octet-stream";
                  res.set_header("Cache-Control", "no-store");
                  res.set_content(dados.constData(), static_cast<size_t>(dados.size()), tipo);
                  // Os testes veem o feed e os arquivos baixados em /_controle/pedidos.
                  res.status = 200;
                  registrar(QStringLiteral("atualizacoes"), req, res, false);
              });
}

#pragma once

#include "atualizacao/LeituraDaVersaoPublicada.h"
#include "portal/RespostasDoPortal.h"
#include "portal/ServicoDeEnvio.h"
#include "portal/ServicoDeProjetos.h"
#include "portal/ServicoDoPortal.h"

#include <QList>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// O único cliente HTTP do Portal. Não guarda estado entre chamadas, nunca
// tenta de novo e nunca guarda um token: quem chama entrega o acesso. Usa o
// QNetworkAccessManager do processo (criado uma vez, vive até o fim) e é
// chamado da thread dele, a principal. O TLS é sempre conferido; além das
// autoridades do sistema, só as dadas (a do laboratório) são confiadas. Um
// redirecionamento só é seguido dentro da origem do Portal; para fora, o
// pedido falha como falha de transporte, sem que nada siga para o outro lado.
class Portal : public ServicoDoPortal,
               public ServicoDeEnvio,
               public ServicoDeProjetos,
               public LeituraDaVersaoPublicada {
public:
    static constexpr std::chrono::milliseconds prazoDoPedido{60000};

    static inline const QString rotaDoToken = QStringLiteral("api/auth/aplicativo/token");
    static inline const QString rotaDaSaida = QStringLiteral("api/auth/aplicativo/sair");
    static inline const QString rotaDosProjetos = QStringLiteral("api/aplicativo/projetos");
    static inline const QString rotaDasGravacoes = QStringLiteral("api/aplicativo/gravacoes/");

    // `rede` nulo: a do processo.
    explicit Portal(QUrl endereco, QList<QSslCertificate> autoridades = {}, QNetworkAccessManager* rede = nullptr);

    // O Portal da montagem: confia na autoridade do laboratório só quando o
    // arquivo de informações a nomeia.
    static std::shared_ptr<Portal> daMontagem(QUrl endereco);
    // As autoridades de um PEM (vazio quando o arquivo falta ou não traz nenhuma).
    static QList<QSslCertificate> autoridadesDoArquivo(const QString& caminho);
    // O gerenciador de rede do processo, criado na primeira chamada.
    static QNetworkAccessManager* redeDoProcesso();

    const QUrl& endereco() const { return endereco_; }
    // O sistema pedido na versão publicada (o da montagem; "linux" sem arquivo).
    const QString& sistema() const { return sistema_; }
    void mudarSistema(QString sistema) { sistema_ = std::move(sistema); }

    QCoro::Task<SessaoDoPortal> trocar(QString codigo, QString verificador, QString retorno) override;
    QCoro::Task<SessaoDoPortal> renovar(QString renovacao) override;
    QCoro::Task<> sair(QString acesso) override;
    QCoro::Task<RespostaDoEnvio> enviar(GravacaoParaEnviar gravacao, QByteArray audio, QString acesso) override;
    QCoro::Task<PresencaNoPortal> consultar(QUuid id, QString acesso) override;
    QCoro::Task<QList<ProjetoDoApp>> projetos(QString acesso) override;
    QCoro::Task<std::optional<VersaoPublicada>> versaoPublicada() override;

    // Os campos de texto de um envio, na ordem.
    static QList<std::pair<QString, QString>> camposDoEnvio(const GravacaoParaEnviar& gravacao);

private:
    QNetworkRequest pedido(const QUrl& url) const;
    QNetworkRequest pedido(const QString& rota) const;
    QNetworkRequest comAcesso(const QString& rota, const QString& acesso) const;
    QCoro::Task<SessaoDoPortal> token(QByteArray corpo);
    // Espera o fim e lê a resposta (o corpo até RespostasDoPortal::maiorCorpo).
    // Só segue redirecionamentos dentro de `origem`.
    static QCoro::Task<RespostasDoPortal::Resposta> concluir(QNetworkReply* resposta, QUrl origem);

    QUrl endereco_;
    QString sistema_ = QStringLiteral("linux");
    QList<QSslCertificate> autoridades_;
    QNetworkAccessManager* rede_;
};

#pragma once

// O estado do Portal substituto, partilhado pelas threads do servidor sob uma trava:
// a configuração, as falhas mandadas por endpoint, os códigos de autorização, as sessões
// (guardadas em sessoes.json só com o resumo da renovação), as gravações recebidas
// (uma pasta por gravação, por usuário) e o registro dos pedidos (sem fichas).

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <variant>

#include "Multipart.h"

// Uma resposta mandada para um endpoint: status (0 = segue normal depois do atraso),
// quantas vezes (0 = sempre), corpo, atraso, conexão derrubada, corpo sem fim ou lixo.
struct Regra {
    int status = 0;
    int vezes = 1;
    std::optional<QByteArray> corpo;
    QByteArray tipo = "application/json; charset=utf-8";
    int atrasoMs = 0;
    bool derrubar = false;
    QByteArray redirecionar;  // Location, para status 3xx
    bool corpoSemFim = false; // com o status: um corpo em pedaços que nunca termina
    bool lixo = false;        // bytes que não são HTTP, e a conexão fecha
};

enum class ModoDeAutorizacao { manual, automatica, negar };

struct Configuracao {
    QString caminhoBase;       // "" ou "/algo", sem "/" no fim
    int prazoDoAcesso = 600;   // segundos
    std::optional<QJsonObject> tavelo = QJsonObject{{"versaoMinima", "0.1.0"}, {"prazoDeGuardaDias", 30}};
    QString usuario = QStringLiteral("usuario-local");
    QString nome = QStringLiteral("Pessoa Local");
    QJsonArray projetos = QJsonArray{QJsonObject{{"chave", "projeto-alfa"}, {"nome", "Projeto Alfa"}},
                                     QJsonObject{{"chave", "projeto-beta"}, {"nome", "Projeto Beta"}}};
    ModoDeAutorizacao autorizacao = ModoDeAutorizacao::manual;
    QJsonObject versaoPublicada{{"ativo", true}, {"versao", "0.1.0"}, {"versaoMinima", "0.1.0"}};
    // Por sistema ("linux", "macos", …): o corpo publicado para esse sistema, no lugar de
    // versaoPublicada (que vale para os sistemas que não estão aqui).
    QJsonObject versaoPorSistema;
};

// Endpoints que aceitam regras.
const QStringList& endpointsConhecidos();

// Lê uma regra em JSON (o corpo de POST /_controle/falhas); devolve o endpoint e a regra ou a mensagem de erro.
std::variant<std::pair<QString, Regra>, QString> regraDoJson(const QJsonObject& o);
// Aplica uma atualização parcial em JSON; devolve a mensagem de erro, se houver.
std::optional<QString> atualizarConfiguracao(Configuracao& c, const QJsonObject& o);
QJsonObject configuracaoEmJson(const Configuracao& c);
QString textoDoModo(ModoDeAutorizacao m);
std::optional<ModoDeAutorizacao> modoDoTexto(const QString& t);

struct Erro {
    int status;
    QString mensagem;
};

struct Acesso {
    QString usuario;
    QString sessao;
};

struct GravacaoRecebida {
    QString id;  // minúsculo
    QString usuario;
    QString pasta;  // pasta da gravação na pasta de dados
    QJsonObject campos;  // o conteúdo de campos.json
};

class Estado {
public:
    Estado(QString pasta, Configuracao configuracao);

    Configuracao configuracao() const;
    std::optional<QString> configurar(const QJsonObject& mudancas);

    void acrescentarRegra(const QString& endpoint, Regra r);
    void limparRegras(const QString& endpoint = {});
    // A próxima regra do primeiro endpoint da lista que tiver uma; conta uma vez.
    std::optional<Regra> tomarRegra(const QStringList& endpoints);
    QJsonObject regrasEmJson() const;

    // Autorização e fichas.
    QByteArray emitirCodigo(const QByteArray& desafio, const QString& retorno, const QString& usuario,
                            const QString& nome, const QString& dispositivo);
    std::variant<QJsonObject, Erro> trocar(const QByteArray& codigo, const QByteArray& verificador,
                                           const QString& retorno);
    std::variant<QJsonObject, Erro> renovar(const QByteArray& renovacao);
    std::optional<Acesso> conferirAcesso(const QByteArray& jwt);
    void sair(const QString& sessao);

    // Gravações.
    std::variant<int, Erro> guardar(const Acesso& acesso, const QString& id, const QString& caminho,
                                    const QByteArray& tipoDoConteudo, const QByteArray& corpo,
                                    const QList<ParteDoFormulario>& partes);
    // 200, 404 ou 410.
    int presenca(const QString& usuario, const QString& id) const;
    bool apagar(const QString& id);
    QList<GravacaoRecebida> gravacoes() const;
    std::optional<GravacaoRecebida> gravacao(const QString& id) const;
    QJsonArray gravacoesEmJson() const;

    // Registro dos pedidos.
    void registrar(QJsonObject pedido);
    QJsonArray pedidos() const;
    void limparPedidos();

private:
    struct Codigo {
        QByteArray desafio;
        QString retorno;
        QString usuario;
        QString nome;
        QString dispositivo;
        QDateTime vence;
    };
    struct Sessao {
        QString usuario;
        QString nome;
        QString dispositivo;
        QByteArray resumoDaRenovacao;
        bool revogada = false;
        QString criada;
    };

    QJsonObject emitirSessao(const QString& id, Sessao& s);  // com a trava
    void gravarSessoes() const;                              // com a trava
    void carregar();
    QString pastaDoUsuario(const QString& usuario) const;

    const QString pasta_;
    mutable std::mutex trava_;
    Configuracao cfg_;
    QByteArray segredo_;
    std::map<QString, std::deque<Regra>> regras_;
    std::map<QByteArray, Codigo> codigos_;  // pelo resumo do código
    std::map<QString, Sessao> sessoes_;     // pelo identificador da sessão
    std::map<QString, GravacaoRecebida> gravacoes_;
    QJsonArray pedidos_;
};

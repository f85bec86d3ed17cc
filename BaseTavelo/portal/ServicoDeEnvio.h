#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>
#include <variant>

// O que vai junto com o áudio num envio.
struct GravacaoParaEnviar {
    QUuid id;
    QString origem;
    QDateTime inicio;
    QDateTime fim;
    std::optional<QString> projeto;  // chave do projeto

    friend bool operator==(const GravacaoParaEnviar&, const GravacaoParaEnviar&) = default;
};

// Resposta do Portal a um envio.
namespace resposta {
struct Recebida { friend bool operator==(Recebida, Recebida) = default; };
struct Recusada {
    QString texto;
    friend bool operator==(const Recusada&, const Recusada&) = default;
};
struct IdEmUso { friend bool operator==(IdEmUso, IdEmUso) = default; };
struct Apagada { friend bool operator==(Apagada, Apagada) = default; };
struct TenteDepois { friend bool operator==(TenteDepois, TenteDepois) = default; };
}  // namespace resposta

using RespostaDoEnvio =
    std::variant<resposta::Recebida, resposta::Recusada, resposta::IdEmUso, resposta::Apagada, resposta::TenteDepois>;

// Resposta do Portal a uma consulta de presença.
enum class PresencaNoPortal { esta, ausente, apagada, indefinida };

// Envio e consulta de gravações. Só lançam FalhaDeConta::sessaoInvalida().
class ServicoDeEnvio {
public:
    virtual ~ServicoDeEnvio() = default;

    virtual QCoro::Task<RespostaDoEnvio> enviar(GravacaoParaEnviar gravacao, QByteArray audio, QString acesso) = 0;
    virtual QCoro::Task<PresencaNoPortal> consultar(QUuid id, QString acesso) = 0;
};

#include "Montagem.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

namespace Montagem {

QString arquivoDeInformacoes() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tavelo-info.json");
}

QJsonObject lerInformacoes(const QString& caminho) {
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        return {};
    // O arquivo é pequeno; um arquivo enorme não é de uma montagem nossa.
    if (arquivo.size() > 1024 * 1024)
        return {};
    const QJsonDocument documento = QJsonDocument::fromJson(arquivo.readAll());
    return documento.isObject() ? documento.object() : QJsonObject{};
}

EnderecoDoPortal::Resultado enderecoDe(const QJsonObject& informacoes) {
    const QJsonValue valor = informacoes.value(QStringLiteral("EnderecoDoPortal"));
    return EnderecoDoPortal::validar(valor.isString() ? std::optional<QString>(valor.toString()) : std::nullopt);
}

const QJsonObject& informacoes() {
    static const QJsonObject lidas = lerInformacoes(arquivoDeInformacoes());
    return lidas;
}

const EnderecoDoPortal::Resultado& endereco() {
    static const EnderecoDoPortal::Resultado resultado = enderecoDe(informacoes());
    return resultado;
}

} // namespace Montagem

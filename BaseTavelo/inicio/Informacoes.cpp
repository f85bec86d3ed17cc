/*
 * Reads the build's JSON info file next to the executable once per process and offers lookups on
 * it. Each lookup falls back to a fixed default when its key is missing, is not a string, or is
 * empty.
 */
#include "inicio/Informacoes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace Informacoes {

QString arquivo() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/tavelo-info.json");
}

QJsonObject ler(const QString& caminho) {
    QFile arquivo(caminho);
    // Files that cannot be opened, files over 1 MiB, and content that is not a JSON object all
    // come back as an empty object, never an error.
    if (!arquivo.open(QIODevice::ReadOnly))
        return {};
    // O arquivo é pequeno; um arquivo enorme não é de uma montagem nossa.
    if (arquivo.size() > 1024 * 1024)
        return {};
    const QJsonDocument documento = QJsonDocument::fromJson(arquivo.readAll());
    return documento.isObject() ? documento.object() : QJsonObject{};
}

const QJsonObject& daMontagem() {
    // This function-local static is read on the first call only, so later changes to the file go
    // unseen; C++ makes its initialisation thread-safe.
    static const QJsonObject lidas = ler(arquivo());
    return lidas;
}

std::optional<QString> autoridadeDoLaboratorio(const QJsonObject& informacoes, const QString& pasta) {
    const QJsonValue valor = informacoes.value(chaveDaAutoridade);
    if (!valor.isString() || valor.toString().isEmpty())
        return std::nullopt;
    // A relative value resolves against pasta and an absolute one stays as written: "ca.pem" with
    // pasta "/opt/t" gives "/opt/t/ca.pem".
    return QDir(pasta).absoluteFilePath(valor.toString());
}

namespace {
QString textoOu(const QJsonObject& informacoes, const QString& chave, const QString& padrao) {
    const QJsonValue valor = informacoes.value(chave);
    // An empty string counts as missing, so {"Sistema": ""} also yields "linux".
    return valor.isString() && !valor.toString().isEmpty() ? valor.toString() : padrao;
}
} // namespace

QString sistema(const QJsonObject& informacoes) {
    return textoOu(informacoes, chaveDoSistema, QStringLiteral("linux"));
}

QString origem(const QJsonObject& informacoes) {
    return textoOu(informacoes, chaveDaOrigem, QStringLiteral("mac"));
}

} // namespace Informacoes

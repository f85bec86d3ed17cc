/*
 * Typed reads on the abstract store, plus a JSON-file store. Each change updates an in-memory
 * object under mutex_ and queues a snapshot on a serial queue. Only the newest queued snapshot is
 * written, and its result sets salvo_. Bytes are kept as a one-member object holding base64 text.
 */
#include "inicio/Preferencias.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSaveFile>
#include <QStandardPaths>

std::optional<bool> Preferencias::booleano(const QString& chave) const {
    const auto v = valor(chave);
    // A value stored under another type returns nothing, the same as a missing key.
    if (v && std::holds_alternative<bool>(*v))
        return std::get<bool>(*v);
    return std::nullopt;
}

std::optional<QString> Preferencias::texto(const QString& chave) const {
    const auto v = valor(chave);
    if (v && std::holds_alternative<QString>(*v))
        return std::get<QString>(*v);
    return std::nullopt;
}

std::optional<QByteArray> Preferencias::bytes(const QString& chave) const {
    const auto v = valor(chave);
    if (v && std::holds_alternative<QByteArray>(*v))
        return std::get<QByteArray>(*v);
    return std::nullopt;
}

namespace {

const QString membroDosBytes = QStringLiteral("bytes");

// Booleans and strings map directly. An object counts as bytes only with exactly the one member
// "bytes" as a string that decodes as strict base64. Numbers, arrays, null and other objects read
// as absent, while still staying in the file.
std::optional<ValorDaPreferencia> doJson(const QJsonValue& j) {
    if (j.isBool())
        return ValorDaPreferencia(j.toBool());
    if (j.isString())
        return ValorDaPreferencia(j.toString());
    if (j.isObject()) {
        const QJsonObject o = j.toObject();
        if (o.size() == 1 && o.value(membroDosBytes).isString()) {
            const auto r = QByteArray::fromBase64Encoding(o.value(membroDosBytes).toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (r)
                return ValorDaPreferencia(*r);
        }
    }
    return std::nullopt;
}

QJsonValue paraJson(const ValorDaPreferencia& v) {
    if (const bool* b = std::get_if<bool>(&v))
        return *b;
    if (const QString* t = std::get_if<QString>(&v))
        return *t;
    const QByteArray& d = std::get<QByteArray>(v);
    // Base64 output is ASCII, so the Latin-1 conversion loses nothing.
    return QJsonObject{{membroDosBytes, QString::fromLatin1(d.toBase64())}};
}

}  // namespace

QString PreferenciasEmArquivo::caminhoPadrao() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Tavelo/preferencias.json");
}

// If the file is unreadable or not an object, dados_ stays empty, and the first write replaces the
// file with only the keys set since.
PreferenciasEmArquivo::PreferenciasEmArquivo(QString caminho) : caminho_(std::move(caminho)) {
    QFile arquivo(caminho_);
    if (arquivo.open(QIODevice::ReadOnly)) {
        const QJsonDocument doc = QJsonDocument::fromJson(arquivo.readAll());
        if (doc.isObject())
            dados_ = doc.object();
    }
}

std::optional<ValorDaPreferencia> PreferenciasEmArquivo::valor(const QString& chave) const {
    QMutexLocker trava(&mutex_);
    return doJson(dados_.value(chave));
}

void PreferenciasEmArquivo::definir(const QString& chave, const ValorDaPreferencia& v) {
    QMutexLocker trava(&mutex_);
    const QJsonValue novo = paraJson(v);
    // The skip applies only when the last write succeeded, so setting the same value again retries
    // after a failed write.
    if (dados_.contains(chave) && dados_.value(chave) == novo && salvo_)
        return;
    dados_.insert(chave, novo);
    agendarEscrita();
}

void PreferenciasEmArquivo::remover(const QString& chave) {
    QMutexLocker trava(&mutex_);
    // Removing a missing key is skipped under the same rule; after a failed write, it schedules a
    // retry.
    if (!dados_.contains(chave) && salvo_)
        return;
    dados_.remove(chave);
    agendarEscrita();
}

bool PreferenciasEmArquivo::ultimaEscritaSalva() const {
    // The empty task runs synchronously on the same serial queue, so it returns only after the
    // writes queued before it, and salvo_ then reflects them.
    fila_.sincrono([] {});
    QMutexLocker trava(&mutex_);
    return salvo_;
}

void PreferenciasEmArquivo::agendarEscrita() {
    // Called with mutex_ held. The lambda copies dados_, so later changes in memory do not alter
    // this snapshot.
    const quint64 versao = ++versao_;
    fila_.enviar([this, versao, dados = dados_] {
        {
            QMutexLocker trava(&mutex_);
            // Three quick changes queue versions 1, 2 and 3; when tasks 1 and 2 run, versao_ is
            // already 3, so they return and only task 3 writes.
            if (versao != versao_)
                return;  // um retrato mais novo já está na fila
        }
        // The disk write runs without the lock, so readers and setters never wait on it.
        const bool ok = escrever(caminho_, dados);
        QMutexLocker trava(&mutex_);
        salvo_ = ok;
    });
}

bool PreferenciasEmArquivo::escrever(const QString& caminho, const QJsonObject& dados) {
    const QFileInfo info(caminho);
    QDir pasta = info.dir();
    if (!pasta.exists()) {
        // The folder gets owner-only permissions only when this call creates it; an existing
        // folder keeps its own.
        if (!pasta.mkpath(QStringLiteral(".")))
            return false;
        QFile::setPermissions(pasta.absolutePath(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the previous file untouched.
    QSaveFile arquivo(caminho);
    if (!arquivo.open(QIODevice::WriteOnly))
        return false;
    arquivo.write(QJsonDocument(dados).toJson(QJsonDocument::Indented));
    if (!arquivo.commit())
        return false;
    // O QSaveFile mantém as permissões do arquivo que troca; a primeira vez as fixa.
    QFile::setPermissions(caminho, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

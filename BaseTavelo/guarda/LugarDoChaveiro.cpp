#include "guarda/LugarDoChaveiro.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

LugarDoChaveiro LugarDoChaveiro::desteProcesso(const QJsonValue& gruposDeAcesso) {
    if (!gruposDeAcesso.isArray())
        return arquivo();
    const QJsonArray grupos = gruposDeAcesso.toArray();
    for (const QJsonValue& g : grupos) {
        if (!g.isString())
            return arquivo();  // lista que não é só de textos: como outro tipo
    }
    for (const QJsonValue& g : grupos) {
        if (g.toString() == grupoDoApp)
            return protecaoDeDados(grupoDoApp);
    }
    return arquivo();
}

LugarDoChaveiro LugarDoChaveiro::desteProcesso() {
    return doArquivoDeInformacoes(QCoreApplication::applicationDirPath() + QStringLiteral("/tavelo-info.json"));
}

LugarDoChaveiro LugarDoChaveiro::doArquivoDeInformacoes(const QString& caminho) {
    QFile info(caminho);
    if (!info.open(QIODevice::ReadOnly))
        return arquivo();
    const QJsonDocument doc = QJsonDocument::fromJson(info.readAll());
    if (!doc.isObject())
        return arquivo();
    return desteProcesso(doc.object().value(QStringLiteral("keychain-access-groups")));
}

QString LugarDoChaveiro::descricao() const {
    if (tipo_ == Tipo::arquivo)
        return QStringLiteral("arquivo");
    return QStringLiteral("protecaoDeDados(%1)").arg(grupo_);
}

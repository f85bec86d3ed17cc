/*
 * Picks the keychain place for this process from the "keychain-access-groups" value of an
 * information file, and renders a place as text for logs.
 */
#include "guarda/LugarDoChaveiro.h"

#include "inicio/Informacoes.h"

#include <QJsonArray>

LugarDoChaveiro LugarDoChaveiro::desteProcesso(const QJsonValue& gruposDeAcesso) {
    // A value that is not an array, or an array with any non-string element, gives the file place.
    // Only a list of strings that contains grupoDoApp gives data protection in that group.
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
    return desteProcesso(Informacoes::daMontagem().value(QStringLiteral("keychain-access-groups")));
}

LugarDoChaveiro LugarDoChaveiro::doArquivoDeInformacoes(const QString& caminho) {
    return desteProcesso(Informacoes::ler(caminho).value(QStringLiteral("keychain-access-groups")));
}

QString LugarDoChaveiro::descricao() const {
    if (tipo_ == Tipo::arquivo)
        return QStringLiteral("arquivo");
    // Data protection shows its group inside the parentheses.
    return QStringLiteral("protecaoDeDados(%1)").arg(grupo_);
}

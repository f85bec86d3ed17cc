/*
 * Manages the XDG autostart entry that reopens the app when the session starts. linhaDeComando
 * turns an executable path into the escaped Exec value, and the constructor picks that path
 * through executavelEstavel. ligar writes the entry under pasta_, situacao reads it back, and
 * desligar deletes it. The file on disk is the only shared state, so every call reads or replaces
 * it whole.
 */
#include "RegistroDoMac.h"

#include "Falha.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

QString RegistroDoMac::pastaPadrao() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

bool RegistroDoMac::partidaDeLogin(const QStringList& argumentos) {
    return argumentos.contains(argumentoDeLogin);
}

QString RegistroDoMac::linhaDeComando(const QString& executavel) {
    // A desktop entry value must fit on one line; a line break would end Exec and start a new key.
    if (executavel.contains(u'\n') || executavel.contains(u'\r'))
        throw FalhaDoSistema(QStringLiteral("O caminho do app não cabe numa entrada de início da sessão."));
    // Dentro das aspas, " ` $ e \ levam barra; % vira %%. Depois, o escape de texto do
    // arquivo dobra cada barra.
    QString argumento;
    for (const QChar c : executavel) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') argumento += u'\\';
        if (c == u'%') argumento += u'%';
        argumento += c;
    }
    QString valor = QStringLiteral("\"") + argumento + QStringLiteral("\" ") + argumentoDeLogin;
    valor.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    return valor;
}

QString RegistroDoMac::executavelEstavel(const QString& executavel) {
    const QFileInfo info(executavel);
    QDir pasta = info.absoluteDir();
    if (info.fileName() != QStringLiteral("tavelo"))
        return executavel;
    // versoes/<versão>/tavelo sobe duas pastas até lib/tavelo; o formato plano já está nela.
    if (pasta.cdUp() && pasta.dirName() == QStringLiteral("versoes")) {
        if (!pasta.cdUp())
            return executavel;
    } else {
        pasta = info.absoluteDir();
    }
    const QString app = pasta.absolutePath();
    // From <prefixo>/lib/tavelo this climbs to <prefixo>, so estavel becomes <prefixo>/bin/tavelo.
    if (pasta.dirName() != QStringLiteral("tavelo") || !pasta.cdUp() || pasta.dirName() != QStringLiteral("lib") ||
        !pasta.cdUp())
        return executavel;
    // Só a ligação desta instalação: outra coisa em bin/tavelo não é trocada por este app.
    const QString estavel = pasta.absoluteFilePath(QStringLiteral("bin/tavelo"));
    // canonicalFilePath resolves links and is empty for a missing path. A bin/tavelo that is
    // absent, or that points outside this lib/tavelo, keeps the raw executable.
    const QString destino = QFileInfo(estavel).canonicalFilePath();
    const QString appReal = QFileInfo(app).canonicalFilePath();
    if (destino.isEmpty() || appReal.isEmpty() || !destino.startsWith(appReal + u'/'))
        return executavel;
    return estavel;
}

// An empty executavel is resolved once, at construction, from this process's own path.
RegistroDoMac::RegistroDoMac(QString pasta, QString executavel)
    : pasta_(std::move(pasta)),
      executavel_(executavel.isEmpty() ? executavelEstavel(QCoreApplication::applicationFilePath())
                                       : std::move(executavel)) {}

QString RegistroDoMac::caminho() const { return pasta_ + u'/' + nomeDaEntrada; }

SituacaoDeInicio RegistroDoMac::situacao() const {
    QFile arquivo(caminho());
    // No readable file means there is no entry, so the state is off.
    if (!arquivo.open(QIODevice::ReadOnly)) return SituacaoDeInicio::desligada;
    // Uma entrada escondida ou desligada pelo desktop (ajustes de início da sessão) não abre.
    bool noGrupo = false;
    while (!arquivo.atEnd()) {
        // Each read takes at most 64 KiB, and surrounding spaces are trimmed before matching.
        const QString linha = QString::fromUtf8(arquivo.readLine(64 * 1024)).trimmed();
        if (linha.startsWith(u'[')) {
            noGrupo = linha == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!noGrupo) continue;
        const qsizetype igual = linha.indexOf(u'=');
        if (igual < 0) continue;
        const QString chave = linha.left(igual).trimmed();
        const QString valor = linha.mid(igual + 1).trimmed();
        // Only keys inside [Desktop Entry] count. The first disabling key returns at once; a file
        // with neither key counts as on.
        if ((chave == QStringLiteral("Hidden") && valor == QStringLiteral("true")) ||
            (chave == QStringLiteral("X-GNOME-Autostart-enabled") && valor == QStringLiteral("false")))
            return SituacaoDeInicio::desligada;
    }
    return SituacaoDeInicio::ligada;
}

void RegistroDoMac::ligar() {
    const QString conteudo = QStringLiteral(
                                 "[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=Tavelo\n"
                                 "Comment=Grava as reuniões e entrega as gravações ao Portal\n"
                                 "Exec=%1\n"
                                 "Terminal=false\n"
                                 "X-GNOME-Autostart-enabled=true\n")
                                 .arg(linhaDeComando(executavel_));
    // mkpath also creates missing parent folders, such as the config folder itself.
    if (!QDir().mkpath(pasta_))
        throw FalhaDoSistema(QStringLiteral("Não foi possível criar a pasta de início da sessão."));
    // Temporário na mesma pasta e rename: a entrada nunca fica pela metade.
    QTemporaryFile temporario(pasta_ + QStringLiteral("/.taveloapp-XXXXXX.desktop"));
    const QByteArray bytes = conteudo.toUtf8();
    if (!temporario.open() || temporario.write(bytes) != bytes.size() || !temporario.flush())
        throw FalhaDoSistema(QStringLiteral("Não foi possível escrever a entrada de início da sessão."));
    // Sets mode 0644: the owner can read and write, everyone else can only read.
    temporario.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                              QFileDevice::ReadOther);
    temporario.close();
    // rename replaces an existing entry in a single step. If it fails, the temporary file is still
    // auto-removed when the exception leaves the scope.
    if (std::rename(QFile::encodeName(temporario.fileName()).constData(), QFile::encodeName(caminho()).constData()) != 0)
        throw FalhaDoSistema(QStringLiteral("Não foi possível escrever a entrada de início da sessão."));
    // The file now lives at caminho(), so the temporary object must not delete anything.
    temporario.setAutoRemove(false);
}

void RegistroDoMac::desligar() {
    // ENOENT is ignored, so calling this again, or with no entry present, succeeds.
    if (std::remove(QFile::encodeName(caminho()).constData()) != 0 && errno != ENOENT)
        throw FalhaDoSistema(QStringLiteral("Não foi possível apagar a entrada de início da sessão."));
}

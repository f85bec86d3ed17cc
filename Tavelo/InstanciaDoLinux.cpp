#include "InstanciaDoLinux.h"

#include "inicio/InstanciaUnica.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int esperaMs = 2000;
const QByteArray pedido = QByteArrayLiteral("trazer-para-frente\n");
}

InstanciaDoLinux::InstanciaDoLinux(QString pasta, QObject* pai)
    : QObject(pai), pasta_(std::move(pasta)) {
    if (pasta_.isEmpty())
        pasta_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (pasta_.isEmpty())
        pasta_ = QDir::tempPath() + QStringLiteral("/tavelo-") + QString::number(getuid());
    // Numa pasta que outro usuário possa mexer, alguém se faria passar pela
    // primeira instância: sem pasta segura, o app segue sem a instância única.
    if (!pastaSegura(pasta_))
        pasta_.clear();
    caminho_ = pasta_ + QStringLiteral("/tavelo.sock");
    servidor_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&servidor_, &QLocalServer::newConnection, this, &InstanciaDoLinux::atender);
}

InstanciaDoLinux::~InstanciaDoLinux() = default;

bool InstanciaDoLinux::pastaSegura(const QString& pasta) {
    if (pasta.isEmpty())
        return false;
    const QByteArray caminho = QFile::encodeName(pasta);
    // Cria só a última pasta, já 0700; a de cima tem de existir.
    if (::mkdir(caminho.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat estado {};
    if (::lstat(caminho.constData(), &estado) != 0)
        return false;
    return S_ISDIR(estado.st_mode) && estado.st_uid == ::getuid() && (estado.st_mode & 0077) == 0;
}

bool InstanciaDoLinux::outraEmExecucao() {
    if (pasta_.isEmpty())
        return false;
    // A trava evita que duas partidas simultâneas virem, as duas, a primeira.
    trava_ = std::make_unique<QLockFile>(pasta_ + QStringLiteral("/tavelo.trava"));
    trava_->setStaleLockTime(0);
    trava_->tryLock(5 * esperaMs);
    if (avisarOutra()) {
        trava_.reset();
        return true;
    }
    // Soquete sem dono (partida anterior que caiu): sai do caminho.
    QLocalServer::removeServer(caminho_);
    servidor_.listen(caminho_);
    trava_.reset();
    return false;
}

bool InstanciaDoLinux::avisarOutra() {
    QLocalSocket soquete;
    soquete.connectToServer(caminho_);
    if (!soquete.waitForConnected(esperaMs))
        return false;
    soquete.write(pedido);
    soquete.waitForBytesWritten(esperaMs);
    // A outra responde com o seu pid; se não responder a tempo, ainda assim ela existe.
    if (soquete.waitForReadyRead(esperaMs)) {
        bool ok = false;
        const qint32 pid = soquete.readLine(32).trimmed().toInt(&ok);
        if (ok && !InstanciaUnica::outra({pid}, static_cast<qint32>(getpid())))
            return false;
    }
    return true;
}

void InstanciaDoLinux::atender() {
    while (QLocalSocket* soquete = servidor_.nextPendingConnection()) {
        connect(soquete, &QLocalSocket::disconnected, soquete, &QObject::deleteLater);
        connect(soquete, &QLocalSocket::readyRead, this, [this, soquete] {
            if (!soquete->canReadLine() && soquete->bytesAvailable() < pedido.size())
                return;
            const QByteArray linha = soquete->readLine(pedido.size() + 1);
            soquete->write(QByteArray::number(static_cast<qint32>(getpid())) + '\n');
            soquete->flush();
            soquete->disconnectFromServer();
            if (linha == pedido)
                emit trazerParaFrente();
        });
    }
}

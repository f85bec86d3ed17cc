#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Um barramento de sessão próprio, sem nenhum serviço ativável: nada que a máquina tenha
// instalado (o servidor de notificações do Plasma, o chaveiro) sobe sozinho por ele.
class BarramentoVazio {
public:
    BarramentoVazio() {
        const QString conf = pasta_.filePath(QStringLiteral("sessao.conf"));
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write(QStringLiteral(
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                    .arg(pasta_.filePath(QStringLiteral("bus")))
                    .toUtf8());
        f.close();
        QProcess p;
        p.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + conf, QStringLiteral("--fork"),
                                                QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
        if (!p.waitForFinished(10000) || p.exitCode() != 0)
            return;
        const QList<QByteArray> linhas = p.readAllStandardOutput().trimmed().split('\n');
        if (linhas.size() < 2)
            return;
        endereco_ = QString::fromUtf8(linhas[0].trimmed());
        pid_ = linhas[1].trimmed().toLongLong();
    }
    ~BarramentoVazio() {
        if (pid_ > 0)
            QProcess::execute(QStringLiteral("kill"), {QString::number(pid_)});
    }
    const QString& endereco() const { return endereco_; }

private:
    QTemporaryDir pasta_;
    QString endereco_;
    qint64 pid_ = 0;
};

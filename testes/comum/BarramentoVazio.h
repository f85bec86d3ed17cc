#pragma once

#include <QProcess>
#include <QString>

// Um barramento de sessão próprio, sem nenhum serviço ativável (testes/barramento-dos-testes.conf,
// o mesmo dos serviços do CI): nada que a máquina tenha instalado (o servidor de notificações do
// Plasma, o chaveiro) sobe sozinho por ele.
class BarramentoVazio {
public:
    BarramentoVazio() {
        QProcess p;
        p.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=" TAVELO_BARRAMENTO_DOS_TESTES),
                                                QStringLiteral("--fork"), QStringLiteral("--print-address=1"),
                                                QStringLiteral("--print-pid=1")});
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
    QString endereco_;
    qint64 pid_ = 0;
};

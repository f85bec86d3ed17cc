/*
 * Captures the messages of one logging category while the object lives, by installing a
 * process-wide Qt message handler and restoring the previous one in the destructor. The category
 * and the captured lines sit in function-local statics because the handler is a plain function
 * pointer with no object to reach.
 */
#pragma once

#include <QLoggingCategory>
#include <QStringList>

// Captura as mensagens de uma categoria de registro como "nível: texto"
// (info, warning, critical) enquanto o objeto vive.
class RegistroCapturado {
public:
    explicit RegistroCapturado(const char* categoria = "taveloapp.chaveiro") {
        categoria_() = categoria;
        // Starting empty means linhas() shows only what was logged during this instance's life.
        linhas_().clear();
        anterior_ = qInstallMessageHandler(&RegistroCapturado::tratar);
    }
    ~RegistroCapturado() { qInstallMessageHandler(anterior_); }

    RegistroCapturado(const RegistroCapturado&) = delete;
    RegistroCapturado& operator=(const RegistroCapturado&) = delete;

    QStringList linhas() const { return linhas_(); }

private:
    static QByteArray& categoria_() {
        static QByteArray c;
        return c;
    }
    static QStringList& linhas_() {
        static QStringList l;
        return l;
    }
    static void tratar(QtMsgType tipo, const QMessageLogContext& contexto, const QString& texto) {
        // Messages from other categories, or with no category, are dropped and are not passed on
        // to the previous handler.
        if (!contexto.category || categoria_() != contexto.category)
            return;
        const char* nivel = "debug";
        switch (tipo) {
        case QtInfoMsg: nivel = "info"; break;
        case QtWarningMsg: nivel = "warning"; break;
        case QtCriticalMsg: nivel = "critical"; break;
        case QtFatalMsg: nivel = "fatal"; break;
        case QtDebugMsg: break;
        }
        linhas_().append(QStringLiteral("%1: %2").arg(QLatin1String(nivel), texto));
    }

    QtMessageHandler anterior_;
};

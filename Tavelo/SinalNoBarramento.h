#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantList>

// Um sinal D-Bus montado e mandado direto. Os sinais declarados nos adaptadores ficam para a
// introspecção; os que saem a cada segundo gravando (rótulo, dica, linhas do menu) vão por
// aqui, sem o repasse genérico do adaptador, que a cada emissão procura os tipos pelo nome.
inline void enviarSinal(const QDBusConnection& barramento, const QString& caminho, const QString& interface,
                        const QString& nome, const QVariantList& argumentos = {}) {
    QDBusMessage sinal = QDBusMessage::createSignal(caminho, interface, nome);
    sinal.setArguments(argumentos);
    barramento.send(sinal);
}

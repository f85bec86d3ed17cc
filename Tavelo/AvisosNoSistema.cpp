/*
 * Sends one notice at a time to the desktop notification service over D-Bus and keeps it in step
 * with what the caller wants. mostrar records the wanted notice in atual_. enviar issues an
 * asynchronous Notify call that reuses id_, so new content replaces the old, and only one call is
 * in flight at a time, tracked by esperando_. When the reply arrives, the id is stored and then
 * either a close requested meanwhile is carried out or a newer atual_ is sent. ActionInvoked and
 * NotificationClosed signals are matched against id_ to report button presses and to forget a
 * closed notice.
 */
#include "AvisosNoSistema.h"

#include "IdentidadeDoApp.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString caminho = QStringLiteral("/org/freedesktop/Notifications");
// Timeout in milliseconds for each D-Bus call. A Notify call that errors or times out counts as no
// server.
constexpr int prazo = 5000;

} // namespace

AvisosNoSistema::AvisosNoSistema(QDBusConnection barramento, QObject* pai)
    : QObject(pai), barramento_(std::move(barramento)) {
    barramento_.connect(servico, caminho, servico, QStringLiteral("ActionInvoked"), this,
                        SLOT(acaoInvocada(uint, QString)));
    barramento_.connect(servico, caminho, servico, QStringLiteral("NotificationClosed"), this,
                        SLOT(fechada(uint, uint)));
}

void AvisosNoSistema::mostrar(const Aviso& aviso, bool novo) {
    // Uma atualização só vale para o aviso aberto: fechado pela pessoa, não volta.
    if (!novo && (!aberto_ || atual_ == aviso))
        return;
    // Clearing enviado_ makes enviar send even if the content equals the last one sent.
    if (novo)
        enviado_.reset();
    atual_ = aviso;
    fecharAoChegar_ = false;
    aberto_ = true;
    // While a call is pending, the reply handler sends the latest atual_.
    if (!esperando_)
        enviar();
}

void AvisosNoSistema::enviar() {
    // Skips when nothing is wanted, or when the same content already went out under a known id.
    if (!atual_ || (enviado_ == atual_ && id_))
        return;
    const Aviso aviso = *atual_;
    QStringList acoes;
    // Action keys are the indices as text, paired with their titles, e.g. ["0","Gravar","1","Agora
    // não"]. acaoInvocada parses the key back into an index.
    for (qsizetype i = 0; i < aviso.acoes.size(); ++i)
        acoes << QString::number(i) << aviso.acoes.at(i);
    QVariantMap dicas{{QStringLiteral("desktop-entry"), IdentidadeDoApp::id},
                      // 2 = crítica: o GNOME não recolhe o aviso enquanto ele precisa ficar. Sem
                      // "resident": com ele, o GNOME não mostra o aviso do app que está em foco.
                      {QStringLiteral("urgency"), QVariant::fromValue<uchar>(aviso.fica ? 2 : 1)}};
    QDBusMessage pedido = QDBusMessage::createMethodCall(servico, caminho, servico, QStringLiteral("Notify"));
    pedido << QStringLiteral("Tavelo") << id_.value_or(0) << IdentidadeDoApp::id << aviso.titulo << aviso.texto
           << acoes << dicas << (aviso.fica ? 0 : -1);
    esperando_ = true;
    // Recorded before the reply arrives, so a mostrar with the same content in the meantime is not
    // resent.
    enviado_ = aviso;
    auto* espera = new QDBusPendingCallWatcher(barramento_.asyncCall(pedido, prazo), this);
    connect(espera, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* chamada) {
        chamada->deleteLater();
        esperando_ = false;
        const QDBusPendingReply<uint> resposta = *chamada;
        if (resposta.isError()) {
            // On error the notice counts as closed, and semServidor lets the owner switch to
            // another display.
            enviado_.reset();
            aberto_ = false;
            emit semServidor();
            return;
        }
        id_ = resposta.value();
        if (fecharAoChegar_) {
            fechar();
            return;
        }
        // O que mudou enquanto a resposta não vinha.
        if (atual_ != enviado_)
            enviar();
    });
}

void AvisosNoSistema::fechar() {
    aberto_ = false;
    atual_.reset();
    // The id is still unknown while Notify is pending, so the close waits for the reply.
    if (esperando_) {
        fecharAoChegar_ = true;
        return;
    }
    if (!id_)
        return;
    QDBusMessage pedido =
        QDBusMessage::createMethodCall(servico, caminho, servico, QStringLiteral("CloseNotification"));
    pedido << *id_;
    barramento_.asyncCall(pedido, prazo);
    enviado_.reset();
}

void AvisosNoSistema::acaoInvocada(uint id, const QString& chave) {
    if (!id_ || id != *id_)
        return;
    bool numero = false;
    // Keys that are not numbers are ignored.
    const int indice = chave.toInt(&numero);
    if (numero)
        emit acionada(indice);
}

void AvisosNoSistema::fechada(uint id, uint) {
    // Signals about other notices on the bus are ignored.
    if (!id_ || id != *id_)
        return;
    // Fechado pela pessoa, pelo tempo ou por nós: o próximo aviso é outro.
    id_.reset();
    enviado_.reset();
    aberto_ = false;
    atual_.reset();
}

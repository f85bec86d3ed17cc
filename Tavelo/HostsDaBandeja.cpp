/*
 * Decides whether a D-Bus caller may drive the tray menu by keeping a set of tray hosts' unique
 * bus names in `donos_`. `conferir` answers at once for a known owner. Otherwise it queues the
 * request and, if no refresh is running, `atualizar` starts one: ListNames and the watcher's host
 * property fill a shared Retrato, `resolver` turns well-known names into owners with GetNameOwner,
 * and `concluir` swaps in the new set and answers every queued request. Only one refresh runs at a
 * time, and requests arriving meanwhile join the queue.
 */
#include "HostsDaBandeja.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace {

// Prazo de cada chamada ao barramento e ao vigia.
constexpr int prazo = 2000;

const QString servicoDoBarramento = QStringLiteral("org.freedesktop.DBus");

// Property Get replies wrap the value in a variant that may still hold a marshalled D-Bus array;
// this unwraps both layers, and falls back to toStringList otherwise.
QStringList listaDe(const QVariant& valor) {
    const QVariant dentro = valor.canConvert<QDBusVariant>() ? valor.value<QDBusVariant>().variant() : valor;
    if (dentro.canConvert<QDBusArgument>())
        return qdbus_cast<QStringList>(dentro.value<QDBusArgument>());
    return dentro.toStringList();
}

} // namespace

// The state of one refresh, shared by the reply callbacks through shared_ptr so it lives until the
// last reply arrives.
struct HostsDaBandeja::Retrato {
    QStringList nomes;            // os nomes do barramento
    QStringList listados;         // RegisteredStatusNotifierHosts, quando o vigia a tem
    bool vigiaLista = false;
    int faltam = 0;               // respostas ainda por chegar
    QSet<QString> donos;
};

HostsDaBandeja::HostsDaBandeja(QDBusConnection barramento, QObject* pai)
    : QObject(pai), barramento_(std::move(barramento)) {}

bool HostsDaBandeja::nomeDeHost(const QString& nome) {
    return nome.startsWith(QLatin1String("org.kde.StatusNotifierHost-"))
        || nome.startsWith(QLatin1String("org.freedesktop.StatusNotifierHost-"));
}

void HostsDaBandeja::conferir(const QString& remetente, std::function<void(bool)> resposta) {
    // Only a hit answers at once; an unknown sender always waits for a new snapshot, so a host
    // that appeared since the last one is found.
    if (retratado_ && donos_.contains(remetente)) {
        resposta(true);
        return;
    }
    pendentes_.append({remetente, std::move(resposta)});
    if (!atualizando_)
        atualizar();
}

void HostsDaBandeja::chamar(const QDBusMessage& pedido, std::function<void(const QDBusMessage&)> resposta) {
    // The watcher is parented to this object and deleted after its reply. With the timeout, every
    // call ends in a reply or an error, so the counters reach zero.
    auto* espera = new QDBusPendingCallWatcher(barramento_.asyncCall(pedido, prazo), this);
    connect(espera, &QDBusPendingCallWatcher::finished, this,
            [resposta = std::move(resposta)](QDBusPendingCallWatcher* chamada) {
                chamada->deleteLater();
                resposta(chamada->reply());
            });
}

void HostsDaBandeja::atualizar() {
    atualizando_ = true;
    auto retrato = std::make_shared<Retrato>();
    // `passo` runs `resolver` after both replies, in whichever order they come; failed calls still
    // count down.
    retrato->faltam = 2;
    const auto passo = [this, retrato] {
        if (--retrato->faltam == 0)
            resolver(retrato);
    };
    chamar(QDBusMessage::createMethodCall(servicoDoBarramento, QStringLiteral("/org/freedesktop/DBus"),
                                          servicoDoBarramento, QStringLiteral("ListNames")),
           [retrato, passo](const QDBusMessage& r) {
               if (r.type() == QDBusMessage::ReplyMessage)
                   retrato->nomes = r.arguments().value(0).toStringList();
               passo();
           });
    QDBusMessage lista = QDBusMessage::createMethodCall(vigia, QStringLiteral("/StatusNotifierWatcher"),
                                                        QStringLiteral("org.freedesktop.DBus.Properties"),
                                                        QStringLiteral("Get"));
    lista << vigia << QStringLiteral("RegisteredStatusNotifierHosts");
    chamar(lista, [retrato, passo](const QDBusMessage& r) {
        if (r.type() == QDBusMessage::ReplyMessage) {
            retrato->listados = listaDe(r.arguments().value(0));
            // Only a successful reply sets `vigiaLista`; an error sends `resolver` to the fallback
            // of the watcher's owner plus conventional host names.
            retrato->vigiaLista = true;
        }
        passo();
    });
}

void HostsDaBandeja::resolver(const std::shared_ptr<Retrato>& retrato) {
    QStringList procurados;
    // When the watcher lists hosts, that list alone is used, even if it is empty.
    if (retrato->vigiaLista) {
        procurados = retrato->listados;
    } else {
        if (retrato->nomes.contains(vigia))
            procurados << vigia;
        for (const QString& nome : std::as_const(retrato->nomes))
            if (nomeDeHost(nome))
                procurados << nome;
    }
    QStringList porResolver;
    for (const QString& nome : std::as_const(procurados)) {
        // Names starting with ':' are already unique names and go straight into the set;
        // well-known names need a lookup.
        if (nome.startsWith(QLatin1Char(':')))
            retrato->donos.insert(nome);
        else if (!nome.isEmpty())
            porResolver << nome;
    }
    if (porResolver.isEmpty()) {
        concluir(retrato->donos);
        return;
    }
    // The counter is reused for the lookups: with the watcher plus one host name there are 2
    // lookups, and `concluir` runs after the second reply.
    retrato->faltam = int(porResolver.size());
    for (const QString& nome : std::as_const(porResolver)) {
        QDBusMessage dono = QDBusMessage::createMethodCall(servicoDoBarramento, QStringLiteral("/org/freedesktop/DBus"),
                                                           servicoDoBarramento, QStringLiteral("GetNameOwner"));
        dono << nome;
        chamar(dono, [this, retrato](const QDBusMessage& r) {
            if (r.type() == QDBusMessage::ReplyMessage) {
                const QString unico = r.arguments().value(0).toString();
                // A failed lookup, for example a name that vanished meanwhile, adds nothing.
                if (!unico.isEmpty())
                    retrato->donos.insert(unico);
            }
            if (--retrato->faltam == 0)
                concluir(retrato->donos);
        });
    }
}

void HostsDaBandeja::concluir(QSet<QString> donos) {
    // O retrato novo vale inteiro antes de qualquer resposta.
    donos_ = std::move(donos);
    // When no owner was found, the empty set makes every queued sender pass.
    retratado_ = true;
    atualizando_ = false;
    // The queue is emptied before the callbacks run, so a callback that calls `conferir` appends
    // to a fresh list instead of the one being walked.
    const auto pendentes = std::exchange(pendentes_, {});
    for (const auto& [remetente, resposta] : pendentes)
        resposta(donos_.isEmpty() || donos_.contains(remetente));
}

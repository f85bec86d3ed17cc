/*
 * Marshals the menu structs to and from D-Bus and serves the tray icon's menu as a single flat
 * level built from the panel lines. MenuDaBandeja holds the current lines and builds layouts and
 * property maps from them on request. mudarLinhas compares the old and new lines and emits
 * signals, which the adaptor forwards to the bus through enviar; nothing is sent until exportar
 * has succeeded. Clicks go through receber, which holds back the reply until hosts_ has checked
 * the sender, then queues the actions to run afterwards. The constructor registers the metatypes,
 * and this must happen before the object is exported.
 */
#include "MenuDaBandeja.h"

#include "SinalNoBarramento.h"

#include <QDBusMetaType>
#include <QPointer>

#include <algorithm>

using ConteudoDoPainel::Acao;
using ConteudoDoPainel::Linha;

// Each child is written as a variant that wraps another ItemDoMenu, recursively, so ItemDoMenu
// must already be registered for the QDBusVariant to marshal.
QDBusArgument& operator<<(QDBusArgument& a, const ItemDoMenu& item) {
    a.beginStructure();
    a << item.id << item.propriedades;
    a.beginArray(qMetaTypeId<QDBusVariant>());
    for (const ItemDoMenu& filho : item.filhos)
        a << QDBusVariant(QVariant::fromValue(filho));
    a.endArray();
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, ItemDoMenu& item) {
    a.beginStructure();
    a >> item.id >> item.propriedades;
    a.beginArray();
    item.filhos.clear();
    while (!a.atEnd()) {
        QDBusVariant variante;
        a >> variante;
        const QVariant v = variante.variant();
        // A child that comes off the bus is still an unparsed nested QDBusArgument, while one
        // built in the process already holds an ItemDoMenu; both cases are handled.
        if (v.canConvert<QDBusArgument>())
            item.filhos.append(qdbus_cast<ItemDoMenu>(v.value<QDBusArgument>()));
        else
            item.filhos.append(v.value<ItemDoMenu>());
    }
    a.endArray();
    a.endStructure();
    return a;
}

QDBusArgument& operator<<(QDBusArgument& a, const PropriedadesDoItem& item) {
    a.beginStructure();
    a << item.id << item.propriedades;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, PropriedadesDoItem& item) {
    a.beginStructure();
    a >> item.id >> item.propriedades;
    a.endStructure();
    return a;
}

QDBusArgument& operator<<(QDBusArgument& a, const RetiradasDoItem& item) {
    a.beginStructure();
    a << item.id << item.nomes;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, RetiradasDoItem& item) {
    a.beginStructure();
    a >> item.id >> item.nomes;
    a.endStructure();
    return a;
}

QDBusArgument& operator<<(QDBusArgument& a, const EventoDoMenu& evento) {
    a.beginStructure();
    a << evento.id << evento.evento << evento.dado << evento.instante;
    a.endStructure();
    return a;
}

const QDBusArgument& operator>>(const QDBusArgument& a, EventoDoMenu& evento) {
    a.beginStructure();
    a >> evento.id >> evento.evento >> evento.dado >> evento.instante;
    a.endStructure();
    return a;
}

// hosts_ is built from barramento_ after the move, which works because barramento_ is declared
// before hosts_.
MenuDaBandeja::MenuDaBandeja(QDBusConnection barramento, QObject* pai)
    : QObject(pai), barramento_(std::move(barramento)), hosts_(barramento_) {
    qDBusRegisterMetaType<ItemDoMenu>();
    qDBusRegisterMetaType<PropriedadesDoItem>();
    qDBusRegisterMetaType<QList<PropriedadesDoItem>>();
    qDBusRegisterMetaType<RetiradasDoItem>();
    qDBusRegisterMetaType<QList<RetiradasDoItem>>();
    qDBusRegisterMetaType<EventoDoMenu>();
    qDBusRegisterMetaType<QList<EventoDoMenu>>();
    qDBusRegisterMetaType<QList<int>>();
    // The adaptor is a child of this object, so registerObject with ExportAdaptors exposes it and
    // it is destroyed along with the menu.
    new AdaptadorDoMenu(this);
}

MenuDaBandeja::~MenuDaBandeja() {
    if (exportado_)
        barramento_.unregisterObject(caminho);
}

void MenuDaBandeja::enviar(const QString& sinal, const QVariantList& argumentos) {
    if (exportado_)
        enviarSinal(barramento_, caminho, QStringLiteral("com.canonical.dbusmenu"), sinal, argumentos);
}

// A failed registration can be retried later; once it succeeds, further calls do not register
// again.
bool MenuDaBandeja::exportar() {
    if (!exportado_)
        exportado_ = barramento_.registerObject(caminho, this, QDBusConnection::ExportAdaptors);
    return exportado_;
}

// For example, the text "a_b" becomes the label "a__b". A line whose action is nenhuma also gets
// enabled=false. A non-empty nomes keeps only the listed keys the line actually has, so
// {"label","type"} on an ordinary line returns just label.
QVariantMap MenuDaBandeja::propriedadesDa(const Linha& linha, const QStringList& nomes) {
    QVariantMap p;
    if (linha.separador) {
        p.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        // O sublinhado marca o atalho no protocolo: um literal vai dobrado.
        QString texto = linha.texto;
        p.insert(QStringLiteral("label"), texto.replace(QLatin1Char('_'), QStringLiteral("__")));
        if (linha.acao == Acao::nenhuma)
            p.insert(QStringLiteral("enabled"), false);
        if (linha.alerta)
            p.insert(QStringLiteral("disposition"), QStringLiteral("warning"));
    }
    if (nomes.isEmpty())
        return p;
    QVariantMap pedidas;
    for (const QString& nome : nomes)
        if (p.contains(nome))
            pedidas.insert(nome, p.value(nome));
    return pedidas;
}

void MenuDaBandeja::mudarLinhas(const QList<Linha>& linhas) {
    // An identical list sends no signal at all.
    if (linhas == linhas_)
        return;
    // The structure counts as the same only when the size matches and each position keeps its id
    // and separator flag. Going from [1,2] to [1,2] with new texts sends only properties; going
    // from [1,2] to [2,1] raises the revision.
    bool mesmaEstrutura = linhas.size() == linhas_.size();
    for (qsizetype i = 0; mesmaEstrutura && i < linhas.size(); ++i)
        mesmaEstrutura = linhas[i].id == linhas_[i].id && linhas[i].separador == linhas_[i].separador;
    const QList<Linha> antes = std::exchange(linhas_, linhas);
    // As propriedades novas das linhas que ficaram: hosts que guardam os itens pelo id
    // (a extensão do GNOME) não as relêem só com a revisão nova do arranjo.
    QList<PropriedadesDoItem> mudados;
    QList<RetiradasDoItem> retirados;
    for (const Linha& nova : linhas_) {
        // Lines are matched by id, not by position. A new id is skipped here because hosts reach
        // it through the new layout revision.
        const auto velha = std::find_if(antes.cbegin(), antes.cend(), [&](const Linha& l) { return l.id == nova.id; });
        if (velha == antes.cend() || *velha == nova)
            continue;
        const QVariantMap novas = propriedadesDa(nova);
        const QVariantMap velhas = propriedadesDa(*velha);
        mudados.append({nova.id, novas});
        QStringList fora;
        for (auto it = velhas.cbegin(); it != velhas.cend(); ++it)
            if (!novas.contains(it.key()))
                fora << it.key();
        if (!fora.isEmpty())
            retirados.append({nova.id, fora});
    }
    if (!mesmaEstrutura) {
        // The revision is incremented before the signal goes out, so a GetLayout prompted by the
        // signal already returns the new value.
        ++revisao_;
        emit arranjoMudou(revisao_, 0);
    }
    if (!mudados.isEmpty() || !retirados.isEmpty())
        emit itensMudaram(mudados, retirados);
}

// With pai 0 the root is returned. Depth 0 leaves its children out, and any other depth, including
// -1, lists every line. An unknown pai gives back an empty item carrying that id.
ItemDoMenu MenuDaBandeja::arranjo(int pai, int profundidade, const QStringList& nomes) const {
    ItemDoMenu raiz{0, {{QStringLiteral("children-display"), QStringLiteral("submenu")}}, {}};
    if (pai != 0) {
        // Um nível só: os itens não têm filhos.
        for (const Linha& l : linhas_)
            if (l.id == pai)
                return {l.id, propriedadesDa(l, nomes), {}};
        return {pai, {}, {}};
    }
    if (profundidade != 0)
        for (const Linha& l : linhas_)
            raiz.filhos.append({l.id, propriedadesDa(l, nomes), {}});
    return raiz;
}

// An empty ids list means all lines. The output follows the order of linhas_, not of ids, and
// unknown ids are dropped.
QList<PropriedadesDoItem> MenuDaBandeja::propriedades(const QList<int>& ids, const QStringList& nomes) const {
    QList<PropriedadesDoItem> saida;
    for (const Linha& l : linhas_)
        if (ids.isEmpty() || ids.contains(l.id))
            saida.append({l.id, propriedadesDa(l, nomes)});
    return saida;
}

// The full, unfiltered map is used. An unknown id or name returns an invalid QVariant.
QVariant MenuDaBandeja::propriedade(int id, const QString& nome) const {
    for (const Linha& l : linhas_)
        if (l.id == id)
            return propriedadesDa(l).value(nome);
    return {};
}

// Any other event returns true and does nothing. Only a "clicked" on an id with no matching line
// returns false.
bool MenuDaBandeja::evento(int id, const QString& evento) {
    if (evento == QLatin1String("opened") && id == 0) {
        emit menuVaiAbrir();
        return true;
    }
    if (evento != QLatin1String("clicked"))
        return true;
    for (const Linha& l : linhas_) {
        if (l.id == id) {
            if (l.acao != Acao::nenhuma)
                emit acionada(l.acao);
            return true;
        }
    }
    return false;
}

void MenuDaBandeja::receber(const QDBusMessage& pedido, const QList<std::pair<int, QString>>& eventos, bool grupo) {
    // The reply is delayed, so whatever the adaptor slot returns is discarded; the real reply is
    // sent from the callback.
    pedido.setDelayedReply(true);
    // The menu may be destroyed before conferir calls back, so eu is checked before use.
    QPointer<MenuDaBandeja> eu(this);
    hosts_.conferir(pedido.service(), [eu, pedido, eventos, grupo](bool aceito) {
        MenuDaBandeja* menu = eu.data();
        if (menu == nullptr)
            return;
        if (!aceito) {
            menu->barramento_.send(pedido.createErrorReply(
                QDBusError::AccessDenied, QStringLiteral("Só a bandeja do sistema aciona o menu do Tavelo.")));
            return;
        }
        QList<int> erros;
        for (const auto& [id, evento] : eventos) {
            // Id 0, the root, counts as existing even though no line has that id.
            const bool existe = id == 0 || std::any_of(menu->linhas_.cbegin(), menu->linhas_.cend(),
                                                       [id](const Linha& l) { return l.id == id; });
            if (!existe) {
                erros << id;
                continue;
            }
            // A ação corre depois da resposta: o host não espera o que ela faz.
            QMetaObject::invokeMethod(menu, [eu, id, evento] {
                if (eu)
                    eu->evento(id, evento);
            }, Qt::QueuedConnection);
        }
        // Event gets an empty reply, while EventGroup gets the list of ids that were not found.
        menu->barramento_.send(grupo ? pedido.createReply(QVariant::fromValue(erros)) : pedido.createReply());
    });
}

// mudarLinhas' signals become bus signals here; enviar drops them while the menu is not exported.
AdaptadorDoMenu::AdaptadorDoMenu(MenuDaBandeja* menu) : QDBusAbstractAdaptor(menu), menu_(menu) {
    connect(menu, &MenuDaBandeja::itensMudaram, this,
            [this](const QList<PropriedadesDoItem>& mudadas, const QList<RetiradasDoItem>& retiradas) {
                menu_->enviar(QStringLiteral("ItemsPropertiesUpdated"),
                              {QVariant::fromValue(mudadas), QVariant::fromValue(retiradas)});
            });
    connect(menu, &MenuDaBandeja::arranjoMudou, this, [this](uint revisao, int pai) {
        menu_->enviar(QStringLiteral("LayoutUpdated"), {revisao, pai});
    });
}

// The revision is returned with the layout so the host can compare it with the one in
// LayoutUpdated.
uint AdaptadorDoMenu::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                ItemDoMenu& layout) {
    layout = menu_->arranjo(parentId, recursionDepth, propertyNames);
    return menu_->revisao();
}

QList<PropriedadesDoItem> AdaptadorDoMenu::GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames) {
    return menu_->propriedades(ids, propertyNames);
}

QDBusVariant AdaptadorDoMenu::GetProperty(int id, const QString& name) {
    return QDBusVariant(menu_->propriedade(id, name));
}

// The event data and timestamp are ignored.
void AdaptadorDoMenu::Event(int id, const QString& eventId, const QDBusVariant&, uint, const QDBusMessage& pedido) {
    menu_->receber(pedido, {{id, eventId}}, false);
}

QList<int> AdaptadorDoMenu::EventGroup(const QList<EventoDoMenu>& events, const QDBusMessage& pedido) {
    QList<std::pair<int, QString>> eventos;
    for (const EventoDoMenu& e : events)
        eventos.append({e.id, e.evento});
    menu_->receber(pedido, eventos, true);
    return {};  // a resposta vai depois de conferido o remetente
}

// Returning false tells the host the layout needs no refresh.
bool AdaptadorDoMenu::AboutToShow(int id) {
    if (id == 0)
        emit menu_->menuVaiAbrir();
    return false;
}

// No updates are requested, and unknown ids are not reported as errors.
QList<int> AdaptadorDoMenu::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    idErrors.clear();
    if (ids.contains(0))
        emit menu_->menuVaiAbrir();
    return {};
}

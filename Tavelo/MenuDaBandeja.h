#pragma once

#include "ConteudoDoPainel.h"
#include "HostsDaBandeja.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// Um item do menu no formato do protocolo: (id, propriedades, filhos como variantes).
struct ItemDoMenu {
    int id = 0;
    QVariantMap propriedades;
    QList<ItemDoMenu> filhos;
};
// As propriedades de um item: (id, propriedades).
struct PropriedadesDoItem {
    int id = 0;
    QVariantMap propriedades;
};
// Propriedades retiradas de um item: (id, nomes).
struct RetiradasDoItem {
    int id = 0;
    QStringList nomes;
};
// Um evento de um grupo: (id, evento, dado, instante).
struct EventoDoMenu {
    int id = 0;
    QString evento;
    QDBusVariant dado;
    uint instante = 0;
};
Q_DECLARE_METATYPE(ItemDoMenu)
Q_DECLARE_METATYPE(PropriedadesDoItem)
Q_DECLARE_METATYPE(RetiradasDoItem)
Q_DECLARE_METATYPE(EventoDoMenu)
QDBusArgument& operator<<(QDBusArgument& a, const ItemDoMenu& item);
const QDBusArgument& operator>>(const QDBusArgument& a, ItemDoMenu& item);
QDBusArgument& operator<<(QDBusArgument& a, const PropriedadesDoItem& item);
const QDBusArgument& operator>>(const QDBusArgument& a, PropriedadesDoItem& item);
QDBusArgument& operator<<(QDBusArgument& a, const RetiradasDoItem& item);
const QDBusArgument& operator>>(const QDBusArgument& a, RetiradasDoItem& item);
QDBusArgument& operator<<(QDBusArgument& a, const EventoDoMenu& evento);
const QDBusArgument& operator>>(const QDBusArgument& a, EventoDoMenu& evento);

// O menu do ícone da bandeja exportado pelo protocolo com.canonical.dbusmenu, que o
// host (a barra) desenha junto do ícone: um nível só, com as linhas de ConteudoDoPainel.
// Os textos que mudam vão como propriedades novas dos itens (o relógio da gravação);
// quando a estrutura muda, vai também uma revisão nova do arranjo. Qualquer programa da
// sessão fala no barramento: os cliques (Event, EventGroup) só valem vindos de um host da
// bandeja (HostsDaBandeja); os outros recebem um erro e nada acontece.
class MenuDaBandeja : public QObject {
    Q_OBJECT
public:
    static inline const QString caminho = QStringLiteral("/MenuBar");

    explicit MenuDaBandeja(QDBusConnection barramento, QObject* pai = nullptr);
    ~MenuDaBandeja() override;

    // Exporta o objeto na conexão; falso se o caminho já estava tomado.
    bool exportar();
    // Um sinal da interface do menu no barramento, se o menu está exportado.
    void enviar(const QString& sinal, const QVariantList& argumentos = {});
    void mudarLinhas(const QList<ConteudoDoPainel::Linha>& linhas);
    const QList<ConteudoDoPainel::Linha>& linhas() const { return linhas_; }
    uint revisao() const { return revisao_; }

    // Para o adaptador.
    ItemDoMenu arranjo(int pai, int profundidade, const QStringList& nomes) const;
    QList<PropriedadesDoItem> propriedades(const QList<int>& ids, const QStringList& nomes) const;
    QVariant propriedade(int id, const QString& nome) const;
    bool evento(int id, const QString& evento);
    // Os cliques de um pedido (Event ou EventGroup): conferido o remetente, responde o
    // pedido (em grupo, com os ids que não existem) e roda as ações depois da resposta.
    void receber(const QDBusMessage& pedido, const QList<std::pair<int, QString>>& eventos, bool grupo);
    HostsDaBandeja& hosts() { return hosts_; }

signals:
    // Uma linha com ação foi clicada.
    void acionada(ConteudoDoPainel::Acao acao);
    void menuVaiAbrir();

    // Para o adaptador.
    void itensMudaram(const QList<PropriedadesDoItem>& mudados, const QList<RetiradasDoItem>& retirados);
    void arranjoMudou(uint revisao, int pai);

private:
    static QVariantMap propriedadesDa(const ConteudoDoPainel::Linha& linha, const QStringList& nomes = {});

    QDBusConnection barramento_;
    HostsDaBandeja hosts_;
    QList<ConteudoDoPainel::Linha> linhas_;
    uint revisao_ = 1;
    bool exportado_ = false;
};

class AdaptadorDoMenu : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ versao)
    Q_PROPERTY(QString TextDirection READ direcao)
    Q_PROPERTY(QString Status READ situacao)
    Q_PROPERTY(QStringList IconThemePath READ temas)

public:
    explicit AdaptadorDoMenu(MenuDaBandeja* menu);

    uint versao() const { return 3; }
    QString direcao() const { return QStringLiteral("ltr"); }
    QString situacao() const { return QStringLiteral("normal"); }
    QStringList temas() const { return {}; }

public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, ItemDoMenu& layout);
    QList<PropriedadesDoItem> GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp, const QDBusMessage& pedido);
    QList<int> EventGroup(const QList<EventoDoMenu>& events, const QDBusMessage& pedido);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

signals:
    // Declarados para a introspecção; os dois primeiros saem por MenuDaBandeja::enviar.
    void ItemsPropertiesUpdated(const QList<PropriedadesDoItem>& updatedProps,
                                const QList<RetiradasDoItem>& removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    MenuDaBandeja* menu_;
};

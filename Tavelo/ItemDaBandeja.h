#pragma once

#include <QByteArray>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <optional>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

// Uma imagem do protocolo (largura, altura, ARGB32 em ordem de rede).
struct PixmapDoItem {
    int largura = 0;
    int altura = 0;
    QByteArray argb;
};
// A dica: nome do ícone, imagens, título e texto.
struct DicaDoItem {
    QString icone;
    QList<PixmapDoItem> imagens;
    QString titulo;
    QString texto;
};
Q_DECLARE_METATYPE(PixmapDoItem)
Q_DECLARE_METATYPE(DicaDoItem)
QDBusArgument& operator<<(QDBusArgument& argumento, const PixmapDoItem& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argumento, PixmapDoItem& pixmap);
QDBusArgument& operator<<(QDBusArgument& argumento, const DicaDoItem& dica);
const QDBusArgument& operator>>(const QDBusArgument& argumento, DicaDoItem& dica);

// O ícone na barra pelo protocolo StatusNotifierItem, falado direto no D-Bus da sessão:
// o GNOME (com a extensão AppIndicator) e o KDE o mostram com o nome de um ícone do
// tema (simbólico, que a barra pinta), o rótulo ao lado (XAyatanaLabel: o tempo da
// gravação, "Reunião") e o menu exportado por MenuDaBandeja. O item fica no objeto
// /StatusNotifierItem do nome único da conexão e se registra no vigia
// (org.kde.StatusNotifierWatcher); quando o vigia volta (a barra reiniciou), registra
// de novo. Sem vigia, `registrado()` avisa falso: quem usa cai na bandeja do Qt
// (XEmbed) ou na janela. Nenhuma chamada espera: cada uma tem prazo e responde por sinal.
class ItemDaBandeja : public QObject {
    Q_OBJECT
public:
    static inline const QString vigia = QStringLiteral("org.kde.StatusNotifierWatcher");
    static inline const QString caminho = QStringLiteral("/StatusNotifierItem");

    // `menu`: o caminho do menu (com.canonical.dbusmenu) já exportado na mesma conexão.
    ItemDaBandeja(QDBusConnection barramento, QDBusObjectPath menu, QObject* pai = nullptr);
    ~ItemDaBandeja() override;

    // Exporta o objeto e pede o registro ao vigia (responde por `registrado`).
    void registrar();
    std::optional<bool> estaRegistrado() const { return registrado_; }

    void mudarIcone(const QString& nome, const QList<PixmapDoItem>& imagens);
    void mudarRotulo(const QString& rotulo);
    void mudarDica(const QString& titulo, const QString& texto);
    // O menu abre no clique principal (hosts que respeitam ItemIsMenu): no Wayland, onde
    // o painel não pode ir até o ícone.
    void mudarSoMenu(bool soMenu) { soMenu_ = soMenu; }
    // O clique principal (Activate) é recusado com um erro, e o host abre o menu no lugar:
    // o Plasma 5 chama Activate mesmo com ItemIsMenu e só abre o menu quando ele falha.
    void mudarMenuNoClique(bool menuNoClique) { menuNoClique_ = menuNoClique; }
    // A regra, pelo nome da plataforma do Qt e pelo XDG_CURRENT_DESKTOP: no Wayland do KDE.
    static bool precisaDeMenuNoClique(const QString& plataforma, const QString& desktop);

    QString id() const;
    QString titulo() const { return QStringLiteral("Tavelo"); }
    QString nomeDoIcone() const { return icone_; }
    QList<PixmapDoItem> imagens() const { return imagens_; }
    QString rotulo() const { return rotulo_; }
    DicaDoItem dica() const;
    QDBusObjectPath menu() const { return menu_; }
    bool soMenu() const { return soMenu_; }

    static PixmapDoItem pixmap(const QImage& imagem);

    // Chamados pelo adaptador (o host). `ativar` responde falso quando o clique é recusado.
    bool ativar(int x, int y);
    void recusar(const QDBusMessage& pedido);
    void ativarSecundario(int x, int y);
    void pedirMenu(int x, int y);
    // Um sinal da interface do item no barramento, se o item está exportado.
    void enviar(const QString& sinal, const QVariantList& argumentos = {});

signals:
    // O clique no ícone, com o ponto na tela que o host informa (0, 0 quando não informa).
    void ativado(QPoint ponto);
    // O clique do meio ou o segundo clique: a janela principal.
    void ativadoSecundario();
    // O registro no vigia: verdadeiro quando aceito, falso sem vigia ou com recusa.
    void registrado(bool aceito);

    // Para o adaptador.
    void iconeMudou();
    void rotuloMudou(const QString& rotulo, const QString& guia);
    void dicaMudou();

private:
    void pedirRegistro();

    QDBusConnection barramento_;
    QDBusObjectPath menu_;
    QDBusServiceWatcher* observador_ = nullptr;
    QString icone_;
    QList<PixmapDoItem> imagens_;
    QString rotulo_;
    QString tituloDaDica_;
    QString textoDaDica_;
    bool soMenu_ = false;
    bool menuNoClique_ = false;
    bool exportado_ = false;
    std::optional<bool> registrado_;
};

// A interface org.kde.StatusNotifierItem do ItemDaBandeja (com as extensões Ayatana
// do rótulo, que o GNOME e o KDE leem).
class AdaptadorDoItem : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ categoria)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ titulo)
    Q_PROPERTY(QString Status READ situacao)
    Q_PROPERTY(int WindowId READ janela)
    Q_PROPERTY(QString IconThemePath READ caminhoDoTema)
    Q_PROPERTY(QString IconName READ nomeDoIcone)
    Q_PROPERTY(QList<PixmapDoItem> IconPixmap READ imagens)
    Q_PROPERTY(QString OverlayIconName READ vazio)
    Q_PROPERTY(QList<PixmapDoItem> OverlayIconPixmap READ nenhuma)
    Q_PROPERTY(QString AttentionIconName READ vazio)
    Q_PROPERTY(QList<PixmapDoItem> AttentionIconPixmap READ nenhuma)
    Q_PROPERTY(QString AttentionMovieName READ vazio)
    Q_PROPERTY(DicaDoItem ToolTip READ dica)
    Q_PROPERTY(bool ItemIsMenu READ soMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(QString XAyatanaLabel READ rotulo)
    Q_PROPERTY(QString XAyatanaLabelGuide READ guia)
    Q_PROPERTY(uint XAyatanaOrderingIndex READ ordem)
    Q_PROPERTY(QString IconAccessibleDesc READ titulo)

public:
    explicit AdaptadorDoItem(ItemDaBandeja* item);

    QString categoria() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return item_->id(); }
    QString titulo() const { return item_->titulo(); }
    QString situacao() const { return QStringLiteral("Active"); }
    int janela() const { return 0; }
    QString caminhoDoTema() const { return {}; }
    QString nomeDoIcone() const { return item_->nomeDoIcone(); }
    QList<PixmapDoItem> imagens() const { return item_->imagens(); }
    QString vazio() const { return {}; }
    QList<PixmapDoItem> nenhuma() const { return {}; }
    DicaDoItem dica() const { return item_->dica(); }
    bool soMenu() const { return item_->soMenu(); }
    QDBusObjectPath menu() const { return item_->menu(); }
    QString rotulo() const { return item_->rotulo(); }
    QString guia() const;
    uint ordem() const { return 0; }

public slots:
    void Activate(int x, int y, const QDBusMessage& pedido);
    void SecondaryActivate(int x, int y) { item_->ativarSecundario(x, y); }
    void XAyatanaSecondaryActivate(uint) { item_->ativarSecundario(0, 0); }
    void ContextMenu(int x, int y) { item_->pedirMenu(x, y); }
    void Scroll(int, const QString&) {}
    void ProvideXdgActivationToken(const QString&) {}

signals:
    // Declarados para a introspecção; os que o item manda saem por ItemDaBandeja::enviar.
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);
    void XAyatanaNewLabel(const QString& label, const QString& guide);

private:
    ItemDaBandeja* item_;
};

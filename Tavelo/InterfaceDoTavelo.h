#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

class ItemDaBandeja;
class MenuDaBandeja;
class QQmlApplicationEngine;
class QQuickWindow;
class QSystemTrayIcon;
class TaveloApp;
class VistaDoTavelo;

// A bandeja e as janelas: o ícone na barra (o item StatusNotifierItem, com o ícone
// simbólico, o rótulo e o menu; sem quem o mostre, a bandeja do Qt, das bandejas XEmbed),
// o painel sem moldura perto dele, a janela principal sob demanda e os ganchos que valem
// enquanto o app vive (primeira exibição, acordar do sono, saída, pedidos de janela).
class InterfaceDoTavelo : public QObject {
    Q_OBJECT
public:
    explicit InterfaceDoTavelo(TaveloApp& app, QObject* pai = nullptr);
    ~InterfaceDoTavelo() override;

    // Mostra o ícone (ou, sem bandeja, a janela principal) e roda a retomada do começo.
    void mostrar();

    VistaDoTavelo& vista() const { return *vista_; }
    // O motor das telas; sem tela nenhuma por um tempo ele sai com elas, e volta no próximo pedido.
    QQmlApplicationEngine& motor();
    bool temMotor() const { return motor_ != nullptr; }
    // A janela principal ("principal") e o painel, criados quando pedidos e liberados quando
    // escondidos: fechados, não existem (nulos até o próximo pedido).
    QQuickWindow* janela();
    QQuickWindow* painel();
    QSystemTrayIcon* bandeja() const { return bandeja_.get(); }
    ItemDaBandeja* item() const { return item_.get(); }
    MenuDaBandeja* menu() const { return menu_.get(); }

    // Quanto tempo sem tela nenhuma até as páginas das telas voltarem ao sistema.
    static constexpr int esperaParaDevolverPaginas = 10'000;
    const QTimer& devolucaoAdiada() const { return devolucaoAdiada_; }

    void abrirJanela();
    void trazerParaFrente();
    // Abre o painel no ponto dado (o clique no ícone) ou perto do ícone do Qt; fecha se aberto.
    void alternarPainel(std::optional<QPoint> ponto = std::nullopt);
    // Retomar a conta, conferir a versão, rodar a fila e depois a conferência.
    void retomar();

private slots:
    void antesDeDormir(bool dormindo);

private:
    QQuickWindow* criar(const QString& arquivo);
    // Uma tela que fechou: vai embora (a próxima exibição cria outra).
    void liberar(QQuickWindow* janela);
    void atualizarBandeja();
    void posicionarPainel(std::optional<QPoint> ponto);
    void usarItem(bool aceito);
    void usarBandejaDoQt();
    void devolverPaginas();

    TaveloApp& app_;
    std::unique_ptr<VistaDoTavelo> vista_;
    QObject* desktop_;  // a ponte das janelas com o desktop, a mesma em todo motor
    std::unique_ptr<QQmlApplicationEngine> motor_;  // nulo sem tela por um tempo
    QPointer<QQuickWindow> janela_;
    QPointer<QQuickWindow> painel_;
    std::unique_ptr<QSystemTrayIcon> bandeja_;
    std::unique_ptr<MenuDaBandeja> menu_;
    std::unique_ptr<ItemDaBandeja> item_;
    bool itemRespondeu_ = false;
    bool gravandoNoIcone_ = false;
    bool iconeFeito_ = false;
    QTimer bandejaAdiada_;  // uma atualização da bandeja por volta do laço
    QTimer devolucaoAdiada_;  // com nada na tela por um tempo, as páginas das telas voltam ao sistema
};

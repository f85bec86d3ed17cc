#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;
class QSystemTrayIcon;
class TaveloApp;
class VistaDoTavelo;

// A bandeja e as janelas: o ícone (a marca preenchida, com o estado no ícone e na dica),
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
    QQmlApplicationEngine& motor() const { return *motor_; }
    // A janela principal ("principal"), criada no primeiro pedido.
    QQuickWindow* janela();
    QQuickWindow* painel();
    QSystemTrayIcon* bandeja() const { return bandeja_.get(); }

    void abrirJanela();
    void trazerParaFrente();
    void alternarPainel();
    // Retomar a conta, conferir a versão, rodar a fila e depois a conferência.
    void retomar();

private slots:
    void antesDeDormir(bool dormindo);

private:
    QQuickWindow* criar(const QString& arquivo);
    void atualizarBandeja();
    void posicionarPainel();

    TaveloApp& app_;
    std::unique_ptr<VistaDoTavelo> vista_;
    std::unique_ptr<QQmlApplicationEngine> motor_;
    QPointer<QQuickWindow> janela_;
    QPointer<QQuickWindow> painel_;
    std::unique_ptr<QSystemTrayIcon> bandeja_;
    bool gravandoNoIcone_ = false;
    bool iconeFeito_ = false;
};

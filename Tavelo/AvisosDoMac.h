#pragma once

#include "reuniao/AvisosDeReuniao.h"
#include "tarefas/Tarefa.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct Gravacao;
class AvisosNoSistema;
class Gravador;
class QDBusConnection;
class Notificacoes;
class QQmlEngine;
#include <QQuickItem>
class QQuickWindow;
class Vigia;

// Os avisos flutuantes: um cartão por vez (CartaoDeAviso ou AvisoDeGravacao) numa
// janela sem moldura, sempre no topo, que não toma o foco, a 12 pontos do canto
// de cima à direita da área livre da tela. Onde o app não posiciona janelas (Wayland),
// `usarServidorDoSistema` manda os mesmos cartões ao servidor de notificações: o
// título, o texto e os botões do cartão, atualizados no lugar quando mudam. Cada tipo passa pelo filtro de
// Notificacoes na hora da chamada; um aviso filtrado não faz nada. Um aviso novo
// troca o anterior e cancela o tempo dele. Um botão primeiro esconde o cartão e
// depois age no vigia. Thread principal.
class AvisosDoMac : public QObject, public AvisosDeReuniao {
    Q_OBJECT

public:
    // A distância do cartão às bordas de cima e da direita da área livre.
    static constexpr int margem = 12;

    AvisosDoMac(Notificacoes& notificacoes, Gravador& gravador, QObject* pai = nullptr);
    ~AvisosDoMac() override;

    // O vigia, ligado pela composição depois que os dois existem (referência fraca).
    QPointer<Vigia> vigia;

    void perguntar(const QString& app) override;
    void retirar() override;
    void avisarGuardada(const QString& app) override;
    void avisarGravando(const QString& app) override;
    // O fim de um envio: sem motivo, chegou; com motivo, foi recusado ou falhou.
    void avisarEnvio(const Gravacao& gravacao, const std::optional<QString>& motivo);

    // Quanto tempo cada aviso fica: 10 s o de gravação iniciada, 6 s os outros
    // que somem sozinhos. Os testes encurtam.
    std::chrono::milliseconds ficaGravando{10000};
    std::chrono::milliseconds ficaCurto{6000};
    // Sem cartão por esse tempo, o painel e o motor QML dos cartões saem da memória; o próximo
    // aviso cria outros. Os testes encurtam.
    std::chrono::milliseconds esperaParaLiberar{10000};

    // Mostra os avisos pelo servidor de notificações do desktop; sem resposta dele, volta
    // à janela no canto.
    void usarServidorDoSistema(const QDBusConnection& barramento);
    AvisosNoSistema* sistema() const { return sistema_.get(); }

    // O painel (criado no primeiro aviso e reusado até sair com o motor), o cartão na tela
    // (nenhum depois de esconder) e a tarefa que o esconde.
    QQuickWindow* painel() const;
    QQuickItem* cartao() const { return cartao_; }
    bool naTela() const;
    const std::optional<Tarefa<>>& sumir() const { return sumir_; }

signals:
    // O painel e o motor dos cartões saíram da memória.
    void liberados();

private slots:
    void acionada(int indice);
    void posicionar();
    void atualizarNoSistema();

private:
    using Acao = std::function<QCoro::Task<>(Vigia&)>;

    void exibir(const QString& arquivo, const QVariantMap& propriedades, QList<Acao> acoes,
                std::optional<std::chrono::milliseconds> fica);
    void responder(Acao acao);
    void esconder();
    void criarPainel();
    void liberar();

    Notificacoes& notificacoes_;
    Gravador& gravador_;
    std::unique_ptr<QQmlEngine> motor_;
    std::unique_ptr<QQuickWindow> painel_;
    QPointer<QQuickItem> cartao_;
    QList<Acao> acoes_;
    std::optional<Tarefa<>> sumir_;
    std::unique_ptr<AvisosNoSistema> sistema_;
    bool novoNoSistema_ = false;
    QTimer liberacao_;  // depois do último cartão, a saída do painel e do motor
};

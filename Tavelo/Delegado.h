#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// Os eventos do aplicativo: a partida e a reabertura (uma segunda partida). Os pedidos
// às janelas saem como avisos com nome, na ordem em que são postados.
class Delegado : public QObject {
    Q_OBJECT
public:
    static inline const QString abrirJanela = QStringLiteral("abrir-janela");
    static inline const QString trazerParaFrente = QStringLiteral("trazer-para-frente");

    using QObject::QObject;

    // Uma partida comum abre a janela principal (na próxima volta do laço); a do início
    // da sessão fica só na bandeja.
    void partiu(bool deLogin);
    // Outra partida pediu que esta venha para a frente: abre (ou traz) a janela.
    // Responde false: nada mais a fazer por quem chamou.
    bool reabrir();

    // Posta um aviso agora, a quem escuta.
    void postar(const QString& nome);

signals:
    void aviso(const QString& nome);
};

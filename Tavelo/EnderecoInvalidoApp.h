#pragma once

#include <QString>

#include <memory>

class QQmlApplicationEngine;

// A janela de uma montagem sem endereço do Portal válido: título, o aviso com a
// mensagem, como instalar de novo e "Fechar o app". Nada mais é montado.
class EnderecoInvalidoApp {
public:
    explicit EnderecoInvalidoApp(QString mensagem);
    ~EnderecoInvalidoApp();

    // Mostra a janela e a traz para a frente.
    void mostrar();
    QQmlApplicationEngine& motor() const { return *motor_; }

private:
    QString mensagem_;
    std::unique_ptr<QQmlApplicationEngine> motor_;
};

#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <memory>

// Uma instância por pessoa: um soquete local na pasta de execução do usuário.
// A segunda partida pede à primeira que venha para a frente e termina.
class InstanciaDoLinux : public QObject {
    Q_OBJECT
public:
    // pasta: onde ficam o soquete e a trava; por padrão a pasta de execução do usuário.
    explicit InstanciaDoLinux(QString pasta = {}, QObject* pai = nullptr);
    ~InstanciaDoLinux() override;

    // Procura outra instância; se houver, pede que venha para a frente e devolve true.
    // Senão passa a escutar as próximas partidas e devolve false.
    bool outraEmExecucao();

signals:
    void trazerParaFrente();

private:
    bool avisarOutra();
    void atender();

    QString pasta_;
    QString caminho_;
    std::unique_ptr<QLockFile> trava_;
    QLocalServer servidor_;
};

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
    // pasta: onde ficam o soquete e a trava; por padrão a pasta de execução do
    // usuário, ou /tmp/tavelo-<uid> quando não há uma. Ela tem de ser nossa e
    // fechada (0700); senão o app segue sem a instância única.
    explicit InstanciaDoLinux(QString pasta = {}, QObject* pai = nullptr);

    // Se a pasta é uma pasta de verdade (não um link), do usuário e só dele;
    // cria com 0700 quando falta.
    static bool pastaSegura(const QString& pasta);
    ~InstanciaDoLinux() override;

    // Procura outra instância; se houver, pede que venha para a frente e devolve true.
    // Senão passa a escutar as próximas partidas e devolve false (sem pasta segura,
    // devolve false sem escutar).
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

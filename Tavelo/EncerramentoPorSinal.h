#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT e SIGHUP (o fim da sessão, o desligamento, o Ctrl+C) encerram o app
// pelo laço de eventos, como "Sair": a gravação em andamento é guardada e o que está na
// fila do chaveiro termina antes de o processo acabar. O tratador só escreve num pipe;
// a thread principal lê e chama QCoreApplication::quit(). Um só por processo.
class EncerramentoPorSinal : public QObject {
    Q_OBJECT
public:
    explicit EncerramentoPorSinal(QObject* pai = nullptr);
    ~EncerramentoPorSinal() override;

    EncerramentoPorSinal(const EncerramentoPorSinal&) = delete;
    EncerramentoPorSinal& operator=(const EncerramentoPorSinal&) = delete;

signals:
    // O sinal recebido, já na thread principal, logo antes do quit().
    void recebido(int sinal);

private:
    void ler();

    QSocketNotifier* leitura_ = nullptr;
};

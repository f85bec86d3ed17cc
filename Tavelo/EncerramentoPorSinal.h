#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// SIGTERM, SIGINT e SIGHUP (o fim da sessão, o desligamento, o Ctrl+C) encerram o app
// pelo laço de eventos, como "Fechar o app": a gravação em andamento é guardada antes de o
// processo acabar. O tratador só escreve num pipe; a thread principal lê e chama `sair`
// (sem ela, QCoreApplication::quit()). Um só por processo.
class EncerramentoPorSinal : public QObject {
    Q_OBJECT
public:
    explicit EncerramentoPorSinal(QObject* pai = nullptr);
    ~EncerramentoPorSinal() override;

    EncerramentoPorSinal(const EncerramentoPorSinal&) = delete;
    EncerramentoPorSinal& operator=(const EncerramentoPorSinal&) = delete;

    // O caminho de saída do app, ligado depois de montado; vazio: QCoreApplication::quit().
    std::function<void()> sair;

signals:
    // O sinal recebido, já na thread principal, logo antes de sair.
    void recebido(int sinal);

private:
    void ler();

    QSocketNotifier* leitura_ = nullptr;
};

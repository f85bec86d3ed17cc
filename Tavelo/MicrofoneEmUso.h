#pragma once

#include "reuniao/ObservadorDoMicrofone.h"

#include <pulse/pulseaudio.h>

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class ConexaoDoPulse;

// Quais apps de reunião gravam o microfone agora, pelos fluxos de gravação (source-outputs)
// do servidor de som e as propriedades dos clientes deles.
class MicrofoneEmUso {
public:
    // Um fluxo de gravação como o servidor o lista, com o que importa para a sonda.
    struct Fluxo {
        bool pausado = false;         // "corked"
        bool deMonitor = false;       // grava o monitor de um sink (áudio do computador)
        bool medidor = false;         // detecção de pico (medidor de nível)
        std::optional<qint64> pid;    // pipewire.sec.pid, senão application.process.id
        QString appIdDoPortal;        // pipewire.access.portal.app_id
        QString appId;                // application.id
        QString binario;              // application.process.binary
    };

    // Nomes mostrados dos apps de reunião conhecidos que gravam o microfone agora, sem
    // repetição, na ordem dos fluxos do servidor. Síncrona (thread principal); vazia sem servidor.
    static QStringList appsDeReuniao();

    // O filtro de appsDeReuniao sobre uma lista de fluxos já lida.
    static QStringList appsDe(const QList<Fluxo>& fluxos, qint64 pidProprio);
    // Identidade Linux (binário ou id Flatpak) → identificador do catálogo de apps de reunião.
    static std::optional<QString> identificadorDoCatalogo(const QString& identidade);

    // Observa os fluxos de gravação e os clientes do servidor; aoMudar roda na thread principal.
    class Observador : public ObservadorDoMicrofone {
    public:
        Observador();
        ~Observador() override;

        void ligar(std::function<void()> aoMudar) override;
        void desligar() override;

    private:
        static void aoEvento(pa_context*, pa_subscription_event_type_t, uint32_t, void* dados);
        void inscrever();  // na thread do laço
        void avisar();     // da thread do laço para a principal

        std::function<void()> aoMudar_;
        std::unique_ptr<ConexaoDoPulse> conexao_;
        std::unique_ptr<QObject> contexto_;
        std::atomic<unsigned> geracao_{0};
        std::atomic<bool> avisoPendente_{false};
        bool reconexao_ = false;  // na thread do laço
    };
};

#pragma once

#include "reuniao/ObservadorDoMicrofone.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Quais apps de reunião gravam o microfone agora, pelos fluxos de gravação (source-outputs)
// do servidor de som e as propriedades dos clientes deles. Um retrato desses fluxos, um só
// no processo, é mantido em dia pela inscrição no servidor (uma leitura por mudança, na
// thread "taveloapp.sonda"); a sonda só o consulta e nunca espera o servidor.
class MicrofoneEmUso {
public:
    // Um fluxo de gravação como o servidor o lista, com o que importa para a sonda.
    struct Fluxo {
        bool pausado = false;         // "corked"
        bool deMonitor = false;       // grava o monitor de um sink (áudio do computador)
        bool medidor = false;         // detecção de pico (medidor de nível)
        std::optional<qint64> pid;    // application.process.id, senão pipewire.sec.pid
        QString appIdDoPortal;        // pipewire.access.portal.app_id
        QString appId;                // application.id
        QString binario;              // application.process.binary
    };

    // Nomes mostrados dos apps de reunião conhecidos que gravam o microfone agora, sem
    // repetição, na ordem dos fluxos do servidor. Responde na hora, do retrato (thread
    // principal); vazia sem servidor e até a primeira leitura.
    static QStringList appsDeReuniao();

    // O filtro de appsDeReuniao sobre uma lista de fluxos já lida.
    static QStringList appsDe(const QList<Fluxo>& fluxos, qint64 pidProprio);
    // Identidade Linux (binário ou id Flatpak) → identificador do catálogo de apps de reunião.
    static std::optional<QString> identificadorDoCatalogo(const QString& identidade);
    // Nome mostrado de uma identidade Linux: o do catálogo, ou o de uma linha só do Linux
    // (o Chromium). Um identificador do catálogo também serve.
    static std::optional<QString> nomeDe(const QString& identidade);

    // Avisa a cada mudança dos fluxos de gravação, depois de o retrato estar em dia;
    // aoMudar roda na thread principal.
    class Observador : public ObservadorDoMicrofone {
    public:
        Observador();
        ~Observador() override;

        void ligar(std::function<void()> aoMudar) override;
        void desligar() override;

    private:
        void avisar(unsigned geracao);  // da thread da sonda para a principal

        std::function<void()> aoMudar_;
        std::unique_ptr<QObject> contexto_;
        std::atomic<unsigned> geracao_{0};
        std::atomic<bool> avisoPendente_{false};
        int inscricao_ = -1;
    };
};

#pragma once

#include "atualizacao/Atualizador.h"
#include "atualizacao/ConfiguracaoDoAtualizador.h"

#include <QObject>
#include <memory>
#include <optional>

// Liga e desliga o motor de atualização conforme a conta; sem configuração
// da montagem ele nunca liga.
class LigacaoDoAtualizador : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool ligado READ ligado NOTIFY ligadoMudou)

public:
    LigacaoDoAtualizador(std::optional<ConfiguracaoDoAtualizador> configuracao,
                         std::shared_ptr<Atualizador> atualizador, QObject* pai = nullptr);

    const std::optional<ConfiguracaoDoAtualizador>& configuracao() const { return configuracao_; }
    bool ligado() const { return ligado_; }
    Atualizador& atualizador() const { return *atualizador_; }

    // Conectada e com configuração: liga (uma falha ao ligar deixa desligado,
    // em silêncio). Senão desliga.
    void acompanhar(bool conectada);
    // Pede uma verificação ao motor, só ligado.
    void verificar();

signals:
    void ligadoMudou();

private:
    void mudar(bool ligado);

    std::optional<ConfiguracaoDoAtualizador> configuracao_;
    bool ligado_ = false;
    std::shared_ptr<Atualizador> atualizador_;
};

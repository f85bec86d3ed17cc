#pragma once

// Situação do registro do app para abrir quando a pessoa entra na sessão.
enum class SituacaoDeInicio {
    ligada,               // registrado e ativo
    desligada,            // não registrado
    aguardandoAprovacao,  // registrado, mas o sistema espera a aprovação da pessoa
};

// O serviço do sistema que abre o app no início da sessão. As operações lançam
// uma Falha quando o sistema recusa.
class RegistroDeInicio {
public:
    virtual ~RegistroDeInicio() = default;
    virtual SituacaoDeInicio situacao() const = 0;
    virtual void ligar() = 0;
    virtual void desligar() = 0;
};

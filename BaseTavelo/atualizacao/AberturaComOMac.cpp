/*
 * Keeps the open-at-login setting in step with the system registration. The constructor registers
 * once per account, guarded by a preference flag. Every later operation rereads the system state
 * through ler, which emits situacaoMudou only on a real change, so a swallowed error shows up only
 * as an unchanged state.
 */
#include "atualizacao/AberturaComOMac.h"

#include "inicio/Preferencias.h"

#include <exception>

namespace {

// Os erros do registro não interrompem nada: a situação lida depois diz o que valeu.
template<typename Operacao>
void semErro(Operacao operacao) {
    try {
        operacao();
    } catch (const std::exception&) {
    }
}

}  // namespace

AberturaComOMac::AberturaComOMac(RegistroDeInicio& registro, Preferencias& preferencias, QObject* pai)
    : QObject(pai), registro_(registro), preferencias_(preferencias) {
    // The flag is set even when ligar threw, so a refused first registration is not retried on
    // later launches.
    if (!preferencias_.booleano(chaveConfigurada).value_or(false)) {
        semErro([&] { registro_.ligar(); });
        preferencias_.definirBooleano(chaveConfigurada, true);
    }
    situacao_ = registro_.situacao();
}

void AberturaComOMac::ler() {
    const SituacaoDeInicio agora = registro_.situacao();
    if (agora == situacao_) return;
    situacao_ = agora;
    emit situacaoMudou();
}

void AberturaComOMac::alternar() {
    if (situacao_ == SituacaoDeInicio::desligada) {
        semErro([&] { registro_.ligar(); });
    } else {
        semErro([&] { registro_.desligar(); });
    }
    ler();
}

void AberturaComOMac::renovar() {
    if (registro_.situacao() != SituacaoDeInicio::ligada) return;
    // Only an active registration is redone: first desligar, then ligar, each tolerating failure,
    // and the final ler reports whatever stuck.
    semErro([&] { registro_.desligar(); });
    semErro([&] { registro_.ligar(); });
    ler();
}

#include "reuniao/Captura.h"

#include "gravacao/Gravador.h"
#include "portal/Conta.h"
#include "reuniao/Vigia.h"
#include "tarefas/Tarefa.h"

#include <QPointer>

#include <algorithm>
#include <limits>

void Captura::ligar(Gravador& gravador, Vigia& vigia, Conta& conta, std::function<void()> aoEntrar,
                    std::function<void()> aoCair, std::function<void()> aoConfigurar) {
    QPointer<Gravador> g(&gravador);
    QPointer<Vigia> v(&vigia);
    QPointer<Conta> c(&conta);

    gravador.autorizado = [c] {
        const Conta* x = c.data();
        return x != nullptr && x->conectada();
    };
    gravador.portal = conta.portal();
    gravador.prazoDeGuardaDias = [c]() -> std::optional<int> {
        const Conta* x = c.data();
        if (x == nullptr || !x->configuracao() || !x->configuracao()->prazoDeGuardaDias) {
            return std::nullopt;
        }
        const qint64 dias = *x->configuracao()->prazoDeGuardaDias;
        return static_cast<int>(std::clamp<qint64>(dias, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
    };
    conta.aoReceberConfiguracao = [g, aoConfigurar] {
        if (Gravador* x = g.data(); x != nullptr) {
            x->atualizar();
        }
        if (aoConfigurar) {
            aoConfigurar();
        }
    };
    conta.aoConectar = [v, aoEntrar] {
        if (aoEntrar) {
            aoEntrar();
        }
        if (Vigia* x = v.data(); x != nullptr) {
            x->comecar();
        }
    };
    conta.aoDesconectar = [v, g, aoCair] {
        if (Vigia* x = v.data(); x != nullptr) {
            x->parar();
        }
        if (Gravador* x = g.data(); x != nullptr) {
            x->parar();
            x->atualizar();
        }
        if (aoCair) {
            aoCair();
        }
    };
    if (conta.conectada()) {
        vigia.comecar();
    }
    // A sessão guardada volta depois da construção da conta (o chaveiro não é
    // lido na thread principal): restaurada, ela liga o vigia como se já
    // estivesse conectada agora, e a lista, que precisa da chave da pessoa, é refeita.
    Tarefa<>::iniciar([g, v, c](Cancelamento) -> QCoro::Task<> {
        if (Conta* x = c.data(); x != nullptr) {
            auto restaurada = x->restaurada();
            co_await restaurada;
        }
        const Conta* x = c.data();
        if (x == nullptr || !x->conectada()) {
            co_return;
        }
        if (Vigia* w = v.data(); w != nullptr && !w->ligado()) {
            w->comecar();
        }
        if (Gravador* r = g.data(); r != nullptr) {
            r->atualizar();
        }
    });
}

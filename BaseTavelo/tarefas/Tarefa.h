#pragma once

// Tarefas da thread principal.
//
// Uma Tarefa é uma corrotina iniciada na thread principal com um identificador
// que pode ser copiado à vontade: qualquer número de corrotinas pode aguardar
// o seu resultado (co_await tarefa), qualquer um pode cancelá-la, e ela continua
// rodando mesmo que ninguém guarde o identificador. Cancelar não interrompe nada
// à força: marca a tarefa, chama os tratadores registrados com aoCancelar() e
// acorda cedo, sem erro, um sono em andamento (Cancelamento::dormir). O corpo
// confere cancelado() e decide como terminar.
//
// O corpo é um chamável corpo(Cancelamento) -> QCoro::Task<T>. A Tarefa guarda
// o próprio chamável até o fim, então as capturas de uma lambda continuam vivas
// depois de cada suspensão. O corpo começa na próxima volta do laço de eventos,
// nunca dentro de iniciar(): quem inicia pode guardar o identificador antes.
//
// Tudo aqui pertence à thread em que a tarefa foi iniciada (a principal):
// iniciar, cancelar e aguardar só dela.

#include <QCoro/QCoroTask>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarefas {

namespace detalhe {

// Parte comum do estado de uma tarefa: cancelamento e quem espera o fim.
class EstadoBase {
public:
    EstadoBase() = default;
    EstadoBase(const EstadoBase&) = delete;
    EstadoBase& operator=(const EstadoBase&) = delete;

    bool cancelado() const { return cancelado_; }
    bool terminou() const { return terminou_; }

    void cancelar();
    // Registra um tratador; se já foi cancelada, chama-o agora. Devolve o
    // número com que se retira o tratador.
    std::uint64_t aoCancelar(std::function<void()> tratador);
    void retirarTratador(std::uint64_t numero);

    void esperarFim(std::coroutine_handle<> quem) { esperando_.push_back(quem); }
    std::exception_ptr erro() const { return erro_; }

protected:
    void marcarFim(std::exception_ptr erro);

private:
    bool cancelado_ = false;
    bool terminou_ = false;
    std::exception_ptr erro_;
    std::uint64_t proximoTratador_ = 1;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> tratadores_;
    std::vector<std::coroutine_handle<>> esperando_;
};

template<typename T>
class Estado : public EstadoBase {
public:
    void concluir(T valor) {
        valor_.emplace(std::move(valor));
        marcarFim(nullptr);
    }
    void falhar(std::exception_ptr erro) { marcarFim(std::move(erro)); }
    const std::optional<T>& valor() const { return valor_; }

private:
    std::optional<T> valor_;
};

template<>
class Estado<void> : public EstadoBase {
public:
    void concluir() { marcarFim(nullptr); }
    void falhar(std::exception_ptr erro) { marcarFim(std::move(erro)); }
};

// Suspende a corrotina atual até a próxima volta do laço de eventos.
struct ProximaVolta {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> quem);
    void await_resume() const noexcept {}
};

} // namespace detalhe

// O que o corpo de uma tarefa vê dela mesma.
class Cancelamento {
public:
    // Sem tarefa: nunca é cancelado (útil para chamar um corpo diretamente).
    Cancelamento() : estado_(std::make_shared<detalhe::Estado<void>>()) {}
    explicit Cancelamento(std::shared_ptr<detalhe::EstadoBase> estado) : estado_(std::move(estado)) {}

    bool cancelado() const { return estado_->cancelado(); }

    // Dorme até agora + duracao no relógio monotônico, sem tolerância.
    // Responde true quando dormiu tudo e false quando o cancelamento o acordou
    // antes (ou a tarefa já estava cancelada: então nem dorme). Não lança.
    QCoro::Task<bool> dormir(std::chrono::milliseconds duracao) const;

    // Tratador chamado uma vez, na hora do cancelamento (ou já, se a tarefa
    // já foi cancelada). Devolve o número com que se retira o tratador.
    std::uint64_t aoCancelar(std::function<void()> tratador) const {
        return estado_->aoCancelar(std::move(tratador));
    }
    void retirarTratador(std::uint64_t numero) const { estado_->retirarTratador(numero); }

private:
    std::shared_ptr<detalhe::EstadoBase> estado_;
};

template<typename T = void>
class Tarefa {
public:
    using Valor = T;

    // Inicia o corpo na próxima volta do laço de eventos desta thread.
    template<typename Corpo>
        requires std::is_invocable_v<Corpo&, Cancelamento>
    static Tarefa iniciar(Corpo corpo) {
        auto estado = std::make_shared<detalhe::Estado<T>>();
        correr(estado, std::move(corpo));
        return Tarefa(std::move(estado));
    }

    void cancelar() const { estado_->cancelar(); }
    bool cancelada() const { return estado_->cancelado(); }
    bool terminou() const { return estado_->terminou(); }

    // Aguarda o fim: devolve o valor (uma cópia para cada um que espera) ou
    // relança o erro que o corpo lançou.
    auto operator co_await() const noexcept {
        struct Espera {
            std::shared_ptr<detalhe::Estado<T>> estado;
            bool await_ready() const noexcept { return estado->terminou(); }
            void await_suspend(std::coroutine_handle<> quem) { estado->esperarFim(quem); }
            T await_resume() const {
                if (auto erro = estado->erro()) {
                    std::rethrow_exception(erro);
                }
                if constexpr (!std::is_void_v<T>) {
                    return *estado->valor();
                }
            }
        };
        return Espera{estado_};
    }

    // O mesmo que co_await, como QCoro::Task (para QCoro::waitFor e then()).
    QCoro::Task<T> valor() const {
        auto copia = *this;
        co_return co_await copia;
    }

    // Dois identificadores são iguais quando apontam a mesma tarefa.
    friend bool operator==(const Tarefa& a, const Tarefa& b) { return a.estado_ == b.estado_; }

private:
    explicit Tarefa(std::shared_ptr<detalhe::Estado<T>> estado) : estado_(std::move(estado)) {}

    // O corpo vive neste quadro até o fim, e com ele as suas capturas.
    template<typename Corpo>
    static QCoro::Task<> correr(std::shared_ptr<detalhe::Estado<T>> estado, Corpo corpo) {
        co_await detalhe::ProximaVolta{};
        try {
            if constexpr (std::is_void_v<T>) {
                co_await corpo(Cancelamento(estado));
                estado->concluir();
            } else {
                estado->concluir(co_await corpo(Cancelamento(estado)));
            }
        } catch (...) {
            estado->falhar(std::current_exception());
        }
    }

    std::shared_ptr<detalhe::Estado<T>> estado_;
};

} // namespace tarefas

using tarefas::Cancelamento;
using tarefas::Tarefa;

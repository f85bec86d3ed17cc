#include "guarda/ChaveiroDoSistema.h"

#include "guarda/FalhaDoChaveiro.h"

// O GLib usa "signals" como nome de campo; o Qt o define como macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <pthread.h>
#include <system_error>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const SecretSchema esquema = {
    "taveloapp.Chaveiro",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"lugar", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"grupo", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

const char* const tipoDoConteudo = "application/octet-stream";

// Cada operação roda numa thread própria do processo, "taveloapp.chaveiro", uma de
// cada vez e na ordem em que chegaram; quem pede espera o resultado só até o prazo.
// No prazo, quem pede desiste (semResposta) e a operação é cancelada: se ainda não
// começou, nunca começa; se já corre (um pedido de destrancar aberto numa tela, um
// serviço que não responde), ela é interrompida e o resultado tardio é descartado. Como a fila é serial, uma operação abandonada nunca corre ao
// lado da seguinte: uma gravação atrasada não cai por cima de uma mais nova.
class Pedido {
public:
    using Trabalho = std::function<std::optional<QByteArray>(const Pedido&)>;

    explicit Pedido(Trabalho trabalho) : trabalho_(std::move(trabalho)), cancelavel_(g_cancellable_new()) {}
    ~Pedido() { g_object_unref(cancelavel_); }

    Pedido(const Pedido&) = delete;
    Pedido& operator=(const Pedido&) = delete;

    GCancellable* cancelavel() const { return cancelavel_; }
    bool abandonado() const { return abandonado_; }

    // Na thread da fila.
    void executar() {
        std::optional<QByteArray> dados;
        std::exception_ptr erro;
        if (!abandonado_) {
            try {
                dados = trabalho_(*this);
            } catch (...) {
                erro = std::current_exception();
            }
        }
        {
            std::lock_guard trava(mutex_);
            dados_ = std::move(dados);
            erro_ = std::move(erro);
            pronto_ = true;
        }
        acabou_.notify_all();
    }

    // Na thread de quem pediu: o resultado, ou semResposta no prazo.
    std::optional<QByteArray> esperar(std::chrono::milliseconds prazo) {
        std::unique_lock trava(mutex_);
        if (!acabou_.wait_for(trava, prazo, [this] { return pronto_; })) {
            abandonado_ = true;
            trava.unlock();
            g_cancellable_cancel(cancelavel_);
            throw FalhaDoChaveiro(FalhaDoChaveiro::semResposta);
        }
        if (erro_)
            std::rethrow_exception(erro_);
        return std::move(dados_);
    }

private:
    Trabalho trabalho_;
    GCancellable* cancelavel_;
    std::mutex mutex_;
    std::condition_variable acabou_;
    bool pronto_ = false;
    std::atomic<bool> abandonado_ = false;
    std::optional<QByteArray> dados_;
    std::exception_ptr erro_;
};

// A fila do processo: criada no primeiro uso e nunca destruída, para que a thread,
// talvez presa num pedido abandonado, nunca veja a fila sumir na saída do processo.
class FilaDoChaveiro {
public:
    static FilaDoChaveiro& doProcesso() {
        static FilaDoChaveiro* fila = new FilaDoChaveiro;
        return *fila;
    }

    void enfileirar(std::shared_ptr<Pedido> pedido) {
        {
            std::lock_guard trava(mutex_);
            if (!thread_) {
                thread_ = true;
                std::thread([this] { rodar(); }).detach();  // std::system_error sobe a quem pediu
            }
            pedidos_.push_back(std::move(pedido));
        }
        chegou_.notify_one();
    }

private:
    FilaDoChaveiro() = default;

    void rodar() {
        pthread_setname_np(pthread_self(), "taveloapp.chav");  // até 15 caracteres
        for (;;) {
            std::shared_ptr<Pedido> pedido;
            {
                std::unique_lock trava(mutex_);
                chegou_.wait(trava, [this] { return !pedidos_.empty(); });
                pedido = std::move(pedidos_.front());
                pedidos_.pop_front();
            }
            pedido->executar();
        }
    }

    std::mutex mutex_;
    std::condition_variable chegou_;
    std::deque<std::shared_ptr<Pedido>> pedidos_;
    bool thread_ = false;
};

std::optional<QByteArray> comPrazo(std::chrono::milliseconds prazo, Pedido::Trabalho trabalho) {
    auto pedido = std::make_shared<Pedido>(std::move(trabalho));
    try {
        FilaDoChaveiro::doProcesso().enfileirar(pedido);
    } catch (const std::system_error&) {
        throw FalhaDoChaveiro(FalhaDoChaveiro::erroInterno);
    }
    return pedido->esperar(prazo);
}

struct LiberaErro {
    void operator()(GError* e) const { g_error_free(e); }
};
using Erro = std::unique_ptr<GError, LiberaErro>;

qint32 situacaoDe(const GError* e, const Pedido& pedido, bool abrindo) {
    if (pedido.abandonado() || g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED)
        || g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)
        || g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT)
        || g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT)
        || g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY))
        return FalhaDoChaveiro::semResposta;
    if (g_error_matches(e, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return FalhaDoChaveiro::trancado;
    // Sem barramento, sem dono do nome ou conexão perdida: o serviço não está lá.
    if (abrindo || g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
        || g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)
        || g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED)
        || g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NO_SERVER)
        || g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CLOSED))
        return FalhaDoChaveiro::semServico;
    return FalhaDoChaveiro::erroInterno;
}

// Uma operação, já na fila: uma conexão própria com o serviço, com sessão aberta.
class Operacao {
public:
    explicit Operacao(const Pedido& pedido) : pedido_(pedido) {
        GError* e = nullptr;
        servico_ = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                            pedido_.cancelavel(), &e);
        if (servico_ == nullptr) {
            const qint32 situacao = e ? situacaoDe(e, pedido_, true) : FalhaDoChaveiro::semServico;
            if (e)
                g_error_free(e);
            throw FalhaDoChaveiro(situacao);
        }
    }
    ~Operacao() { g_object_unref(servico_); }

    Operacao(const Operacao&) = delete;
    Operacao& operator=(const Operacao&) = delete;

    SecretService* servico() const { return servico_; }
    GCancellable* cancelavel() const { return pedido_.cancelavel(); }

    // Lança a falha correspondente ao erro (e o libera).
    [[noreturn]] void falhar(GError* e) const {
        const Erro erro(e);
        throw FalhaDoChaveiro(e ? situacaoDe(e, pedido_, false) : FalhaDoChaveiro::erroInterno);
    }

private:
    const Pedido& pedido_;
    SecretService* servico_ = nullptr;
};

// Atributos de um item: todos, sempre, para nenhuma consulta alcançar o outro lugar.
class Atributos {
public:
    Atributos(const QString& servico, const QString& conta, const LugarDoChaveiro& lugar)
        : servico_(servico.toUtf8()),
          conta_(conta.toUtf8()),
          lugar_(lugar.ehArquivo() ? QByteArrayLiteral("arquivo") : QByteArrayLiteral("protecaoDeDados")),
          grupo_(lugar.grupo().toUtf8()),
          tabela_(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(tabela_, const_cast<char*>("service"), servico_.data());
        g_hash_table_insert(tabela_, const_cast<char*>("account"), conta_.data());
        g_hash_table_insert(tabela_, const_cast<char*>("lugar"), lugar_.data());
        if (!lugar.ehArquivo())
            g_hash_table_insert(tabela_, const_cast<char*>("grupo"), grupo_.data());
    }
    ~Atributos() { g_hash_table_unref(tabela_); }

    Atributos(const Atributos&) = delete;
    Atributos& operator=(const Atributos&) = delete;

    GHashTable* tabela() const { return tabela_; }

private:
    QByteArray servico_, conta_, lugar_, grupo_;
    GHashTable* tabela_;
};

struct LiberaLista {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ListaDeItens = std::unique_ptr<GList, LiberaLista>;

ListaDeItens procurar(const Operacao& op, const Atributos& atributos) {
    GError* e = nullptr;
    GList* itens = secret_service_search_sync(op.servico(), &esquema, atributos.tabela(), SECRET_SEARCH_ALL,
                                              op.cancelavel(), &e);
    if (e)
        op.falhar(e);
    return ListaDeItens(itens);
}

// Destranca os itens trancados da lista. Se algum continua trancado (a pessoa
// recusou ou não havia como perguntar), é falha: um item trancado não é um
// item ausente.
// O pedido de destrancar, sem o laço síncrono do libsecret: cancelado, ele espera um
// "Completed" que o gcr-prompter pode nunca mandar, e a operação ficaria presa (e a
// fila atrás dela). Aqui o pedido corre num contexto do GLib só dele, que esta thread
// gira até a resposta ou até quem pediu desistir; aí o pedido é dispensado e o
// contexto, abandonado com o que ainda estava pendente nele.
struct EsperaDoDestrancar {
    bool pronto = false;
    GList* destrancados = nullptr;
    GError* erro = nullptr;
};

void aoDestrancar(GObject* fonte, GAsyncResult* resultado, gpointer dados) {
    auto* espera = static_cast<EsperaDoDestrancar*>(dados);
    secret_service_unlock_finish(SECRET_SERVICE(fonte), resultado, &espera->destrancados, &espera->erro);
    espera->pronto = true;
}

gboolean continuar(gpointer) { return G_SOURCE_CONTINUE; }

// Destranca os objetos (itens ou coleções); devolve quantos ficaram destrancados.
guint destrancarObjetos(const Operacao& op, const Pedido& pedido, GList* objetos) {
    GMainContext* contexto = g_main_context_new();
    g_main_context_push_thread_default(contexto);
    GSource* relogio = g_timeout_source_new(100);  // acorda o laço para ver se quem pediu desistiu
    g_source_set_callback(relogio, continuar, nullptr, nullptr);
    g_source_attach(relogio, contexto);
    auto* espera = new EsperaDoDestrancar;
    secret_service_unlock(op.servico(), objetos, op.cancelavel(), aoDestrancar, espera);
    while (!espera->pronto && !pedido.abandonado())
        g_main_context_iteration(contexto, TRUE);
    if (!espera->pronto) {
        // Um instante para o cancelamento dispensar o pedido na tela.
        for (int i = 0; i < 3 && !espera->pronto; ++i)
            g_main_context_iteration(contexto, TRUE);
    }
    g_source_destroy(relogio);
    g_source_unref(relogio);
    g_main_context_pop_thread_default(contexto);
    if (!espera->pronto) {
        // A resposta tardia nunca chega: ninguém mais gira este contexto. A espera e o
        // contexto ficam para o que ainda os referencia.
        g_main_context_unref(contexto);
        throw FalhaDoChaveiro(FalhaDoChaveiro::semResposta);
    }
    g_main_context_unref(contexto);
    const std::unique_ptr<EsperaDoDestrancar> fim(espera);
    const guint conseguidos = g_list_length(fim->destrancados);
    g_list_free_full(fim->destrancados, g_object_unref);
    if (fim->erro)
        op.falhar(fim->erro);
    return conseguidos;
}

// Destranca os itens trancados da lista. Se algum continua trancado (a pessoa
// recusou ou não havia como perguntar), é falha: um item trancado não é um
// item ausente.
void destrancar(const Operacao& op, const Pedido& pedido, GList* itens) {
    GList* trancados = nullptr;
    for (GList* i = itens; i; i = i->next) {
        if (secret_item_get_locked(SECRET_ITEM(i->data)))
            trancados = g_list_append(trancados, i->data);
    }
    if (!trancados)
        return;
    const guint quantos = g_list_length(trancados);
    guint conseguidos = 0;
    try {
        conseguidos = destrancarObjetos(op, pedido, trancados);
    } catch (...) {
        g_list_free(trancados);
        throw;
    }
    g_list_free(trancados);
    if (conseguidos < quantos)
        throw FalhaDoChaveiro(FalhaDoChaveiro::trancado);
}

// A coleção padrão, onde um item novo nasce, destrancada antes de gravar nela (o
// libsecret a destrancaria pelo laço síncrono que prende).
void destrancarColecaoPadrao(const Operacao& op, const Pedido& pedido) {
    GError* e = nullptr;
    SecretCollection* colecao = secret_collection_for_alias_sync(op.servico(), SECRET_COLLECTION_DEFAULT,
                                                                 SECRET_COLLECTION_NONE, op.cancelavel(), &e);
    if (e)
        op.falhar(e);
    if (!colecao)
        return;  // sem coleção padrão: o serviço cria uma ao gravar
    guint destrancadas = 1;
    if (secret_collection_get_locked(colecao)) {
        GList lista = {colecao, nullptr, nullptr};
        try {
            destrancadas = destrancarObjetos(op, pedido, &lista);
        } catch (...) {
            g_object_unref(colecao);
            throw;
        }
    }
    g_object_unref(colecao);
    if (destrancadas < 1)
        throw FalhaDoChaveiro(FalhaDoChaveiro::trancado);
}

struct LiberaValor {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using Valor = std::unique_ptr<SecretValue, LiberaValor>;

std::optional<QByteArray> lerNaFila(const Pedido& pedido, const QString& servico, const QString& conta,
                                    const LugarDoChaveiro& lugar);
void gravarNaFila(const Pedido& pedido, const QByteArray& dados, const QString& servico, const QString& conta,
                  const LugarDoChaveiro& lugar);
void apagarNaFila(const Pedido& pedido, const QString& servico, const QString& conta,
                  const LugarDoChaveiro& lugar);

}  // namespace

std::optional<QByteArray> ChaveiroDoSistema::ler(const QString& servico, const QString& conta,
                                                 const LugarDoChaveiro& lugar) {
    return comPrazo(prazo_, [servico, conta, lugar](const Pedido& pedido) { return lerNaFila(pedido, servico, conta, lugar); });
}

void ChaveiroDoSistema::gravar(const QByteArray& dados, const QString& servico, const QString& conta,
                               const LugarDoChaveiro& lugar) {
    comPrazo(prazo_, [dados, servico, conta, lugar](const Pedido& pedido) {
        gravarNaFila(pedido, dados, servico, conta, lugar);
        return std::optional<QByteArray>();
    });
}

void ChaveiroDoSistema::apagar(const QString& servico, const QString& conta,
                               const LugarDoChaveiro& lugar) noexcept {
    try {
        comPrazo(prazo_, [servico, conta, lugar](const Pedido& pedido) {
            apagarNaFila(pedido, servico, conta, lugar);
            return std::optional<QByteArray>();
        });
    } catch (...) {
        // Apagar nunca falha: a situação é ignorada.
    }
}

namespace {

std::optional<QByteArray> lerNaFila(const Pedido& pedido, const QString& servico, const QString& conta,
                                    const LugarDoChaveiro& lugar) {
    const Operacao op(pedido);
    const Atributos atributos(servico, conta, lugar);
    const ListaDeItens itens = procurar(op, atributos);
    if (!itens)
        return std::nullopt;
    // A busca põe os destrancados primeiro; só o item lido precisa estar aberto.
    SecretItem* item = SECRET_ITEM(itens->data);
    GList primeiro = {item, nullptr, nullptr};
    destrancar(op, pedido, &primeiro);
    GError* e = nullptr;
    if (!secret_item_load_secret_sync(item, op.cancelavel(), &e))
        op.falhar(e);
    const Valor valor(secret_item_get_secret(item));
    if (!valor)
        throw FalhaDoChaveiro(FalhaDoChaveiro::trancado);
    gsize tamanho = 0;
    const gchar* dados = secret_value_get(valor.get(), &tamanho);
    return QByteArray(dados, static_cast<qsizetype>(tamanho));
}

void gravarNaFila(const Pedido& pedido, const QByteArray& dados, const QString& servico, const QString& conta,
                  const LugarDoChaveiro& lugar) {
    const Operacao op(pedido);
    const Atributos atributos(servico, conta, lugar);
    const Valor valor(secret_value_new(dados.constData(), dados.size(), tipoDoConteudo));
    GError* e = nullptr;

    // Primeiro atualiza os itens que já existem…
    const ListaDeItens itens = procurar(op, atributos);
    if (itens) {
        destrancar(op, pedido, itens.get());
        if (pedido.abandonado())  // quem pediu já desistiu: nada é gravado
            throw FalhaDoChaveiro(FalhaDoChaveiro::semResposta);
        for (GList* i = itens.get(); i; i = i->next) {
            if (!secret_item_set_secret_sync(SECRET_ITEM(i->data), valor.get(), op.cancelavel(), &e))
                op.falhar(e);
        }
        return;
    }
    // …e só sem nenhum acrescenta um, na coleção padrão.
    destrancarColecaoPadrao(op, pedido);
    if (pedido.abandonado())
        throw FalhaDoChaveiro(FalhaDoChaveiro::semResposta);
    const QByteArray rotulo = QStringLiteral("Tavelo: %1").arg(conta).toUtf8();
    if (!secret_service_store_sync(op.servico(), &esquema, atributos.tabela(), nullptr, rotulo.constData(),
                                   valor.get(), op.cancelavel(), &e))
        op.falhar(e);
}

void apagarNaFila(const Pedido& pedido, const QString& servico, const QString& conta,
                  const LugarDoChaveiro& lugar) {
    const Operacao op(pedido);
    const Atributos atributos(servico, conta, lugar);
    GError* e = nullptr;
    secret_service_clear_sync(op.servico(), &esquema, atributos.tabela(), op.cancelavel(), &e);
    if (e)
        g_error_free(e);
}

}  // namespace

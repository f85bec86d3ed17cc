#include "guarda/ChaveiroDoSistema.h"

#include "guarda/FalhaDoChaveiro.h"

// O GLib usa "signals" como nome de campo; o Qt o define como macro.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <atomic>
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

// Cancela a operação quando o prazo acaba. Um pedido de destrancar cancelado
// é dispensado pelo libsecret, então nada fica pendurado.
class Prazo {
public:
    explicit Prazo(std::chrono::milliseconds limite)
        : cancelavel_(g_cancellable_new()),
          vigia_([this, limite] {
              std::unique_lock trava(mutex_);
              if (!acabou_.wait_for(trava, limite, [this] { return terminou_; })) {
                  esgotado_ = true;
                  g_cancellable_cancel(cancelavel_);
              }
          }) {}

    ~Prazo() {
        {
            std::lock_guard trava(mutex_);
            terminou_ = true;
        }
        acabou_.notify_one();
        vigia_.join();
        g_object_unref(cancelavel_);
    }

    Prazo(const Prazo&) = delete;
    Prazo& operator=(const Prazo&) = delete;

    GCancellable* cancelavel() const { return cancelavel_; }
    bool esgotado() const { return esgotado_; }

private:
    GCancellable* cancelavel_;
    std::mutex mutex_;
    std::condition_variable acabou_;
    bool terminou_ = false;
    std::atomic<bool> esgotado_ = false;
    std::thread vigia_;  // por último: começa com o resto já pronto
};

struct LiberaErro {
    void operator()(GError* e) const { g_error_free(e); }
};
using Erro = std::unique_ptr<GError, LiberaErro>;

qint32 situacaoDe(const GError* e, const Prazo& prazo, bool abrindo) {
    if (prazo.esgotado() || g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CANCELLED)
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

// Uma operação: o prazo e uma conexão própria com o serviço, com sessão aberta.
class Operacao {
public:
    explicit Operacao(std::chrono::milliseconds limite) : prazo_(limite) {
        GError* e = nullptr;
        servico_ = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                            prazo_.cancelavel(), &e);
        if (servico_ == nullptr) {
            const qint32 situacao = e ? situacaoDe(e, prazo_, true) : FalhaDoChaveiro::semServico;
            if (e)
                g_error_free(e);
            throw FalhaDoChaveiro(situacao);
        }
    }
    ~Operacao() { g_object_unref(servico_); }

    Operacao(const Operacao&) = delete;
    Operacao& operator=(const Operacao&) = delete;

    SecretService* servico() const { return servico_; }
    GCancellable* cancelavel() const { return prazo_.cancelavel(); }

    // Lança a falha correspondente ao erro (e o libera).
    [[noreturn]] void falhar(GError* e) const {
        const Erro erro(e);
        throw FalhaDoChaveiro(e ? situacaoDe(e, prazo_, false) : FalhaDoChaveiro::erroInterno);
    }

private:
    Prazo prazo_;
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
void destrancar(const Operacao& op, GList* itens) {
    GList* trancados = nullptr;
    for (GList* i = itens; i; i = i->next) {
        if (secret_item_get_locked(SECRET_ITEM(i->data)))
            trancados = g_list_append(trancados, i->data);
    }
    if (!trancados)
        return;
    const guint quantos = g_list_length(trancados);
    GList* destrancados = nullptr;
    GError* e = nullptr;
    secret_service_unlock_sync(op.servico(), trancados, op.cancelavel(), &destrancados, &e);
    g_list_free(trancados);
    const guint conseguidos = g_list_length(destrancados);
    g_list_free_full(destrancados, g_object_unref);
    if (e)
        op.falhar(e);
    if (conseguidos < quantos)
        throw FalhaDoChaveiro(FalhaDoChaveiro::trancado);
}

struct LiberaValor {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using Valor = std::unique_ptr<SecretValue, LiberaValor>;

}  // namespace

std::optional<QByteArray> ChaveiroDoSistema::ler(const QString& servico, const QString& conta,
                                                 const LugarDoChaveiro& lugar) {
    const Operacao op(prazo_);
    const Atributos atributos(servico, conta, lugar);
    const ListaDeItens itens = procurar(op, atributos);
    if (!itens)
        return std::nullopt;
    // A busca põe os destrancados primeiro; só o item lido precisa estar aberto.
    SecretItem* item = SECRET_ITEM(itens->data);
    GList primeiro = {item, nullptr, nullptr};
    destrancar(op, &primeiro);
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

void ChaveiroDoSistema::gravar(const QByteArray& dados, const QString& servico, const QString& conta,
                               const LugarDoChaveiro& lugar) {
    const Operacao op(prazo_);
    const Atributos atributos(servico, conta, lugar);
    const Valor valor(secret_value_new(dados.constData(), dados.size(), tipoDoConteudo));
    GError* e = nullptr;

    // Primeiro atualiza os itens que já existem…
    const ListaDeItens itens = procurar(op, atributos);
    if (itens) {
        destrancar(op, itens.get());
        for (GList* i = itens.get(); i; i = i->next) {
            if (!secret_item_set_secret_sync(SECRET_ITEM(i->data), valor.get(), op.cancelavel(), &e))
                op.falhar(e);
        }
        return;
    }
    // …e só sem nenhum acrescenta um, na coleção padrão.
    const QByteArray rotulo = QStringLiteral("Tavelo: %1").arg(conta).toUtf8();
    if (!secret_service_store_sync(op.servico(), &esquema, atributos.tabela(), nullptr, rotulo.constData(),
                                   valor.get(), op.cancelavel(), &e))
        op.falhar(e);
}

void ChaveiroDoSistema::apagar(const QString& servico, const QString& conta,
                               const LugarDoChaveiro& lugar) noexcept {
    try {
        const Operacao op(prazo_);
        const Atributos atributos(servico, conta, lugar);
        GError* e = nullptr;
        secret_service_clear_sync(op.servico(), &esquema, atributos.tabela(), op.cancelavel(), &e);
        if (e)
            g_error_free(e);
    } catch (...) {
        // Apagar nunca falha: a situação é ignorada.
    }
}

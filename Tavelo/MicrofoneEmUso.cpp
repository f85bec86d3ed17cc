#include "MicrofoneEmUso.h"

#include "gravacao/ConexaoDoPulse.h"
#include "reuniao/AppsDeReuniao.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QThread>

#include <cstring>
#include <mutex>

namespace {

// Como os apps de reunião se identificam no Linux (binário, id Flatpak) → identificador do catálogo.
struct Identidade {
    const char* linux;
    const char* catalogo;
};
constexpr Identidade identidades[] = {
    {"zoom", "us.zoom.xos"},
    {"us.zoom.Zoom", "us.zoom.xos"},
    {"teams-for-linux", "com.microsoft.teams2"},
    {"teams", "com.microsoft.teams2"},
    {"com.github.IsmaelMartinez.teams_for_linux", "com.microsoft.teams2"},
    {"chrome", "com.google.Chrome"},
    {"google-chrome", "com.google.Chrome"},
    {"com.google.Chrome", "com.google.Chrome"},
    {"firefox", "org.mozilla.firefox"},
    {"firefox-esr", "org.mozilla.firefox"},
    {"org.mozilla.firefox", "org.mozilla.firefox"},
    {"msedge", "com.microsoft.edgemac"},
    {"com.microsoft.Edge", "com.microsoft.edgemac"},
    {"brave", "com.brave.Browser"},
    {"com.brave.Browser", "com.brave.Browser"},
    {"slack", "com.tinyspeck.slackmacgap"},
    {"com.slack.Slack", "com.tinyspeck.slackmacgap"},
    {"Discord", "com.hnc.Discord"},
    {"com.discordapp.Discord", "com.hnc.Discord"},
};

QString propriedade(const pa_proplist* p, const char* chave) {
    const char* v = p ? pa_proplist_gets(p, chave) : nullptr;
    return v ? QString::fromUtf8(v) : QString();
}

std::optional<qint64> pidDe(const pa_proplist* p) {
    // O do servidor (PipeWire) vale mais que o declarado pelo cliente.
    for (const char* chave : {"pipewire.sec.pid", PA_PROP_APPLICATION_PROCESS_ID}) {
        bool ok = false;
        const qint64 pid = propriedade(p, chave).toLongLong(&ok);
        if (ok) return pid;
    }
    return std::nullopt;
}

struct Cliente {
    std::optional<qint64> pid;
    QString appIdDoPortal, appId, binario;
};

// Identidade de um fluxo ou de um cliente, pelas mesmas propriedades.
Cliente identidadeDe(pa_proplist* p) {
    return Cliente{pidDe(p), propriedade(p, "pipewire.access.portal.app_id"), propriedade(p, PA_PROP_APPLICATION_ID),
                   propriedade(p, PA_PROP_APPLICATION_PROCESS_BINARY)};
}

struct FluxoLido {
    uint32_t cliente;
    uint32_t fonte;
    MicrofoneEmUso::Fluxo fluxo;
};

struct Leitura {
    ConexaoDoPulse* conexao;
    QList<FluxoLido> fluxos;
    QHash<uint32_t, Cliente> clientes;
    QSet<uint32_t> monitores;
};

// Uma conexão só, do processo inteiro, para as sondas (rodam a cada 500 ms).
ConexaoDoPulse& conexaoDaSonda() {
    static ConexaoDoPulse conexao("taveloapp.sonda", "sonda");
    return conexao;
}

}  // namespace

std::optional<QString> MicrofoneEmUso::identificadorDoCatalogo(const QString& identidade) {
    if (identidade.isEmpty()) return std::nullopt;
    for (const Identidade& i : identidades)
        if (identidade == QLatin1String(i.linux)) return QString::fromLatin1(i.catalogo);
    return std::nullopt;
}

QStringList MicrofoneEmUso::appsDe(const QList<Fluxo>& fluxos, qint64 pidProprio) {
    QStringList nomes;
    for (const Fluxo& f : fluxos) {
        if (f.pausado || f.deMonitor || f.medidor) continue;
        if (f.pid && *f.pid == pidProprio) continue;
        std::optional<QString> nome;
        for (const QString* identidade : {&f.appIdDoPortal, &f.appId, &f.binario}) {
            if (auto id = identificadorDoCatalogo(*identidade)) {
                nome = AppsDeReuniao::nome(*id);
                break;
            }
            if ((nome = AppsDeReuniao::nome(*identidade))) break;  // já um identificador do catálogo
        }
        if (nome && !nomes.contains(*nome)) nomes << *nome;
    }
    return nomes;
}

QStringList MicrofoneEmUso::appsDeReuniao() {
    static std::mutex mutex;
    std::lock_guard travaDaSonda(mutex);
    ConexaoDoPulse& conexao = conexaoDaSonda();
    if (!conexao.conectar()) return {};
    Leitura leitura{&conexao, {}, {}, {}};
    {
        ConexaoDoPulse::Trava trava(conexao);
        pa_context* c = conexao.contexto();
        // As três listas vão juntas ao servidor; espera-se pelas três.
        pa_operation* fluxos = pa_context_get_source_output_info_list(
            c,
            [](pa_context*, const pa_source_output_info* i, int fim, void* dados) {
                auto* l = static_cast<Leitura*>(dados);
                if (fim) {
                    l->conexao->sinalizar();
                    return;
                }
                if (!i || i->client == PA_INVALID_INDEX) return;  // fluxos de módulos do servidor
                Fluxo f;
                f.pausado = i->corked != 0;
                f.medidor = i->resample_method && std::strcmp(i->resample_method, "peaks") == 0;
                Cliente id = identidadeDe(i->proplist);
                f.pid = id.pid;
                f.appIdDoPortal = std::move(id.appIdDoPortal);
                f.appId = std::move(id.appId);
                f.binario = std::move(id.binario);
                l->fluxos.append({i->client, i->source, std::move(f)});
            },
            &leitura);
        pa_operation* clientes = pa_context_get_client_info_list(
            c,
            [](pa_context*, const pa_client_info* i, int fim, void* dados) {
                auto* l = static_cast<Leitura*>(dados);
                if (fim) {
                    l->conexao->sinalizar();
                    return;
                }
                if (!i) return;
                l->clientes.insert(i->index, identidadeDe(i->proplist));
            },
            &leitura);
        pa_operation* fontes = pa_context_get_source_info_list(
            c,
            [](pa_context*, const pa_source_info* i, int fim, void* dados) {
                auto* l = static_cast<Leitura*>(dados);
                if (fim) {
                    l->conexao->sinalizar();
                    return;
                }
                if (i && i->monitor_of_sink != PA_INVALID_INDEX) l->monitores.insert(i->index);
            },
            &leitura);
        const bool ok = conexao.esperar(fluxos) & conexao.esperar(clientes) & conexao.esperar(fontes);
        if (!ok) return {};
    }
    QList<Fluxo> lista;
    lista.reserve(leitura.fluxos.size());
    for (FluxoLido& lido : leitura.fluxos) {
        Fluxo f = std::move(lido.fluxo);
        f.deMonitor = leitura.monitores.contains(lido.fonte);
        // A identidade vem do cliente; as do fluxo ficam só na falta.
        const auto cliente = leitura.clientes.constFind(lido.cliente);
        if (cliente != leitura.clientes.cend()) {
            if (cliente->pid) f.pid = cliente->pid;
            if (!cliente->appIdDoPortal.isEmpty()) f.appIdDoPortal = cliente->appIdDoPortal;
            if (!cliente->appId.isEmpty()) f.appId = cliente->appId;
            if (!cliente->binario.isEmpty()) f.binario = cliente->binario;
        }
        lista.append(std::move(f));
    }
    return appsDe(lista, QCoreApplication::applicationPid());
}

MicrofoneEmUso::Observador::Observador() : contexto_(std::make_unique<QObject>()) {}

MicrofoneEmUso::Observador::~Observador() { desligar(); }

void MicrofoneEmUso::Observador::ligar(std::function<void()> aoMudar) {
    desligar();
    aoMudar_ = std::move(aoMudar);
    ++geracao_;
    conexao_ = std::make_unique<ConexaoDoPulse>("taveloapp.observador", "observador");
    // Inscreve-se a cada conexão pronta: a primeira e as que voltam depois de o servidor cair.
    reconexao_ = false;
    conexao_->religarSozinha(5000, [this] {
        inscrever();
        if (reconexao_) avisar();  // o que mudou enquanto o servidor estava fora
        reconexao_ = true;
    });
    conexao_->conectar();  // sem servidor, a vigia segue pelas checagens periódicas
    if (aoMudar_) aoMudar_();
}

void MicrofoneEmUso::Observador::desligar() {
    aoMudar_ = nullptr;
    ++geracao_;  // avisos já a caminho da thread principal são descartados
    conexao_.reset();
    avisoPendente_ = false;
}

void MicrofoneEmUso::Observador::inscrever() {
    pa_context* c = conexao_->contexto();
    pa_context_set_subscribe_callback(c, &Observador::aoEvento, this);
    const auto mascara = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT | PA_SUBSCRIPTION_MASK_CLIENT);
    if (pa_operation* o = pa_context_subscribe(c, mascara, nullptr, nullptr)) pa_operation_unref(o);
}

void MicrofoneEmUso::Observador::aoEvento(pa_context*, pa_subscription_event_type_t, uint32_t, void* dados) {
    static_cast<Observador*>(dados)->avisar();
}

void MicrofoneEmUso::Observador::avisar() {
    // Uma rajada de eventos vira um aviso só.
    if (avisoPendente_.exchange(true)) return;
    const unsigned geracao = geracao_;
    QMetaObject::invokeMethod(
        contexto_.get(),
        [this, geracao] {
            avisoPendente_ = false;
            if (geracao != geracao_ || !aoMudar_) return;
            Q_ASSERT(QThread::currentThread() == contexto_->thread());
            aoMudar_();
        },
        Qt::QueuedConnection);
}

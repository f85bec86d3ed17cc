#include "MicrofoneEmUso.h"

#include "gravacao/ConexaoDoPulse.h"
#include "reuniao/AppsDeReuniao.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QThread>

#include <cstring>
#include <map>
#include <mutex>

namespace {

// Como os apps de reunião se identificam no Linux (binário, id Flatpak) → identificador do
// catálogo. Uma linha sem identificador do catálogo vale só no Linux e traz o nome mostrado
// (o Chromium, o navegador da família do Chrome que o Debian empacota).
struct Identidade {
    const char* linux;
    const char* catalogo;
    const char* nome = nullptr;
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
    {"firefox-bin", "org.mozilla.firefox"},
    {"org.mozilla.firefox", "org.mozilla.firefox"},
    {"chromium", nullptr, "Chromium"},
    {"chromium-browser", nullptr, "Chromium"},
    {"org.chromium.Chromium", nullptr, "Chromium"},
    {"msedge", "com.microsoft.edgemac"},
    {"com.microsoft.Edge", "com.microsoft.edgemac"},
    {"brave", "com.brave.Browser"},
    {"com.brave.Browser", "com.brave.Browser"},
    {"slack", "com.tinyspeck.slackmacgap"},
    {"com.slack.Slack", "com.tinyspeck.slackmacgap"},
    {"Discord", "com.hnc.Discord"},
    {"com.discordapp.Discord", "com.hnc.Discord"},
};

const Identidade* linhaDe(const QString& identidade) {
    if (identidade.isEmpty()) return nullptr;
    for (const Identidade& i : identidades)
        if (identidade == QLatin1String(i.linux)) return &i;
    return nullptr;
}

QString propriedade(const pa_proplist* p, const char* chave) {
    const char* v = p ? pa_proplist_gets(p, chave) : nullptr;
    return v ? QString::fromUtf8(v) : QString();
}

std::optional<qint64> pidDe(const pa_proplist* p) {
    // O declarado pelo cliente vem antes: no PipeWire, pipewire.sec.pid de um cliente do
    // protocolo pulse é o pid do próprio pipewire-pulse.
    for (const char* chave : {PA_PROP_APPLICATION_PROCESS_ID, "pipewire.sec.pid"}) {
        bool ok = false;
        const qint64 pid = propriedade(p, chave).toLongLong(&ok);
        if (ok) return pid;
    }
    return std::nullopt;
}

// Medidor de nível: o PulseAudio o mostra com o método de reamostragem "peaks"; o
// PipeWire, com resample.peaks ou stream.monitor.
bool medidor(const pa_source_output_info* i) {
    if (i->resample_method && std::strcmp(i->resample_method, "peaks") == 0) return true;
    return propriedade(i->proplist, "resample.peaks") == QLatin1String("true")
           || propriedade(i->proplist, "stream.monitor") == QLatin1String("true");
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

// O retrato dos fluxos de gravação do servidor, um só no processo. A inscrição nos fluxos,
// clientes e fontes dispara uma leitura (as três listas de uma vez, com prazo); uma rajada
// de eventos durante a leitura vira uma leitura a mais, não uma por evento. A sonda lê o
// retrato sob um mutex e nunca espera o servidor.
class Retrato {
public:
    static Retrato& doProcesso() {
        static Retrato retrato;
        return retrato;
    }

    // Os apps de reunião do último retrato, feitos na thread da sonda a cada leitura: a
    // conferência a cada 500 ms só copia uma lista compartilhada.
    QStringList apps() {
        abrir();
        std::lock_guard trava(mutex_);
        return apps_;
    }

    // aoAtualizar roda na thread da sonda depois de cada leitura (e quando o servidor cai).
    int inscrever(std::function<void()> aoAtualizar) {
        abrir();
        ConexaoDoPulse::Trava trava(conexao_);
        const int id = proximo_++;
        inscritos_.emplace(id, std::move(aoAtualizar));
        return id;
    }
    // Depois daqui, o inscrito não é mais chamado.
    void desinscrever(int id) {
        ConexaoDoPulse::Trava trava(conexao_);
        inscritos_.erase(id);
    }

private:
    struct Leitura {
        unsigned geracao = 0;
        int pendentes = 3;
        QList<FluxoLido> fluxos;
        QHash<uint32_t, Cliente> clientes;
        QSet<uint32_t> monitores;
        pa_operation* operacoes[3] = {};
    };

    Retrato() : prazo_(std::make_unique<ConexaoDoPulse::Alarme>(conexao_, [this] { venceu(); })) {}
    ~Retrato() {
        ConexaoDoPulse::Trava trava(conexao_);
        // A thread da sonda segue até a conexão sumir, depois dos outros campos:
        // daqui em diante nenhum aviso do servidor toca no retrato.
        encerrando_ = true;
        if (pa_context* c = conexao_.contexto()) pa_context_set_subscribe_callback(c, nullptr, nullptr);
        largarLeitura();
        prazo_->desarmar();
        inscritos_.clear();
    }

    void abrir() {
        std::call_once(aberto_, [this] {
            conexao_.religarSozinha(
                intervaloDeReligarMs, [this] { aoConectar(); }, [this] { aoCair(); });
            conexao_.abrir();
        });
    }

    // Na thread da sonda, daqui para baixo.
    void aoConectar() {
        if (encerrando_) return;
        pa_context* c = conexao_.contexto();
        pa_context_set_subscribe_callback(
            c,
            [](pa_context*, pa_subscription_event_type_t evento, uint32_t, void* dados) {
                // Um cliente que entra ainda não grava, e um que sai leva os fluxos dele com aviso
                // próprio: de um cliente, só a mudança das propriedades pede leitura. Clientes
                // curtos (o que confere o dispositivo padrão a cada 5 s) não custam uma leitura.
                if ((evento & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_CLIENT
                    && (evento & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE)
                    return;
                static_cast<Retrato*>(dados)->ler();
            },
            this);
        const auto mascara = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT
                                                                 | PA_SUBSCRIPTION_MASK_CLIENT | PA_SUBSCRIPTION_MASK_SOURCE);
        if (pa_operation* o = pa_context_subscribe(c, mascara, nullptr, nullptr)) pa_operation_unref(o);
        largarLeitura();
        ler();
    }

    void aoCair() {
        if (encerrando_) return;
        largarLeitura();
        publicar({});  // sem servidor, nenhum app no microfone
    }

    void ler() {
        if (encerrando_) return;
        if (leitura_) {
            sujo_ = true;  // lê de novo quando esta terminar
            return;
        }
        if (!conexao_.pronta()) return;
        sujo_ = false;
        auto* l = new Leitura;
        l->geracao = ++geracao_;
        leitura_ = l;
        pa_context* c = conexao_.contexto();
        l->operacoes[0] = pa_context_get_source_output_info_list(
            c,
            [](pa_context*, const pa_source_output_info* i, int fim, void* dados) {
                auto* r = static_cast<Retrato*>(dados);
                if (!r->leitura_) return;
                if (fim) {
                    r->terminou();
                    return;
                }
                if (!i || i->client == PA_INVALID_INDEX) return;  // fluxos de módulos do servidor
                MicrofoneEmUso::Fluxo f;
                f.pausado = i->corked != 0;
                f.medidor = medidor(i);
                Cliente id = identidadeDe(i->proplist);
                f.pid = id.pid;
                f.appIdDoPortal = std::move(id.appIdDoPortal);
                f.appId = std::move(id.appId);
                f.binario = std::move(id.binario);
                r->leitura_->fluxos.append({i->client, i->source, std::move(f)});
            },
            this);
        l->operacoes[1] = pa_context_get_client_info_list(
            c,
            [](pa_context*, const pa_client_info* i, int fim, void* dados) {
                auto* r = static_cast<Retrato*>(dados);
                if (!r->leitura_) return;
                if (fim) {
                    r->terminou();
                    return;
                }
                if (i) r->leitura_->clientes.insert(i->index, identidadeDe(i->proplist));
            },
            this);
        l->operacoes[2] = pa_context_get_source_info_list(
            c,
            [](pa_context*, const pa_source_info* i, int fim, void* dados) {
                auto* r = static_cast<Retrato*>(dados);
                if (!r->leitura_) return;
                if (fim) {
                    r->terminou();
                    return;
                }
                if (i && i->monitor_of_sink != PA_INVALID_INDEX) r->leitura_->monitores.insert(i->index);
            },
            this);
        if (!l->operacoes[0] || !l->operacoes[1] || !l->operacoes[2]) {
            largarLeitura();
            return;
        }
        prazo_->armar(ConexaoDoPulse::prazoPadraoMs);
    }

    // Uma das três listas chegou ao fim (ou falhou).
    void terminou() {
        if (--leitura_->pendentes > 0) return;
        Leitura& l = *leitura_;
        QList<MicrofoneEmUso::Fluxo> lista;
        lista.reserve(l.fluxos.size());
        for (FluxoLido& lido : l.fluxos) {
            MicrofoneEmUso::Fluxo f = std::move(lido.fluxo);
            f.deMonitor = l.monitores.contains(lido.fonte);
            // A identidade vem do cliente; as do fluxo ficam só na falta.
            const auto cliente = l.clientes.constFind(lido.cliente);
            if (cliente != l.clientes.cend()) {
                if (cliente->pid) f.pid = cliente->pid;
                if (!cliente->appIdDoPortal.isEmpty()) f.appIdDoPortal = cliente->appIdDoPortal;
                if (!cliente->appId.isEmpty()) f.appId = cliente->appId;
                if (!cliente->binario.isEmpty()) f.binario = cliente->binario;
            }
            lista.append(std::move(f));
        }
        largarLeitura();
        publicar(lista);
        if (sujo_) ler();
    }

    void venceu() {
        if (encerrando_) return;
        // O servidor não respondeu no prazo (parado?): o retrato fica como estava.
        const bool denovo = sujo_;
        largarLeitura();
        if (denovo) ler();
    }

    void largarLeitura() {
        prazo_->desarmar();
        if (!leitura_) return;
        for (pa_operation* o : leitura_->operacoes) {
            if (!o) continue;
            if (pa_operation_get_state(o) == PA_OPERATION_RUNNING) pa_operation_cancel(o);
            pa_operation_unref(o);
        }
        delete leitura_;
        leitura_ = nullptr;
    }

    void publicar(const QList<MicrofoneEmUso::Fluxo>& lista) {
        QStringList apps = MicrofoneEmUso::appsDe(lista, QCoreApplication::applicationPid());
        {
            std::lock_guard trava(mutex_);
            apps_ = std::move(apps);
        }
        for (auto& [id, aoAtualizar] : inscritos_) aoAtualizar();
    }

    static constexpr int intervaloDeReligarMs = 2000;

    ConexaoDoPulse conexao_{"taveloapp.sonda", "sonda"};
    bool encerrando_ = false;  // com a trava da conexão
    std::unique_ptr<ConexaoDoPulse::Alarme> prazo_;
    std::once_flag aberto_;
    std::mutex mutex_;
    QStringList apps_;  // com mutex_
    // Na thread da sonda (ou com a trava):
    std::map<int, std::function<void()>> inscritos_;
    int proximo_ = 0;
    Leitura* leitura_ = nullptr;
    bool sujo_ = false;
    unsigned geracao_ = 0;
};

}  // namespace

std::optional<QString> MicrofoneEmUso::identificadorDoCatalogo(const QString& identidade) {
    const Identidade* i = linhaDe(identidade);
    if (!i || !i->catalogo) return std::nullopt;
    return QString::fromLatin1(i->catalogo);
}

std::optional<QString> MicrofoneEmUso::nomeDe(const QString& identidade) {
    if (const Identidade* i = linhaDe(identidade)) {
        if (i->nome) return QString::fromUtf8(i->nome);
        return AppsDeReuniao::nome(QString::fromLatin1(i->catalogo));
    }
    if (identidade.isEmpty()) return std::nullopt;
    return AppsDeReuniao::nome(identidade);  // já um identificador do catálogo
}

QStringList MicrofoneEmUso::appsDe(const QList<Fluxo>& fluxos, qint64 pidProprio) {
    QStringList nomes;
    for (const Fluxo& f : fluxos) {
        if (f.pausado || f.deMonitor || f.medidor) continue;
        if (f.pid && *f.pid == pidProprio) continue;
        std::optional<QString> nome;
        for (const QString* identidade : {&f.appIdDoPortal, &f.appId, &f.binario})
            if ((nome = nomeDe(*identidade))) break;
        if (nome && !nomes.contains(*nome)) nomes << *nome;
    }
    return nomes;
}

QStringList MicrofoneEmUso::appsDeReuniao() {
    return Retrato::doProcesso().apps();
}

MicrofoneEmUso::Observador::Observador() : contexto_(std::make_unique<QObject>()) {}

MicrofoneEmUso::Observador::~Observador() { desligar(); }

void MicrofoneEmUso::Observador::ligar(std::function<void()> aoMudar) {
    desligar();
    aoMudar_ = std::move(aoMudar);
    const unsigned geracao = ++geracao_;
    inscricao_ = Retrato::doProcesso().inscrever([this, geracao] { avisar(geracao); });
    if (aoMudar_) aoMudar_();
}

void MicrofoneEmUso::Observador::desligar() {
    if (inscricao_ >= 0) Retrato::doProcesso().desinscrever(inscricao_);
    inscricao_ = -1;
    aoMudar_ = nullptr;
    ++geracao_;  // avisos já a caminho da thread principal são descartados
    avisoPendente_ = false;
}

void MicrofoneEmUso::Observador::avisar(unsigned geracao) {
    // Uma rajada de mudanças vira um aviso só.
    if (avisoPendente_.exchange(true)) return;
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

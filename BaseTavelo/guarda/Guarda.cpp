#include "guarda/Guarda.h"

#include "guarda/ContextoDoBloco.h"
#include "guarda/FalhaDeGravacao.h"
#include "guarda/FormatoJson.h"
#include "guarda/Memoria.h"
#include "tarefas/FilaSerial.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString sufixoDoAudio = QStringLiteral(".audio");
const QString sufixoDosDados = QStringLiteral(".dados");

bool escreverTudo(int fd, const char* p, qsizetype n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, size_t(n));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= w;
    }
    return true;
}

// Lê o arquivo inteiro numa alocação só, do tamanho que o sistema informa, com
// as páginas pedidas de uma vez; se o arquivo cresceu entre o fstat e a leitura,
// o que veio a mais é acrescentado.
std::optional<QByteArray> lerArquivo(const QString& caminho) {
    const int fd = ::open(QFile::encodeName(caminho).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray conteudo(qsizetype(st.st_size), Qt::Uninitialized);
    prepararMemoria(conteudo.data(), conteudo.size());
    qsizetype lidos = 0;
    for (;;) {
        char sobra[4096];
        const bool cheio = lidos == conteudo.size();
        char* alvo = cheio ? sobra : conteudo.data() + lidos;
        const size_t espaco = cheio ? sizeof sobra : size_t(conteudo.size() - lidos);
        const ssize_t n = ::read(fd, alvo, espaco);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        if (cheio)
            conteudo.append(sobra, n);
        lidos += n;
    }
    ::close(fd);
    conteudo.resize(lidos);
    return conteudo;
}

// Registros salvos fora da fila da guarda que a fila ainda não escreveu, pelo caminho do
// ID.dados: quem lê neste processo vê o mais novo deles antes do disco. Único no processo,
// como a fila. Cada um leva uma versão: a escrita só troca o arquivo se ainda for a mais nova.
struct RegistrosPendentes {
    std::mutex trava;  // também segura o rename, para apagar() não perder para uma escrita na fila
    std::unordered_map<QByteArray, std::pair<quint64, QByteArray>> porCaminho;
    quint64 ultima = 0;

    quint64 por(const QByteArray& caminho, QByteArray selado) {
        std::lock_guard t(trava);
        porCaminho[caminho] = {++ultima, std::move(selado)};
        return ultima;
    }
    // Com a trava já tomada por quem chama.
    bool vale(const QByteArray& caminho, quint64 versao) const {
        const auto achado = porCaminho.find(caminho);
        return achado != porCaminho.end() && achado->second.first == versao;
    }
    void tirar(const QByteArray& caminho, quint64 versao) {
        std::lock_guard t(trava);
        if (vale(caminho, versao))
            porCaminho.erase(caminho);
    }
    void esquecer(const QByteArray& caminho) {
        std::lock_guard t(trava);
        porCaminho.erase(caminho);
    }
    std::optional<QByteArray> ler(const QByteArray& caminho) {
        std::lock_guard t(trava);
        const auto achado = porCaminho.find(caminho);
        if (achado == porCaminho.end())
            return std::nullopt;
        return achado->second.second;
    }
    // Os nomes (sem pasta) dos pendentes que ficam em `pasta`.
    QStringList nomesEm(const QByteArray& pasta) {
        std::lock_guard t(trava);
        QStringList nomes;
        for (const auto& [caminho, _] : porCaminho) {
            const qsizetype barra = caminho.lastIndexOf('/');
            if (barra >= 0 && caminho.left(barra) == pasta)
                nomes.append(QFile::decodeName(caminho.mid(barra + 1)));
        }
        return nomes;
    }
};

RegistrosPendentes& registrosPendentes() {
    static RegistrosPendentes pendentes;
    return pendentes;
}

}  // namespace

Guarda::Guarda(QString pasta) : pasta_(std::move(pasta)) {}

Guarda Guarda::padrao() {
    return Guarda(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                  + QStringLiteral("/Tavelo/Gravacoes"));
}

QString Guarda::textoDoId(const QUuid& id) {
    return FormatoJson::textoDoUuid(id);
}

QString Guarda::audio(const QUuid& id) const {
    return pasta_ + u'/' + textoDoId(id) + sufixoDoAudio;
}

QString Guarda::dados(const QUuid& id) const {
    return pasta_ + u'/' + textoDoId(id) + sufixoDosDados;
}

QByteArray Guarda::contextoDosDados(const QUuid& id) {
    return textoDoId(id).toUtf8() + ":dados";
}

QByteArray Guarda::contextoDoBloco(const QUuid& id, quint64 indice) {
    return ContextoDoBloco(id)(indice);
}

void Guarda::prepararPasta() const {
    if (!QDir().mkpath(pasta_))
        throw FalhaDoSistema(QStringLiteral("Não foi possível criar a pasta das gravações."));
    if (::chmod(QFile::encodeName(pasta_).constData(), 0700) != 0)
        throw FalhaDoSistema(QStringLiteral("Não foi possível proteger a pasta das gravações."));
}

void Guarda::salvar(const DadosDaGravacao& registro, const Cofre& cofre) const {
    escreverRegistro(registro.id, cofre.selar(registro.json(), contextoDosDados(registro.id)), {});
}

void Guarda::salvarNaFila(const DadosDaGravacao& registro, const Cofre& cofre) const {
    const QByteArray selado = cofre.selar(registro.json(), contextoDosDados(registro.id));
    FilaSerial& fila = FilaSerial::daGuarda();
    if (fila.nestaThread()) {
        escreverRegistro(registro.id, selado, {});
        return;
    }
    // O registro novo vale já para quem lê neste processo; a escrita, o fsync e o rename
    // são da fila, e quem chama não espera o disco.
    const QByteArray destino = QFile::encodeName(dados(registro.id));
    const quint64 versao = registrosPendentes().por(destino, selado);
    fila.enviar([guarda = *this, id = registro.id, selado, destino, versao] {
        try {
            guarda.escreverRegistro(id, selado, [&] { return registrosPendentes().vale(destino, versao); });
        } catch (...) {
            // o registro fica como estava no disco; a próxima gravação dele tenta de novo
        }
        registrosPendentes().tirar(destino, versao);
    });
}

QCoro::Task<bool> Guarda::salvarEConfirmar(DadosDaGravacao registro, Cofre cofre) const {
    const QByteArray selado = cofre.selar(registro.json(), contextoDosDados(registro.id));
    FilaSerial& fila = FilaSerial::daGuarda();
    const Guarda guarda = *this;
    if (fila.nestaThread()) {
        try {
            guarda.escreverRegistro(registro.id, selado, {});
        } catch (...) {
            co_return false;
        }
        co_return true;
    }
    const QByteArray destino = QFile::encodeName(dados(registro.id));
    const quint64 versao = registrosPendentes().por(destino, selado);
    auto escrita = fila.executar([guarda, id = registro.id, selado, destino, versao] {
        bool escrito = false;
        try {
            // Trocado por um mais novo antes da vez dele: o mais novo já o inclui.
            guarda.escreverRegistro(id, selado, [&] { return registrosPendentes().vale(destino, versao); });
            escrito = true;
        } catch (...) {
        }
        // Numa falha, quem lê volta ao disco (a não ser que um mais novo esteja pendente).
        registrosPendentes().tirar(destino, versao);
        return escrito;
    });
    co_return co_await escrita;
}

bool Guarda::escreverRegistro(const QUuid& id, const QByteArray& selado,
                              const std::function<bool()>& aindaVale) const {
    if (aindaVale) {
        // Já trocado por um registro mais novo (que vem depois na fila) ou apagado: nada a fazer.
        std::lock_guard trava(registrosPendentes().trava);
        if (!aindaVale())
            return false;
    }
    prepararPasta();
    // Temporário na mesma pasta (nome sem o sufixo .dados), escrito e levado ao disco antes
    // do rename por cima do antigo: quem lê vê o registro velho ou o novo, nunca um vazio,
    // nem depois de uma queda de energia.
    const QByteArray destino = QFile::encodeName(dados(id));
    QByteArray temporario = QFile::encodeName(pasta_ + u'/' + u'.' + textoDoId(id)) + ".XXXXXX";
    const int fd = ::mkostemp(temporario.data(), O_CLOEXEC);
    if (fd < 0)
        throw FalhaDoSistema(QStringLiteral("Não foi possível salvar os dados da gravação."));
    const bool escrito = ::fchmod(fd, 0600) == 0 && escreverTudo(fd, selado.constData(), selado.size())
        && ::fsync(fd) == 0;
    ::close(fd);
    if (!escrito) {
        ::unlink(temporario.constData());
        throw FalhaDoSistema(QStringLiteral("Não foi possível salvar os dados da gravação."));
    }
    {
        // Apagada (ou salva de novo) enquanto esperava a fila: este registro não volta.
        std::unique_lock trava(registrosPendentes().trava);
        if (aindaVale && !aindaVale()) {
            trava.unlock();
            ::unlink(temporario.constData());
            return false;
        }
        if (::rename(temporario.constData(), destino.constData()) != 0) {
            trava.unlock();
            ::unlink(temporario.constData());
            throw FalhaDoSistema(QStringLiteral("Não foi possível salvar os dados da gravação."));
        }
    }
    // O rename só dura depois do fsync da pasta.
    const int dir = ::open(QFile::encodeName(pasta_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::shared_ptr<EscritaCifrada> Guarda::escrita(const QUuid& id, const Cofre& cofre) const {
    prepararPasta();
    return std::make_shared<EscritaCifrada>(audio(id), id, cofre);
}

QByteArray Guarda::abrir(const QUuid& id, const Cofre& cofre) const {
    const auto falhaDeLeitura = [] {
        return FalhaDoSistema(QStringLiteral("Não foi possível ler o áudio desta gravação."));
    };
    const int fd = ::open(QFile::encodeName(audio(id)).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw falhaDeLeitura();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw falhaDeLeitura();
    }
    // Uma leitura só do arquivo, aos pedaços, direto para a abertura dos blocos.
    const auto ler = [fd, &falhaDeLeitura](char* destino, qsizetype maximo) -> qsizetype {
        for (;;) {
            const ssize_t n = ::read(fd, destino, size_t(maximo));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw falhaDeLeitura();
            return qsizetype(n);
        }
    };
    QByteArray texto;
    try {
        texto = cofre.abrirDe(ler, qsizetype(st.st_size), ContextoDoBloco(id), folgaAntesDoAudio, folgaDepoisDoAudio);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    if (texto.isEmpty())
        throw FalhaDeGravacao(QStringLiteral("Esta gravação não tem áudio."));
    return texto;
}

void Guarda::apagar(const QUuid& id) const {
    const QByteArray registro = QFile::encodeName(dados(id));
    registrosPendentes().esquecer(registro);
    ::unlink(QFile::encodeName(audio(id)).constData());
    ::unlink(registro.constData());
}

QList<QUuid> Guarda::ids(const QString& sufixo) const {
    QList<QUuid> lista;
    QStringList nomes = QDir(pasta_).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // Um registro novo que a fila ainda não escreveu já conta.
    if (sufixo == sufixoDosDados) {
        for (const QString& nome : registrosPendentes().nomesEm(QFile::encodeName(pasta_)))
            if (!nomes.contains(nome))
                nomes.append(nome);
    }
    for (const QString& nome : std::as_const(nomes)) {
        if (!nome.endsWith(sufixo))
            continue;
        if (const auto id = FormatoJson::uuidDoTexto(QStringView(nome).chopped(sufixo.size())))
            lista.append(*id);
    }
    return lista;
}

QList<QUuid> Guarda::audios() const {
    return ids(sufixoDoAudio);
}

std::optional<DadosDaGravacao> Guarda::ler(const QUuid& id, const Cofre& cofre) const {
    try {
        const QString caminho = dados(id);
        auto arquivo = registrosPendentes().ler(QFile::encodeName(caminho));
        if (!arquivo)
            arquivo = lerArquivo(caminho);
        if (!arquivo)
            return std::nullopt;
        auto registro = DadosDaGravacao::deJson(cofre.abrir(*arquivo, contextoDosDados(id)));
        // O registro tem de ser o do arquivo que o guarda.
        if (!registro || registro->id != id)
            return std::nullopt;
        return registro;
    } catch (...) {
        return std::nullopt;
    }
}

QList<Gravacao> Guarda::listar(const std::optional<Cofre>& cofre) const {
    QList<Gravacao> lista;
    if (!cofre)
        return lista;
    try {
        for (const QUuid& id : ids(sufixoDosDados)) {
            auto registro = ler(id, *cofre);
            if (!registro || !registro->fim)
                continue;
            struct stat st {};
            if (::stat(QFile::encodeName(audio(id)).constData(), &st) != 0)
                continue;
            lista.append(Gravacao{std::move(*registro), qint64(st.st_size)});
        }
        std::stable_sort(lista.begin(), lista.end(),
                         [](const Gravacao& a, const Gravacao& b) { return a.dados.inicio > b.dados.inicio; });
    } catch (...) {
        // listar nunca falha
    }
    return lista;
}

void Guarda::recuperar(const Cofre& cofre, const QList<QUuid>& menos) const {
    try {
        for (const QUuid& id : ids(sufixoDosDados)) {
            if (menos.contains(id))
                continue;
            auto registro = ler(id, cofre);
            if (!registro || registro->fim)
                continue;
            struct stat st {};
            if (::stat(QFile::encodeName(audio(id)).constData(), &st) != 0) {
                // Só apaga quando o áudio de fato não existe; outro erro deixa tudo como está.
                if (errno == ENOENT)
                    apagar(id);
                continue;
            }
            if (st.st_size <= Cofre::tamanhoDoCabecalho) {
                apagar(id);
                continue;
            }
            const QDateTime modificado = QDateTime::fromMSecsSinceEpoch(
                qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000, Qt::UTC);
            registro->fim = std::max(registro->inicio, modificado);
            try {
                salvarNaFila(*registro, cofre);
            } catch (...) {
                // segue para a próxima
            }
        }
    } catch (...) {
        // o reparo nunca falha
    }
}

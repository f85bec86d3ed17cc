#include "guarda/Guarda.h"

#include "guarda/ContextoDoBloco.h"
#include "guarda/FalhaDeGravacao.h"
#include "guarda/FormatoJson.h"
#include "guarda/Memoria.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "tarefas/FilaSerial.h"

#include <algorithm>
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
    prepararPasta();
    const QByteArray selado = cofre.selar(registro.json(), contextoDosDados(registro.id));

    // Temporário na mesma pasta (nome sem o sufixo .dados) e rename por cima do antigo:
    // quem lê vê o registro velho ou o novo, nunca uma mistura.
    const QByteArray destino = QFile::encodeName(dados(registro.id));
    QByteArray temporario = QFile::encodeName(pasta_ + u'/' + u'.' + textoDoId(registro.id)) + ".XXXXXX";
    const int fd = ::mkostemp(temporario.data(), O_CLOEXEC);
    if (fd < 0)
        throw FalhaDoSistema(QStringLiteral("Não foi possível salvar os dados da gravação."));
    // Fora da fila da guarda, nada aqui espera o disco: o fsync vai para a fila.
    FilaSerial& fila = FilaSerial::daGuarda();
    const bool naFila = fila.nestaThread();
    const bool ok = ::fchmod(fd, 0600) == 0 && escreverTudo(fd, selado.constData(), selado.size())
        && (!naFila || ::fsync(fd) == 0);
    if (!ok || ::rename(temporario.constData(), destino.constData()) != 0) {
        ::close(fd);
        ::unlink(temporario.constData());
        throw FalhaDoSistema(QStringLiteral("Não foi possível salvar os dados da gravação."));
    }
    const QByteArray pasta = QFile::encodeName(pasta_);
    const auto sincronizar = [fd, pasta, naFila] {
        if (!naFila)
            ::fsync(fd);
        ::close(fd);
        // O rename só dura depois do fsync da pasta.
        const int dir = ::open(pasta.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    };
    if (naFila)
        sincronizar();
    else
        fila.enviar(sincronizar);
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
    ::unlink(QFile::encodeName(audio(id)).constData());
    ::unlink(QFile::encodeName(dados(id)).constData());
}

QList<QUuid> Guarda::ids(const QString& sufixo) const {
    QList<QUuid> lista;
    const QStringList nomes = QDir(pasta_).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& nome : nomes) {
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
        const auto arquivo = lerArquivo(dados(id));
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
                salvar(*registro, cofre);
            } catch (...) {
                // segue para a próxima
            }
        }
    } catch (...) {
        // o reparo nunca falha
    }
}

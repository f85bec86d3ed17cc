/*
 * Writes a recording's audio as a sealed file built one block at a time. The constructor creates
 * the file holding only the Cofre header, each acrescentar seals a piece under the next index from
 * ContextoDoBloco and appends it in one write, and fechar syncs and closes. A sealing or write
 * failure is sticky: the file is cut back to its last complete block, later pieces are refused,
 * and falhou()/escreveu() report it. The mutex serializes all of this, so the index always matches
 * the blocks on disk.
 */
#include "guarda/EscritaCifrada.h"

#include "guarda/FalhaDeGravacao.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Escreve tudo, repetindo em escritas curtas e interrupções.
bool escreverTudo(int fd, const char* dados, qsizetype tamanho) {
    while (tamanho > 0) {
        const ssize_t n = ::write(fd, dados, size_t(tamanho));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        dados += n;
        tamanho -= n;
    }
    return true;
}

}  // namespace

EscritaCifrada::EscritaCifrada(const QString& caminho, const QUuid& id, Cofre cofre)
    : contexto_(id), cofre_(std::move(cofre)) {
    const QByteArray nativo = QFile::encodeName(caminho);
    const auto naoCriou = [] {
        return FalhaDeGravacao(QStringLiteral("Não foi possível criar o arquivo da gravação."));
    };
    // Substitui qualquer arquivo de mesmo nome por um novo, só do dono.
    if (::unlink(nativo.constData()) != 0 && errno != ENOENT)
        throw naoCriou();
    // Unlinking first and then using O_EXCL means a new file is always created rather than an
    // existing one reopened. fchmod then sets 0600 whatever the umask left.
    const int fd = ::open(nativo.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw naoCriou();
    const QByteArray cabecalho = cofre_.cabecalho();
    if (::fchmod(fd, 0600) != 0 || !escreverTudo(fd, cabecalho.constData(), cabecalho.size())) {
        ::close(fd);
        ::unlink(nativo.constData());
        throw naoCriou();
    }
    arquivo_ = fd;
}

EscritaCifrada::~EscritaCifrada() {
    fechar();
}

bool EscritaCifrada::acrescentar(const QByteArray& pedaco) {
    std::lock_guard trava(trava_);
    if (falhou_)
        return false;
    if (arquivo_ < 0) {
        falhou_ = true;
        return false;
    }
    try {
        bloco_.resize(0);
        cofre_.selarBlocoEm(bloco_, pedaco, contexto_(indice_));
    } catch (...) {
        falhou_ = true;
        return false;
    }
    const off_t antes = ::lseek(arquivo_, 0, SEEK_END);
    // The end offset is taken before writing so a partial write can be truncated away. indice_
    // advances only after a full block, so the next context continues the sequence on disk.
    if (antes < 0 || !escreverTudo(arquivo_, bloco_.constData(), bloco_.size())) {
        // Nada de bloco pela metade: o arquivo volta a terminar no último bloco completo.
        if (antes >= 0)
            while (::ftruncate(arquivo_, antes) != 0 && errno == EINTR) {}
        falhou_ = true;
        return false;
    }
    ++indice_;
    return true;
}

void EscritaCifrada::fechar() {
    std::lock_guard trava(trava_);
    if (arquivo_ < 0)
        return;
    ::fsync(arquivo_);
    ::close(arquivo_);
    arquivo_ = -1;
    bloco_ = QByteArray();
}

bool EscritaCifrada::escreveu() const {
    std::lock_guard trava(trava_);
    return !falhou_;
}

bool EscritaCifrada::falhou() const {
    std::lock_guard trava(trava_);
    return falhou_;
}

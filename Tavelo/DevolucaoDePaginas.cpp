#include "DevolucaoDePaginas.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#ifndef MADV_PAGEOUT
#define MADV_PAGEOUT 21
#endif

namespace DevolucaoDePaginas {

bool ficaResidente(QStringView caminho, QStringView executavel) {
    if (!caminho.startsWith(u'/'))
        return true;  // anônimos, pilha, [vdso]: nada a devolver ao disco
    if (!executavel.isEmpty() && caminho == executavel)
        return true;
    // O que roda sem tela e o que começa uma gravação: runtime de C e C++, o laço e o
    // barramento do Qt, o laço do GLib, o servidor de som, a cifra, o FFmpeg e o cancelador de
    // eco. O envio e o chaveiro trabalham em segundo plano: o que eles usam volta quando usam.
    static const QRegularExpression fica(QStringLiteral(
        R"(^(ld-linux[^/]*|libc|libm|libstdc\+\+|libgcc_s|libQt6Core|libQt6DBus|libdbus-1|libglib-2\.0|)"
        R"(libgobject-2\.0|libpulse[^/]*|libsystemd|libcrypto|libavcodec|libavformat|libavutil|libswresample|)"
        R"(libwebrtc[^/]*|libz)\.so)"));
    const qsizetype barra = caminho.lastIndexOf(u'/');
    return fica.match(caminho.mid(barra + 1).toString()).hasMatch();
}

int devolver(const QList<QByteArrayView>& doExecutavel) {
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    const QString executavel = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    struct Mapeamento {
        std::uintptr_t de = 0, ate = 0;
        QByteArray permissoes;
        QString caminho;
        qint64 anonimoKb = -1;  // páginas copiadas ao escrever (-1: sem o campo)
    };
    QList<Mapeamento> mapeamentos;
    // Lido inteiro antes de mexer: o madvise não muda os mapeamentos, mas a leitura fica coerente.
    const QByteArray texto = smaps.readAll();
    for (const QByteArray& linha : texto.split('\n')) {
        if (linha.startsWith("Anonymous:")) {
            if (!mapeamentos.isEmpty())
                mapeamentos.last().anonimoKb = linha.mid(10).trimmed().split(' ').value(0).toLongLong();
            continue;
        }
        // Cabeçalho: endereço permissões deslocamento dispositivo inode caminho
        unsigned long long de = 0, ate = 0;
        char permissoes[5] = {};
        if (std::sscanf(linha.constData(), "%llx-%llx %4s", &de, &ate, permissoes) != 3 || ate <= de)
            continue;
        const qsizetype inicioDoCaminho = linha.indexOf('/');
        mapeamentos << Mapeamento{static_cast<std::uintptr_t>(de), static_cast<std::uintptr_t>(ate),
                                  QByteArray(permissoes),
                                  inicioDoCaminho < 0 ? QString() : QString::fromUtf8(linha.mid(inicioDoCaminho)), -1};
    }

    int pedidos = 0;
    for (const Mapeamento& m : mapeamentos) {
        // Dispositivos (a memória da placa de vídeo) e arquivos apagados ficam como estão.
        if (m.caminho.isEmpty() || m.caminho.startsWith(QLatin1String("/dev/"))
            || m.caminho.endsWith(QLatin1String(" (deleted)")) || ficaResidente(m.caminho, executavel))
            continue;
        // Num kernel sem o pedido (antes do 5.4) ou num mapeamento que não o aceita, EINVAL: segue.
        if (::madvise(reinterpret_cast<void*>(m.de), m.ate - m.de, MADV_PAGEOUT) == 0)
            ++pedidos;
    }

    // Os trechos do executável: o MADV_PAGEOUT não devolve parte de um bloco grande do cache de
    // arquivos (o kernel agrupa as páginas de um arquivo), então aqui as páginas só saem do
    // processo (MADV_DONTNEED) e ficam no cache, que o kernel esvazia quando precisa. Num
    // mapeamento privado isso joga fora o que foi escrito nele; por isso só num mapeamento de
    // arquivo que nunca se escreve (sem 'w' e sem página copiada), onde a próxima leitura traz
    // do arquivo o mesmo conteúdo. Só as páginas que o trecho ocupa inteiras.
    const auto pagina = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    for (const QByteArrayView trecho : doExecutavel) {
        const auto inicio = reinterpret_cast<std::uintptr_t>(trecho.data());
        const std::uintptr_t de = (inicio + pagina - 1) / pagina * pagina;
        const std::uintptr_t ate = (inicio + static_cast<std::uintptr_t>(trecho.size())) / pagina * pagina;
        const bool soLeitura = std::any_of(mapeamentos.begin(), mapeamentos.end(), [&](const Mapeamento& m) {
            return m.de <= de && ate <= m.ate && !m.caminho.isEmpty() && m.permissoes.size() == 4
                   && m.permissoes[1] == '-' && m.permissoes[3] == 'p' && m.anonimoKb == 0;
        });
        if (ate > de && soLeitura && ::madvise(reinterpret_cast<void*>(de), ate - de, MADV_DONTNEED) == 0)
            ++pedidos;
    }
    return pedidos;
}

}  // namespace DevolucaoDePaginas

#include "DevolucaoDePaginas.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/mman.h>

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

int devolver() {
    QFile mapas(QStringLiteral("/proc/self/maps"));
    if (!mapas.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    const QString executavel = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    int pedidos = 0;
    // Lido inteiro antes de mexer: o madvise não muda os mapeamentos, mas a leitura fica coerente.
    const QByteArray texto = mapas.readAll();
    for (const QByteArray& linha : texto.split('\n')) {
        // endereço permissões deslocamento dispositivo inode caminho
        const qsizetype inicioDoCaminho = linha.indexOf('/');
        if (inicioDoCaminho < 0)
            continue;
        const QString caminho = QString::fromUtf8(linha.mid(inicioDoCaminho));
        // Dispositivos (a memória da placa de vídeo) e arquivos apagados ficam como estão.
        if (caminho.startsWith(QLatin1String("/dev/")) || caminho.endsWith(QLatin1String(" (deleted)"))
            || ficaResidente(caminho, executavel))
            continue;
        unsigned long long de = 0, ate = 0;
        if (std::sscanf(linha.constData(), "%llx-%llx", &de, &ate) != 2 || ate <= de)
            continue;
        // Num kernel sem o pedido (antes do 5.4) ou num mapeamento que não o aceita, EINVAL: segue.
        if (::madvise(reinterpret_cast<void*>(static_cast<std::uintptr_t>(de)), ate - de, MADV_PAGEOUT) == 0)
            ++pedidos;
    }
    return pedidos;
}

}  // namespace DevolucaoDePaginas

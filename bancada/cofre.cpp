// Bancada do formato selado: uma hora de gravação (3 600 blocos de 6 000 bytes)
// selada e acrescentada num arquivo, depois aberta inteira; na mesma execução e
// sobre os mesmos blocos, a vazão crua de AES-256-GCM do OpenSSL do jeito do
// `openssl speed -evp aes-256-gcm`.
#include "CruAesGcm.h"
#include "guarda/Cofre.h"
#include "guarda/Guarda.h"

#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// 3600 blocks of 6000 bytes, 21.6 MB in all.
constexpr int blocos = 3600;
constexpr int tamanhoDoBloco = 6000;
// Each timing keeps the fastest of 5 rounds, so a one-off slow round does not count.
constexpr int rodadas = 5;
constexpr double bytesTotais = double(blocos) * tamanhoDoBloco;

using Relogio = std::chrono::steady_clock;

double segundosDesde(Relogio::time_point inicio) {
    return std::chrono::duration<double>(Relogio::now() - inicio).count();
}

// Decimal MB/s: 21.6e6 bytes in 0.1 s gives 216 MB/s.
double mbPorSegundo(double segundos) {
    return bytesTotais / segundos / 1e6;
}

}  // namespace

int main() {
    QTemporaryDir pasta;
    if (!pasta.isValid())
        return 1;
    // The store lives in the temporary folder and disappears with it.
    const Guarda guarda(pasta.filePath("Gravacoes"));
    QByteArray chave(32, Qt::Uninitialized);
    // A random 32-byte key, the size AES-256 needs.
    RAND_bytes(reinterpret_cast<unsigned char*>(chave.data()), 32);
    const Cofre cofre(chave);
    const QUuid id = QUuid::createUuid();

    // Random payload made before any timing so that its generation is not measured.
    std::vector<QByteArray> pedacos(blocos);
    for (QByteArray& p : pedacos) {
        p.resize(tamanhoDoBloco);
        RAND_bytes(reinterpret_cast<unsigned char*>(p.data()), tamanhoDoBloco);
    }

    std::vector<unsigned char> saidaDoCru;
    double melhorSelar = 1e9, melhorAbrir = 1e9, melhorCru = 1e9;
    QByteArray arquivo;
    for (int r = 0; r < rodadas; ++r) {
        {
            const auto inicio = Relogio::now();
            auto escrita = guarda.escrita(id, cofre);
            for (const QByteArray& p : pedacos)
                if (!escrita->acrescentar(p))
                    return 1;
            // Closing is inside the timed span, so whatever it finalises is counted.
            escrita->fechar();
            melhorSelar = std::min(melhorSelar, segundosDesde(inicio));
        }
        {
            const auto inicio = Relogio::now();
            const QByteArray aberto = guarda.abrir(id, cofre);
            melhorAbrir = std::min(melhorAbrir, segundosDesde(inicio));
            // Checks the total size and the first block only; a mismatch ends the run with status
            // 1.
            if (aberto.size() != qsizetype(bytesTotais) || aberto.left(tamanhoDoBloco) != pedacos[0])
                return 1;
        }
        // Os bytes da primeira rodada, lidos uma vez: a referência decifra sempre os mesmos.
        if (arquivo.isEmpty()) {
            QFile f(guarda.audio(id));
            f.open(QIODevice::ReadOnly);
            arquivo = f.readAll();
        }
        // Same key and id as the store used, so the raw decryption opens the same blocks; the
        // output buffer is reused across rounds.
        melhorCru = std::min(melhorCru, decifrarCru(chave, arquivo, id, saidaDoCru));
    }

    std::printf("blocos: %d de %d bytes (%.1f MB), melhor de %d rodadas\n", blocos, tamanhoDoBloco,
                bytesTotais / 1e6, rodadas);
    std::printf("selar e acrescentar: %8.1f MB/s (%.3f s)\n", mbPorSegundo(melhorSelar), melhorSelar);
    std::printf("abrir o arquivo:     %8.1f MB/s (%.3f s)\n", mbPorSegundo(melhorAbrir), melhorAbrir);
    std::printf("AES-256-GCM cru:     %8.1f MB/s (%.3f s)\n", mbPorSegundo(melhorCru), melhorCru);
    // Raw time over opening time: raw 0.02 s and opening 0.04 s print 0.50.
    std::printf("razão abrir/cru: %.2f\n", melhorCru / melhorAbrir);
    return 0;
}

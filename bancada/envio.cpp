// Bancada do envio: preparar uma hora de gravação selada (3 600 blocos de 6 000
// bytes) para o Portal, do arquivo no disco ao corpo multipart inteiro na memória
// (Guarda::abrir e Formulario::corpo, o que a fila e o cliente do Portal fazem),
// contra, na mesma execução, a decifração AES-256-GCM crua dos mesmos bytes feita
// como o `openssl speed -evp aes-256-gcm`. Imprime as duas vazões, a memória de
// pico do preparo e, por último, a razão nossa/crua.
#include "CruAesGcm.h"
#include "guarda/Cofre.h"
#include "guarda/Guarda.h"
#include "portal/Formulario.h"

#include <QFile>
#include <QTemporaryDir>

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int blocos = 3600;
constexpr int tamanhoDoBloco = 6000;
constexpr int rodadas = 7;
constexpr double bytesTotais = double(blocos) * tamanhoDoBloco;

using Relogio = std::chrono::steady_clock;

double segundosDesde(Relogio::time_point inicio) {
    return std::chrono::duration<double>(Relogio::now() - inicio).count();
}

// Um campo de /proc/self/status, em kB.
long statusKb(const char* campo) {
    std::ifstream status("/proc/self/status");
    std::string linha;
    const std::string prefixo = std::string(campo) + ":";
    while (std::getline(status, linha))
        if (linha.rfind(prefixo, 0) == 0)
            return std::stol(linha.substr(prefixo.size()));
    return -1;
}

// Zera o pico de memória residente do processo (VmHWM volta ao VmRSS atual).
void zerarPico() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace

int main() {
    QTemporaryDir pasta;
    if (!pasta.isValid())
        return 1;
    const Guarda guarda(pasta.filePath("Gravacoes"));
    QByteArray chave(32, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char*>(chave.data()), 32);
    const Cofre cofre(chave);
    const QUuid id = QUuid::createUuid();

    // A hora selada, como o gravador a deixa.
    QByteArray texto(qsizetype(bytesTotais), Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char*>(texto.data()), int(texto.size()));
    {
        auto escrita = guarda.escrita(id, cofre);
        for (int n = 0; n < blocos; ++n)
            if (!escrita->acrescentar(texto.mid(qsizetype(n) * tamanhoDoBloco, tamanhoDoBloco)))
                return 1;
        escrita->fechar();
    }
    QByteArray arquivo;
    {
        QFile f(guarda.audio(id));
        if (!f.open(QIODevice::ReadOnly))
            return 1;
        arquivo = f.readAll();
    }
    const QList<std::pair<QString, QString>> campos = {
        {QStringLiteral("origem"), QStringLiteral("mac")},
        {QStringLiteral("inicio"), QStringLiteral("2025-03-14T09:00:00.000Z")},
        {QStringLiteral("fim"), QStringLiteral("2025-03-14T10:00:00.000Z")},
        {QStringLiteral("projeto"), QStringLiteral("vendas-2025")},
    };

    // Do arquivo no disco ao corpo: o que a fila e o cliente do Portal fazem (o
    // áudio aberto passa, só dele, ao corpo).
    const auto preparar = [&](const Formulario& formulario) {
        QByteArray audio = guarda.abrir(id, cofre);
        return formulario.corpo(campos, std::move(audio));
    };
    const auto conferir = [&](const Formulario& formulario, const QByteArray& corpo) {
        const QByteArray fimEsperado = "\r\n--" + formulario.fronteira().toUtf8() + "--\r\n";
        return corpo.endsWith(fimEsperado)
            && QByteArrayView(corpo).sliced(corpo.size() - fimEsperado.size() - texto.size(), texto.size()) == texto;
    };

    std::vector<unsigned char> saidaDoCru;
    // Primeira rodada, com a memória ainda fria: a memória de pico do preparo
    // (o quanto o processo cresce) e o tempo frio, fora da melhor marca.
    long picoKb = 0;
    double fria = 0;
    {
        const Formulario formulario;
        const long antesKb = statusKb("VmRSS");
        zerarPico();
        const auto inicio = Relogio::now();
        const QByteArray corpo = preparar(formulario);
        fria = segundosDesde(inicio);
        picoKb = statusKb("VmHWM") - antesKb;
        if (!conferir(formulario, corpo))
            return 1;
    }

    double melhorNosso = 1e9, melhorCru = 1e9;
    for (int r = 0; r < rodadas; ++r) {
        melhorCru = std::min(melhorCru, decifrarCru(chave, arquivo, id, saidaDoCru));
        const Formulario formulario;
        const auto inicio = Relogio::now();
        const QByteArray corpo = preparar(formulario);
        melhorNosso = std::min(melhorNosso, segundosDesde(inicio));
        if (!conferir(formulario, corpo)) {
            std::fprintf(stderr, "o corpo do envio não traz o áudio aberto\n");
            return 1;
        }
    }

    const double mbArquivo = double(arquivo.size()) / 1e6;
    std::printf("uma hora selada: %d blocos de %d bytes (%.1f MB no disco), melhor de %d rodadas\n", blocos,
                tamanhoDoBloco, mbArquivo, rodadas);
    std::printf("arquivo -> corpo multipart:  %8.1f MB/s (%.4f s)\n", bytesTotais / melhorNosso / 1e6, melhorNosso);
    std::printf("AES-256-GCM cru (openssl):   %8.1f MB/s (%.4f s)\n", bytesTotais / melhorCru / 1e6, melhorCru);
    std::printf("primeira rodada (fria):      %8.1f MB/s (%.4f s)\n", bytesTotais / fria / 1e6, fria);
    std::printf("memória de pico do preparo:  %8.1f MB (%.1f vezes o arquivo)\n", double(picoKb) / 1e3,
                double(picoKb) * 1e3 / double(arquivo.size()));
    std::printf("razão nossa/crua: %.2f\n", melhorCru / melhorNosso);
    return 0;
}

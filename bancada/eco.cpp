// Bancada do cancelamento do eco: duas vozes do espeak-ng (a pessoa e os outros),
// o eco de uma sala feito pela convolução da voz dos outros com respostas ao
// impulso sintéticas, mais ruído, e o CanceladorDeEco do misturador sobre isso,
// com os dois lados chegando em pedaços de 100 ms como chegam do servidor de som.
//
// Roteiro de cada caso (16 kHz): 0–12 s só os outros; 12–22 s os dois falam;
// 22–30 s só os outros; 30–36 s só a pessoa. Para cada atraso e decaimento imprime:
//   ERLE        quanto o eco caiu nos trechos só dos outros (depois dos 3 s iniciais
//               de convergência): 10·log10(Σ entrada² / Σ saída²);
//   mudança     quanto a voz da pessoa mudou de nível na conversa cruzada: a média,
//               nos trechos de 20 ms com voz, de 20·log10(g), g = ⟨saída, voz⟩/⟨voz, voz⟩
//               (o ganho da voz limpa dentro da saída; o eco restante não se correlaciona
//               com ela), em valor absoluto;
//   SNRseg      a razão sinal/ruído segmentar contra a voz limpa na conversa cruzada,
//               antes e depois do cancelamento (informativa);
//   só a pessoa a mesma mudança no trecho final, sem ninguém do outro lado;
//   custo       o tempo de CPU do cancelador sobre a duração do áudio (% de um núcleo);
//               a meta usa a média dos casos.
// Os arquivos de onda ficam numa pasta temporária e somem no fim.
//
// Uso: bancada-eco [--casos-rapidos]

#include "gravacao/BlocoDeAudio.h"
#include "gravacao/CanceladorDeEco.h"
#include "gravacao/ParaMono16k.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

constexpr int taxa = 16000;

const char* const textoDaPessoa =
    "Bom dia a todos. Eu revisei o relatório ontem à noite e tenho três comentários. "
    "Primeiro, os números do segundo trimestre precisam ser conferidos com o financeiro. "
    "Segundo, a entrega do módulo novo ficou para a semana que vem, e isso muda o cronograma. "
    "Terceiro, eu gostaria de marcar uma conversa curta com a equipe de suporte amanhã cedo.";
const char* const textoDosOutros =
    "Obrigada por entrar na chamada. Hoje vamos falar sobre o planejamento do próximo mês. "
    "A equipe de vendas fechou quatro contratos novos e o time de produto terminou a pesquisa com clientes. "
    "Precisamos decidir quem vai cuidar da migração do sistema antigo e qual será a data da apresentação. "
    "Também quero ouvir a opinião de vocês sobre o orçamento de viagens, que está acima do previsto. "
    "Se alguém tiver dúvidas sobre os indicadores, pode perguntar agora, antes de passarmos ao próximo item. "
    "Lembrem que o relatório final precisa estar pronto até sexta-feira, com os gráficos revisados.";

double agoraDaThread() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Um WAV PCM de 16 bits, como o espeak-ng escreve, em mono 16 kHz pelo ParaMono16k.
std::vector<float> lerWav(const QString& caminho) {
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw std::runtime_error("não abriu " + caminho.toStdString());
    const QByteArray b = arquivo.readAll();
    auto u32 = [&](qsizetype i) {
        std::uint32_t v = 0;
        std::memcpy(&v, b.constData() + i, 4);
        return v;
    };
    auto u16 = [&](qsizetype i) {
        std::uint16_t v = 0;
        std::memcpy(&v, b.constData() + i, 2);
        return v;
    };
    if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE")
        throw std::runtime_error("não é WAV: " + caminho.toStdString());
    int canais = 0, bits = 0;
    double taxaDoArquivo = 0;
    qsizetype i = 12;
    while (i + 8 <= b.size()) {
        const QByteArray id = b.mid(i, 4);
        qsizetype tamanho = u32(i + 4);
        if (id == "fmt ") {
            canais = u16(i + 10);
            taxaDoArquivo = u32(i + 12);
            bits = u16(i + 22);
        } else if (id == "data") {
            // O espeak-ng escrevendo num arquivo deixa o tamanho certo; se não, vai até o fim.
            tamanho = std::min<qsizetype>(tamanho, b.size() - i - 8);
            if (bits != 16 || canais < 1)
                throw std::runtime_error("WAV sem PCM de 16 bits");
            const qsizetype quadros = tamanho / (2 * canais);
            BlocoDeAudio bloco{taxaDoArquivo, canais, std::vector<float>(static_cast<std::size_t>(quadros * canais))};
            for (qsizetype q = 0; q < quadros; ++q)
                for (int c = 0; c < canais; ++c) {
                    std::int16_t s = 0;
                    std::memcpy(&s, b.constData() + i + 8 + 2 * (q * canais + c), 2);
                    bloco.canal(c)[q] = static_cast<float>(s) / 32768.0f;
                }
            ParaMono16k conversor;
            std::vector<float> saida = conversor.converter(bloco);
            return saida;
        }
        i += 8 + tamanho + (tamanho & 1);
    }
    throw std::runtime_error("WAV sem dados");
}

std::vector<float> falar(const QTemporaryDir& pasta, const QString& nome, const QString& voz, const char* texto) {
    const QString caminho = pasta.filePath(nome);
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-v"), voz, QStringLiteral("-s"), QStringLiteral("160"), QStringLiteral("-w"), caminho,
                  QString::fromUtf8(texto)});
    if (!espeak.waitForFinished(60000) || espeak.exitStatus() != QProcess::NormalExit || espeak.exitCode() != 0)
        throw std::runtime_error("espeak-ng falhou (instale o pacote espeak-ng): "
                                 + espeak.readAllStandardError().toStdString());
    return lerWav(caminho);
}

double rms(const std::vector<float>& x, std::size_t de, std::size_t ate) {
    double s = 0;
    for (std::size_t i = de; i < ate; ++i)
        s += static_cast<double>(x[i]) * x[i];
    return std::sqrt(s / static_cast<double>(std::max<std::size_t>(1, ate - de)));
}

// Ajusta x para o RMS pedido (dos trechos com som).
void nivelar(std::vector<float>& x, double alvo) {
    const double r = rms(x, 0, x.size());
    if (r <= 0)
        return;
    for (float& v : x)
        v = static_cast<float>(v * alvo / r);
}

// Resposta ao impulso de uma sala: o caminho direto depois de `atrasoMs`, e uma cauda de
// ruído que cai 60 dB em `decaimentoMs` (o RT60), começando 2 ms depois.
std::vector<float> respostaDaSala(double atrasoMs, double decaimentoMs, std::mt19937& sorteio) {
    const auto atraso = static_cast<std::size_t>(atrasoMs * taxa / 1000);
    const auto cauda = static_cast<std::size_t>(decaimentoMs * taxa / 1000);
    std::vector<float> h(atraso + 32 + cauda, 0.0f);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    h[atraso] = 1.0f;
    const double queda = std::log(1000.0) / static_cast<double>(cauda); // 60 dB em amplitude
    for (std::size_t k = 0; k < cauda; ++k)
        h[atraso + 32 + k] = static_cast<float>(0.12 * normal(sorteio) * std::exp(-queda * static_cast<double>(k)));
    return h;
}

std::vector<float> convoluir(const std::vector<float>& x, const std::vector<float>& h) {
    std::vector<float> y(x.size(), 0.0f);
    std::size_t primeiro = 0;
    while (primeiro < h.size() && h[primeiro] == 0.0f)
        ++primeiro;
    for (std::size_t k = primeiro; k < h.size(); ++k) {
        const float hk = h[k];
        if (hk == 0.0f)
            continue;
        for (std::size_t n = k; n < x.size(); ++n)
            y[n] += hk * x[n - k];
    }
    return y;
}

struct Resultado {
    double erle = 0;
    double mudanca = 0;
    double snrAntes = 0;
    double snrDepois = 0;
    double mudancaSozinha = 0;
    double custo = 0;
};

// A mudança de nível da voz limpa dentro da saída, nos trechos de 20 ms com voz.
// A média de `medida(i, fim)` sobre os trechos de 20 ms de [de, ate) em que a voz limpa fala
// (os que ficam 20 dB abaixo do trecho mais alto são pausa); 0 sem nenhum.
template<typename Medida>
double mediaNosTrechosComVoz(const std::vector<float>& voz, std::size_t de, std::size_t ate, Medida medida) {
    constexpr std::size_t seg = 320;
    double maior = 0;
    for (std::size_t i = de; i + seg <= ate; i += seg)
        maior = std::max(maior, rms(voz, i, i + seg));
    double soma = 0;
    int n = 0;
    for (std::size_t i = de; i + seg <= ate; i += seg) {
        if (rms(voz, i, i + seg) < maior * 0.1)
            continue;
        soma += medida(i, i + seg);
        ++n;
    }
    return n ? soma / n : 0;
}

double mudancaDaVoz(const std::vector<float>& saida, const std::vector<float>& voz, std::size_t de, std::size_t ate) {
    return std::abs(mediaNosTrechosComVoz(voz, de, ate, [&](std::size_t i, std::size_t fim) {
        double vs = 0, vv = 0;
        for (std::size_t k = i; k < fim; ++k) {
            vs += static_cast<double>(saida[k]) * voz[k];
            vv += static_cast<double>(voz[k]) * voz[k];
        }
        return 20 * std::log10(std::max(vs / vv, 1e-3));
    }));
}

// Razão sinal/ruído segmentar de y contra a voz limpa (trechos com voz, limitada a [−10, 35] dB).
double snrSegmentar(const std::vector<float>& y, const std::vector<float>& voz, std::size_t de, std::size_t ate) {
    return mediaNosTrechosComVoz(voz, de, ate, [&](std::size_t i, std::size_t fim) {
        double sv = 0, se = 0;
        for (std::size_t k = i; k < fim; ++k) {
            sv += static_cast<double>(voz[k]) * voz[k];
            const double e = static_cast<double>(y[k]) - voz[k];
            se += e * e;
        }
        return std::clamp(10 * std::log10(sv / std::max(se, 1e-12)), -10.0, 35.0);
    });
}

Resultado medir(const std::vector<float>& longe, const std::vector<float>& perto, const std::vector<float>& ruido,
                const std::vector<float>& h) {
    const std::vector<float> eco = convoluir(longe, h);
    std::vector<float> microfone(longe.size());
    for (std::size_t i = 0; i < microfone.size(); ++i)
        microfone[i] = perto[i] + eco[i] + ruido[i];

    // Chegada: o computador em pedaços de 100 ms, no fim de cada um; o microfone também,
    // com a fase deslocada em 37 ms. Os eventos na ordem em que chegariam.
    constexpr std::size_t pedaco = taxa / 10;
    constexpr std::size_t fase = taxa * 37 / 1000;
    std::vector<float> saida;
    saida.reserve(microfone.size());
    CanceladorDeEco cancelador;
    double cpu = 0;
    std::size_t c = 0, m = 0;
    const std::size_t n = microfone.size();
    while (c < n || m < n) {
        const std::size_t fimC = std::min(n, c + pedaco);
        const std::size_t fimM = std::min(n, m == 0 ? fase : m + pedaco);
        const bool computadorPrimeiro = c < n && (m >= n || fimC <= fimM);
        const double t0 = agoraDaThread();
        if (computadorPrimeiro) {
            cancelador.ouvirComputador(longe.data() + c, fimC - c);
            c = fimC;
        } else {
            const std::vector<float> limpo = cancelador.limparMicrofone(microfone.data() + m, fimM - m);
            saida.insert(saida.end(), limpo.begin(), limpo.end());
            m = fimM;
        }
        cpu += agoraDaThread() - t0;
    }
    const double t0 = agoraDaThread();
    const std::vector<float> resto = cancelador.esvaziar();
    cpu += agoraDaThread() - t0;
    saida.insert(saida.end(), resto.begin(), resto.end());
    if (saida.size() != n)
        throw std::runtime_error("o cancelador perdeu amostras");

    auto s = [](double segundos) { return static_cast<std::size_t>(segundos * taxa); };
    Resultado r;
    double entrada = 0, restante = 0;
    for (auto [de, ate] : {std::pair{s(3), s(12)}, std::pair{s(22), s(30)}}) {
        for (std::size_t i = de; i < ate; ++i) {
            entrada += static_cast<double>(microfone[i]) * microfone[i];
            restante += static_cast<double>(saida[i]) * saida[i];
        }
    }
    r.erle = 10 * std::log10(entrada / std::max(restante, 1e-20));
    r.mudanca = mudancaDaVoz(saida, perto, s(12), s(22));
    r.snrAntes = snrSegmentar(microfone, perto, s(12), s(22));
    r.snrDepois = snrSegmentar(saida, perto, s(12), s(22));
    r.mudancaSozinha = mudancaDaVoz(saida, perto, s(30), s(36));
    r.custo = 100 * cpu / (static_cast<double>(n) / taxa);
    return r;
}

// Repete x até `n` amostras, com 300 ms de pausa entre as repetições.
std::vector<float> repetir(const std::vector<float>& x, std::size_t n) {
    std::vector<float> y;
    y.reserve(n);
    while (y.size() < n) {
        y.insert(y.end(), x.begin(), x.end());
        y.insert(y.end(), taxa * 3 / 10, 0.0f);
    }
    y.resize(n);
    return y;
}

} // namespace

int main(int argc, char** argv) {
    const bool rapido = argc > 1 && std::strcmp(argv[1], "--casos-rapidos") == 0;
    QTemporaryDir pasta;
    if (!pasta.isValid()) {
        std::fprintf(stderr, "sem pasta temporária\n");
        return 1;
    }
    std::vector<float> vozDaPessoa, vozDosOutros;
    try {
        vozDaPessoa = falar(pasta, QStringLiteral("pessoa.wav"), QStringLiteral("pt-br"), textoDaPessoa);
        vozDosOutros = falar(pasta, QStringLiteral("outros.wav"), QStringLiteral("pt-br+f3"), textoDosOutros);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    const std::size_t total = 36 * taxa;
    std::vector<float> longe = repetir(vozDosOutros, 30 * taxa);
    longe.resize(total, 0.0f);
    nivelar(longe, 0.1); // −20 dBFS
    std::vector<float> perto(total, 0.0f);
    {
        std::vector<float> voz = vozDaPessoa;
        nivelar(voz, 0.1);
        const std::vector<float> cruzada = repetir(voz, 10 * taxa);
        std::copy(cruzada.begin(), cruzada.end(), perto.begin() + 12 * taxa);
        const std::vector<float> sozinha = repetir(voz, 6 * taxa);
        std::copy(sozinha.begin(), sozinha.end(), perto.begin() + 30 * taxa);
    }
    std::mt19937 sorteio(20250314);
    std::vector<float> ruido(total);
    {
        std::normal_distribution<float> normal(0.0f, 1.0f);
        for (float& v : ruido)
            v = 0.0005f * normal(sorteio); // −66 dBFS
    }

    const std::vector<double> atrasos = rapido ? std::vector<double>{20, 200} : std::vector<double>{20, 60, 120, 200};
    const std::vector<double> decaimentos = rapido ? std::vector<double>{150, 400} : std::vector<double>{150, 250, 400};
    std::printf("# eco da sala: o caminho direto e a cauda levados a −6 dB da voz dos outros (−26 dBFS); "
                "ruído −66 dBFS; vozes do espeak-ng a −20 dBFS\n");
    std::printf("%-8s %-10s %9s %12s %18s %14s %10s\n", "atraso", "decaimento", "ERLE", "mudança", "SNRseg antes→depois",
                "só a pessoa", "custo");
    double piorErle = 1e9, piorMudanca = 0, somaDoCusto = 0;
    int casos = 0;
    for (const double atraso : atrasos) {
        for (const double decaimento : decaimentos) {
            std::vector<float> h = respostaDaSala(atraso, decaimento, sorteio);
            // O eco a −6 dB da voz que o provoca.
            double energia = 0;
            for (const float v : h)
                energia += static_cast<double>(v) * v;
            for (float& v : h)
                v = static_cast<float>(v * 0.5 / std::sqrt(energia));
            Resultado r;
            try {
                r = medir(longe, perto, ruido, h);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                return 1;
            }
            std::printf("%5.0f ms %7.0f ms %6.1f dB %9.2f dB %8.1f → %5.1f dB %11.2f dB %8.3f %%\n", atraso, decaimento,
                        r.erle, r.mudanca, r.snrAntes, r.snrDepois, r.mudancaSozinha, r.custo);
            std::fflush(stdout);
            piorErle = std::min(piorErle, r.erle);
            piorMudanca = std::max({piorMudanca, r.mudanca, r.mudancaSozinha});
            somaDoCusto += r.custo;
            ++casos;
        }
    }
    auto meta = [](const char* nome, double valor, const char* unidade, const char* alvo, bool ok) {
        std::printf("meta %s: %.2f %s (alvo %s) %s\n", nome, valor, unidade, alvo, ok ? "ok" : "falha");
    };
    meta("ERLE", piorErle, "dB", "≥ 20 dB", piorErle >= 20);
    meta("mudança da voz", piorMudanca, "dB", "< 1 dB", piorMudanca < 1);
    // O custo de todos os casos juntos (cada caso varia com a carga da máquina).
    const double custo = somaDoCusto / std::max(1, casos);
    meta("custo", custo, "% de um núcleo", "< 1 %", custo < 1);
    return 0;
}

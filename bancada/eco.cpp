// Bancada da remoção do eco: duas vozes do espeak-ng (a pessoa e os outros), o eco de uma sala
// feito pela convolução da voz dos outros com uma resposta ao impulso sintética (caminho direto
// depois do atraso, −8 dB, cauda de 300 ms), ruído a −70 dBFS, e o CanceladorDeEco do misturador
// sobre isso, com os dois lados chegando em pedaços de 100 ms como chegam do servidor de som.
//
// Roteiro de cada caso (16 kHz): 0–20 s só os outros; 20–30 s os dois falam; 30–36 s só os
// outros; 36–42 s só a pessoa. Atrasos de 0, 50, 200, 800 e 1 500 ms, e um salto de 120 ms a
// 1 400 ms aos 8 s (um tocador que recomeçou atrasado, outra saída). Para cada caso imprime:
//   ERLE        quanto o eco caiu nos trechos só dos outros, do 5.º segundo em diante (e do 5.º
//               depois do salto; e um segundo depois de a pessoa calar, aos 31 s):
//               10·log10(Σ entrada² / Σ saída²), o pior trecho;
//   STOI        a inteligibilidade da voz da pessoa na conversa cruzada, sem e com a remoção;
//   nível       quanto a voz da pessoa mudou de nível na conversa cruzada: a média, nos trechos
//               de 20 ms com voz, de 20·log10(g), g = ⟨saída, voz⟩/⟨voz, voz⟩ (o ganho da voz
//               limpa dentro da saída), em valor absoluto;
//   só a pessoa a mesma mudança no trecho final, sem ninguém do outro lado;
//   custo       o tempo de CPU do cancelador sobre a duração do áudio (% de um núcleo).
// Depois, as outras configurações medidas no caso de 200 ms: o cancelador do app com os três
// níveis de supressão do WebRTC e sem a voz primeiro, e o WebRTC sozinho nos três níveis, com a
// referência já no atraso verdadeiro (o melhor que ele pode fazer sem o estimador).
// Os arquivos de onda ficam numa pasta temporária e somem no fim.
//
// Uso: bancada-eco [--casos-rapidos]

#include "Inteligibilidade.h"
#include "gravacao/BlocoDeAudio.h"
#include "gravacao/CanceladorDeEco.h"
#include "gravacao/ParaMono16k.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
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


constexpr std::size_t total = 42 * taxa;
std::size_t s(double segundos) { return static_cast<std::size_t>(segundos * taxa); }

// Resposta ao impulso de uma sala: o caminho direto depois de `atrasoMs` e uma cauda de ruído
// que cai 60 dB em 300 ms, levada a −8 dB da voz que a provoca. A mesma sala em todo atraso.
std::vector<float> sala(double atrasoMs) {
    std::mt19937 sorteio(20250314);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    const auto atraso = static_cast<std::size_t>(atrasoMs * taxa / 1000);
    const std::size_t cauda = s(0.3);
    std::vector<float> h(atraso + 32 + cauda, 0.0f);
    h[atraso] = 1.0f;
    const double queda = std::log(1000.0) / static_cast<double>(cauda);
    for (std::size_t k = 0; k < cauda; ++k)
        h[atraso + 32 + k] = static_cast<float>(0.12 * normal(sorteio) * std::exp(-queda * static_cast<double>(k)));
    double energia = 0;
    for (const float v : h)
        energia += static_cast<double>(v) * v;
    for (float& v : h)
        v = static_cast<float>(v * std::pow(10.0, -8.0 / 20) / std::sqrt(energia));
    return h;
}

struct Caso {
    const char* nome;
    double atrasoMs;
    std::optional<double> saltoMs; // o atraso depois dos 8 s
};

struct Material {
    std::vector<float> longe, perto, microfone;
    std::optional<double> saltoEm;
};

Material montar(const Caso& caso, const std::vector<float>& longe, const std::vector<float>& perto,
                const std::vector<float>& ruido) {
    Material m{longe, perto, std::vector<float>(total, 0.0f), std::nullopt};
    const std::vector<float> eco1 = convoluir(longe, sala(caso.atrasoMs));
    std::vector<float> eco2;
    if (caso.saltoMs) {
        eco2 = convoluir(longe, sala(*caso.saltoMs));
        m.saltoEm = 8;
    }
    for (std::size_t i = 0; i < total; ++i) {
        const float e = caso.saltoMs && i >= s(8) ? eco2[i] : eco1[i];
        m.microfone[i] = perto[i] + e + ruido[i];
    }
    return m;
}

struct Saida {
    std::vector<float> limpo;
    double custo = 0; // % de um núcleo
};

// O cancelador do app, com os dois lados em pedaços de 100 ms, o microfone com a fase 37 ms
// adiante, na ordem em que chegariam.
Saida nossa(const Material& m, CanceladorDeEco::Supressao supressao, bool vozPrimeiro) {
    CanceladorDeEco::Ajustes ajustes;
    ajustes.supressao = supressao;
    ajustes.vozPrimeiro = vozPrimeiro;
    CanceladorDeEco cancelador(ajustes);
    constexpr std::size_t pedaco = taxa / 10;
    constexpr std::size_t fase = taxa * 37 / 1000;
    Saida r;
    r.limpo.reserve(total);
    double cpu = 0;
    std::size_t c = 0, k = 0;
    while (c < total || k < total) {
        const std::size_t fimC = std::min(total, c + pedaco);
        const std::size_t fimM = std::min(total, k == 0 ? fase : k + pedaco);
        const bool computadorPrimeiro = c < total && (k >= total || fimC <= fimM);
        const double t0 = agoraDaThread();
        if (computadorPrimeiro) {
            cancelador.ouvirComputador(m.longe.data() + c, fimC - c);
            c = fimC;
        } else {
            const std::vector<float> limpo = cancelador.limparMicrofone(m.microfone.data() + k, fimM - k);
            r.limpo.insert(r.limpo.end(), limpo.begin(), limpo.end());
            k = fimM;
        }
        cpu += agoraDaThread() - t0;
    }
    const double t0 = agoraDaThread();
    const std::vector<float> resto = cancelador.esvaziar();
    cpu += agoraDaThread() - t0;
    r.limpo.insert(r.limpo.end(), resto.begin(), resto.end());
    if (r.limpo.size() != total)
        throw std::runtime_error("o cancelador perdeu amostras");
    r.custo = 100 * cpu / (static_cast<double>(total) / taxa);
    return r;
}

// O WebRTC 0.3 em quadros de 10 ms, com a referência atrasada pelo atraso verdadeiro menos
// 20 ms (a biblioteca acha o resto) e a latência fixa de 112 amostras descontada.
Saida doWebrtc(const Material& m, const Caso& caso, webrtc::EchoCancellation::SuppressionLevel nivel) {
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
    const auto mono = webrtc::AudioProcessing::kMono;
    if (!apm || apm->Initialize(taxa, taxa, taxa, mono, mono, mono) != webrtc::AudioProcessing::kNoError)
        throw std::runtime_error("o WebRTC não abriu");
    apm->high_pass_filter()->Enable(false);
    apm->gain_control()->Enable(false);
    apm->noise_suppression()->Enable(false);
    apm->voice_detection()->Enable(false);
    apm->level_estimator()->Enable(false);
    apm->echo_cancellation()->enable_drift_compensation(false);
    apm->echo_cancellation()->set_suppression_level(nivel);
    apm->echo_cancellation()->Enable(true);
    constexpr std::size_t q = 160, latencia = 112;
    Saida r;
    r.limpo.assign(total + latencia, 0.0f);
    const webrtc::StreamConfig formato(taxa, 1);
    double cpu = 0;
    std::vector<float> mic(q), ref(q), saida(q);
    for (std::size_t i = 0; i + q <= total + latencia; i += q) {
        const double atrasoMs = caso.saltoMs && i >= s(8) ? *caso.saltoMs : caso.atrasoMs;
        const long atraso = std::max(0L, static_cast<long>((atrasoMs - 20) * taxa / 1000));
        for (std::size_t k = 0; k < q; ++k) {
            const long j = static_cast<long>(i + k) - atraso;
            ref[k] = j >= 0 && j < static_cast<long>(total) ? m.longe[static_cast<std::size_t>(j)] : 0.0f;
            mic[k] = i + k < total ? m.microfone[i + k] : 0.0f;
        }
        const double t0 = agoraDaThread();
        const float* const r1[] = {ref.data()};
        float* const r2[] = {saida.data()};
        apm->ProcessReverseStream(r1, formato, formato, r2);
        apm->set_stream_delay_ms(0);
        const float* const m1[] = {mic.data()};
        float* const m2[] = {saida.data()};
        apm->ProcessStream(m1, formato, formato, m2);
        cpu += agoraDaThread() - t0;
        std::copy(saida.begin(), saida.end(), r.limpo.begin() + static_cast<std::ptrdiff_t>(i));
    }
    r.limpo.erase(r.limpo.begin(), r.limpo.begin() + latencia);
    r.limpo.resize(total);
    r.custo = 100 * cpu / (static_cast<double>(total) / taxa);
    return r;
}

double erle(const std::vector<float>& entrada, const std::vector<float>& saida, std::size_t de, std::size_t ate) {
    double a = 0, b = 0;
    for (std::size_t i = de; i < ate; ++i) {
        a += static_cast<double>(entrada[i]) * entrada[i];
        b += static_cast<double>(saida[i]) * saida[i];
    }
    return 10 * std::log10(a / std::max(b, 1e-20));
}

std::vector<float> trecho(const std::vector<float>& x, double de, double ate) {
    return {x.begin() + static_cast<std::ptrdiff_t>(s(de)), x.begin() + static_cast<std::ptrdiff_t>(s(ate))};
}

struct Resultado {
    double erle = 0;       // o pior trecho só dos outros, 5 s depois do começo ou do salto
    double stoiCru = 0;
    double stoi = 0;
    double nivel = 0;
    double soAPessoa = 0;
    double custo = 0;
};

Resultado medir(const Material& m, const Saida& saida) {
    Resultado r;

    std::vector<std::pair<double, double>> trechos;
    if (m.saltoEm)
        trechos = {{5, *m.saltoEm}, {*m.saltoEm + 5, 20}, {31, 36}};
    else
        trechos = {{5, 20}, {31, 36}};
    r.erle = 1e9;
    for (auto [de, ate] : trechos)
        r.erle = std::min(r.erle, erle(m.microfone, saida.limpo, s(de), s(ate)));
    const std::vector<float> voz = trecho(m.perto, 20, 30);
    r.stoiCru = inteligibilidade::stoi(voz, trecho(m.microfone, 20, 30));
    r.stoi = inteligibilidade::stoi(voz, trecho(saida.limpo, 20, 30));
    r.nivel = mudancaDaVoz(saida.limpo, m.perto, s(20), s(30));
    r.soAPessoa = mudancaDaVoz(saida.limpo, m.perto, s(36), s(42));
    r.custo = saida.custo;
    return r;
}

void imprimir(const char* configuracao, const char* caso, const Resultado& r) {
    std::printf("%-26s %-20s %7.1f dB   %.3f → %.3f   %6.2f dB %9.2f dB %8.3f %%\n", configuracao, caso, r.erle,
                r.stoiCru, r.stoi, r.nivel, r.soAPessoa, r.custo);
    std::fflush(stdout);
}

// A carga da máquina (/proc/loadavg: 1, 5 e 15 min), impressa ao lado das medidas de custo.
std::string carga() {
    QFile arquivo(QStringLiteral("/proc/loadavg"));
    if (!arquivo.open(QIODevice::ReadOnly))
        return "?";
    return arquivo.readLine().trimmed().split(' ').mid(0, 3).join(' ').toStdString();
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

    // Os outros de 0 a 36 s, a pessoa de 20 a 30 s e de 36 a 42 s, as duas vozes a −20 dBFS.
    std::vector<float> longe = repetir(vozDosOutros, s(36));
    longe.resize(total, 0.0f);
    nivelar(longe, 0.1);
    std::vector<float> perto(total, 0.0f);
    {
        std::vector<float> voz = vozDaPessoa;
        nivelar(voz, 0.1);
        const std::vector<float> cruzada = repetir(voz, s(10));
        std::copy(cruzada.begin(), cruzada.end(), perto.begin() + static_cast<std::ptrdiff_t>(s(20)));
        const std::vector<float> sozinha = repetir(voz, s(6));
        std::copy(sozinha.begin(), sozinha.end(), perto.begin() + static_cast<std::ptrdiff_t>(s(36)));
    }
    std::mt19937 sorteio(20250314);
    std::vector<float> ruido(total);
    {
        std::normal_distribution<float> normal(0.0f, 1.0f);
        for (float& v : ruido)
            v = 0.000316f * normal(sorteio); // −70 dBFS
    }

    const std::vector<Caso> casos = rapido
        ? std::vector<Caso>{{"0 ms", 0, {}}, {"200 ms", 200, {}}, {"1500 ms", 1500, {}}, {"salto 120→1400 ms", 120, 1400}}
        : std::vector<Caso>{{"0 ms", 0, {}},       {"50 ms", 50, {}},
                            {"200 ms", 200, {}},   {"800 ms", 800, {}},
                            {"1500 ms", 1500, {}}, {"salto 120→1400 ms", 120, 1400},
                            {"salto 1400→50 ms", 1400, 50}};
    std::printf("# eco: caminho direto e cauda de 300 ms a −8 dB da voz dos outros; ruído −70 dBFS; "
                "vozes do espeak-ng a −20 dBFS\n");
    std::printf("# carga no começo: %s (%d núcleos)\n", carga().c_str(), QThread::idealThreadCount());
    std::printf("%-26s %-20s %10s   %-15s %9s %12s %10s\n", "configuração", "caso", "ERLE", "STOI cru → com",
                "nível", "só a pessoa", "custo");
    double piorErle = 1e9, piorStoi = 1e9, piorNivel = 0, piorSozinha = 0, somaDoCusto = 0;
    int n = 0;
    try {
        for (const Caso& caso : casos) {
            const Material m = montar(caso, longe, perto, ruido);
            const Resultado r = medir(m, nossa(m, CanceladorDeEco::Ajustes{}.supressao, true));
            imprimir("a do app", caso.nome, r);
            piorErle = std::min(piorErle, r.erle);
            piorStoi = std::min(piorStoi, r.stoi - r.stoiCru);
            piorNivel = std::max(piorNivel, r.nivel);
            piorSozinha = std::max(piorSozinha, r.soAPessoa);
            somaDoCusto += r.custo;
            ++n;
        }
        // As outras configurações, no caso de 200 ms.
        const Caso referencia{"200 ms", 200, {}};
        const Material m = montar(referencia, longe, perto, ruido);
        using S = CanceladorDeEco::Supressao;
        imprimir("voz primeiro, baixa", referencia.nome, medir(m, nossa(m, S::baixa, true)));
        imprimir("voz primeiro, moderada", referencia.nome, medir(m, nossa(m, S::moderada, true)));
        imprimir("voz primeiro, alta", referencia.nome, medir(m, nossa(m, S::alta, true)));
        imprimir("sem voz primeiro, moder.", referencia.nome, medir(m, nossa(m, S::moderada, false)));
        imprimir("WebRTC só, baixa", referencia.nome,
                 medir(m, doWebrtc(m, referencia, webrtc::EchoCancellation::kLowSuppression)));
        imprimir("WebRTC só, moderada", referencia.nome,
                 medir(m, doWebrtc(m, referencia, webrtc::EchoCancellation::kModerateSuppression)));
        imprimir("WebRTC só, alta", referencia.nome,
                 medir(m, doWebrtc(m, referencia, webrtc::EchoCancellation::kHighSuppression)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("# carga no fim: %s\n", carga().c_str());
    auto meta = [](const char* nome, double valor, const char* unidade, const char* alvo, bool ok) {
        std::printf("meta %s: %.3f %s (alvo %s) %s\n", nome, valor, unidade, alvo, ok ? "ok" : "falha");
    };
    meta("ERLE em 5 s", piorErle, "dB", "≥ 25 dB", piorErle >= 25);
    meta("STOI na conversa cruzada", piorStoi, "(com − cru)", "≥ −0,02", piorStoi >= -0.02);
    meta("nível da voz na conversa cruzada", piorNivel, "dB", "≤ 1 dB", piorNivel <= 1);
    meta("nível da voz só com a pessoa", piorSozinha, "dB", "≤ 0,5 dB", piorSozinha <= 0.5);
    const double custo = somaDoCusto / std::max(1, n);
    meta("custo", custo, "% de um núcleo", "< 1 %", custo < 1);
    return 0;
}

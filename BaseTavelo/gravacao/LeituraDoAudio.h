#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Lê o áudio de uma gravação (o .m4a decifrado) direto da memória com a libavformat
// e a libavcodec, pedaço a pedaço, sem nada em disco. Como um reprodutor, apresenta
// só as amostras de tempo 0 até o fim declarado da trilha: o atraso inicial do AAC
// (tempo negativo) e o enchimento do último quadro ficam de fora.
//
// Não é segura entre threads: uma thread por vez (a fila do reprodutor).
class LeituraDoAudio {
public:
    // Um pedaço lido: amostras float intercaladas (quadro a quadro, `canais` por quadro).
    struct Pedaco {
        std::vector<float> amostras;
        std::int64_t quadros = 0;
        bool fim = false;  // a posição chegou ao comprimento com esta leitura
    };

    // Abre os bytes e confere que há uma trilha de áudio decodificável.
    // Lança FalhaDeGravacao quando não é um áudio que dê para tocar.
    static std::unique_ptr<LeituraDoAudio> abrir(QByteArray audio);
    ~LeituraDoAudio();
    LeituraDoAudio(const LeituraDoAudio&) = delete;
    LeituraDoAudio& operator=(const LeituraDoAudio&) = delete;

    int taxa() const { return taxa_; }
    int canais() const { return canais_; }
    // Quadros apresentados do arquivo inteiro e quantos já foram lidos.
    std::int64_t comprimento() const { return comprimento_; }
    std::int64_t posicao() const { return posicao_; }

    // Os próximos quadros, no máximo `maximo`. Nada quando não resta nada ou a
    // decodificação falhou.
    std::optional<Pedaco> ler(std::int64_t maximo);

private:
    struct Ffmpeg;
    explicit LeituraDoAudio(QByteArray audio);
    bool decodificarMais();  // acrescenta quadros a `fila_`; falso no fim ou num erro

    QByteArray audio_;
    std::unique_ptr<Ffmpeg> f_;
    int taxa_ = 0;
    int canais_ = 0;
    std::int64_t comprimento_ = 0;
    std::int64_t posicao_ = 0;
    std::int64_t decodificados_ = 0;  // quadros já postos na fila ou lidos, em tempo de apresentação
    std::vector<float> fila_;         // decodificados ainda não lidos, intercalados
    std::size_t inicioDaFila_ = 0;    // em amostras
    bool acabou_ = false;             // o decodificador não tem mais nada (fim ou erro)
};

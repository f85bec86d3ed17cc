#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// A chave das gravações de uma pessoa (AES-256) e sua impressão digital.
// Valor imutável: pode ser usado de qualquer thread.
//
// Arquivo selado: "TVC2" ‖ identificador (8) ‖ blocos; cada bloco é
// L (u32 big-endian) ‖ nonce (12) ‖ texto cifrado ‖ tag (16), com L = texto + 28.
class Cofre {
public:
    static const QByteArray versao;                 // "TVC2"
    static constexpr int tamanhoDoCabecalho = 12;   // versao + identificador
    static constexpr int tamanhoDoNonce = 12;
    static constexpr int tamanhoDaTag = 16;
    static constexpr int acrescimoDoBloco = tamanhoDoNonce + tamanhoDaTag;  // 28
    // Maior L aceito. Um segundo de áudio dá poucos kilobytes e o registro menos
    // ainda: um L acima disto é dano (um bit virado no tamanho), nunca a cauda
    // cortada de uma gravação interrompida. Selar um bloco maior falha.
    static constexpr quint32 maiorBloco = 1u << 20;  // 1 MiB

    // Lança FalhaDeGravacao se a chave não tiver 32 bytes.
    explicit Cofre(QByteArray chave32);

    // HKDF-SHA256 da chave mestra com o sal do app e o identificador da pessoa.
    static Cofre daPessoa(const QByteArray& mestra, const QString& usuario);

    const QByteArray& chave() const { return chave_; }
    const QByteArray& identificador() const { return identificador_; }

    // Um bloco (com o prefixo de tamanho) selado com o contexto dado.
    QByteArray selarBloco(const QByteArray& texto, const QByteArray& contexto) const;
    // Arquivo completo de um bloco só: cabeçalho + bloco selado com contexto ‖ 0x00.
    QByteArray selar(const QByteArray& texto, const QByteArray& contexto) const;

    // Abre o arquivo inteiro; contexto(n) é o contexto do bloco n. Um último bloco
    // cortado é ignorado. Lança FalhaDeGravacao (formato, outra chave) ou
    // FalhaDeAutenticacao (bloco completo que não abre, L < 28 ou L > maiorBloco).
    // Cada bloco é decifrado direto no seu lugar de um buffer só, do tamanho exato
    // do texto, sem cópia por bloco. `folgaAntes`/`folgaDepois`: espaço livre
    // deixado nas pontas desse buffer, para quem depois embrulha o texto sem
    // copiá-lo (prepend/append do QByteArray usam a folga).
    QByteArray abrirBlocos(const QByteArray& arquivo, const std::function<QByteArray(quint64)>& contexto,
                           qsizetype folgaAntes = 0, qsizetype folgaDepois = 0) const;
    // O mesmo, lendo o arquivo aos pedaços: ler(destino, maximo) devolve quantos
    // bytes pôs (0 no fim; pode lançar). Cada byte do arquivo é lido uma vez, numa
    // janela reaproveitada (do tamanho previsto, de 64 KiB a 2 MiB, crescendo se um
    // bloco não cabe), e cada bloco vai dela direto para a saída;
    // `tamanhoPrevisto` (o tamanho do arquivo) dimensiona a janela e a saída.
    QByteArray abrirDe(const std::function<qsizetype(char*, qsizetype)>& ler, qsizetype tamanhoPrevisto,
                       const std::function<QByteArray(quint64)>& contexto, qsizetype folgaAntes = 0,
                       qsizetype folgaDepois = 0) const;
    // Contraparte de selar: o mesmo contexto ‖ 0x00 em todos os blocos.
    QByteArray abrir(const QByteArray& arquivo, const QByteArray& contexto) const;

    // Cabeçalho de um arquivo selado com esta chave.
    QByteArray cabecalho() const { return versao + identificador_; }

    // Sela o bloco acrescentando-o ao fim de `saida` (sem cópias intermediárias).
    void selarBlocoEm(QByteArray& saida, const QByteArray& texto, const QByteArray& contexto) const;

private:
    void conferirCabecalho(const QByteArray& arquivo) const;

    QByteArray chave_;
    QByteArray identificador_;
};

#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Codifica canais de áudio mono 16 kHz em AAC (16 000 Hz, `canais` × 24 000 bit/s)
// num MPEG-4 fragmentado montado em memória. Cada segmento vai para `entregar`
// assim que fica pronto: primeiro o de inicialização (ftyp + moov), depois um
// fragmento (moof + mdat) por segundo de áudio. Concatenados, formam um .m4a.
//
// acrescentar() e finalizar() são chamados de uma thread só (a do misturador);
// falhouAgora() pode ser lido de qualquer thread.
class Escritor {
public:
    using Entrega = std::function<bool(const QByteArray&)>;

    static constexpr int taxa = 16000;
    static constexpr int bitsPorCanal = 24000;

    // Lança FalhaDeGravacao("Não foi possível começar a gravação.") se o
    // codificador ou o contêiner não abrir.
    Escritor(int canais, Entrega entregar);
    virtual ~Escritor();
    Escritor(const Escritor&) = delete;
    Escritor& operator=(const Escritor&) = delete;

    // Um vetor por canal, na ordem dos canais, todos do mesmo tamanho.
    // Um bloco vazio não faz nada. Depois de uma falha, nada mais é codificado.
    virtual void acrescentar(const std::vector<std::vector<float>>& canais);

    // Esvazia o codificador e fecha o arquivo; só volta depois que o último
    // segmento foi entregue. Chamadas seguintes não fazem nada.
    virtual void finalizar();

    // Algo falhou (codificação, contêiner, um segmento recusado). Pegajoso.
    bool falhouAgora() const;

    int canais() const { return canais_; }

    // Quadros entregues ao codificador até agora.
    std::int64_t posicao() const { return posicao_; }

    // float → inteiro de 16 bits: x ≥ 1 dá 32 767; senão max(x, −1) × 32 767
    // truncado para zero. NaN vira 0 (silêncio).
    static std::int16_t paraInteiro16(float x);

protected:
    // Para dublês de teste: não abre codificador nem entrega nada.
    explicit Escritor(int canais);
    void marcarFalha();

private:
    friend class Misturador; // marca a falha quando um bloco não pôde ser tratado

    struct Codificacao;

    void codificarDaFila(bool fim);
    void receberPacotes();
    void entregarInicio();
    void cortarFragmento();
    void entregarPendente();

    int canais_;
    Entrega entregar_;
    std::int64_t posicao_ = 0;
    std::unique_ptr<Codificacao> c_;

    mutable std::mutex trava_;
    bool falhouAgora_ = false; // sob trava_
};

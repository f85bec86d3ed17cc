#pragma once

#include "gravacao/TransformadaReal.h"

#include <cstddef>
#include <vector>

// O caminho do eco como um filtro adaptativo linear: blocos no domínio da frequência,
// partidos em `particoes` pedaços de `bloco` amostras (sobreposição e descarte, transformada
// de 2·bloco pontos), normalizado por posição do espectro. Dois filtros, como no MDF do Speex
// (Valin, 2007): o de fundo aprende o tempo todo, com o passo de cada posição do espectro
// medido pela parte do erro que ainda é eco (com a pessoa falando por cima, o passo cai
// sozinho); o da frente, que dá a saída, só troca pelo de fundo quando ele tira mais eco de
// modo estatisticamente claro, e o de fundo volta ao da frente quando fica claramente pior.
// Assim a conversa cruzada não estraga o filtro em uso, e uma mudança do caminho (outra
// saída, outra sala) é aprendida sem ninguém precisar dizer.
class FiltroDoEco {
public:
    FiltroDoEco(std::size_t bloco, std::size_t particoes);

    std::size_t bloco() const { return bloco_; }
    std::size_t particoes() const { return particoes_; }

    // O próximo bloco da referência já alinhada.
    void referencia(const float* x);
    // Refaz a linha de atraso com `particoes` + 1 blocos (do mais velho ao mais novo), quando o
    // alinhamento muda; os filtros ficam.
    void recompor(const std::vector<const float*>& blocos);

    // Um bloco do microfone contra o último bloco da referência: `erro` recebe o microfone
    // menos o eco estimado pelo filtro da frente, `eco` esse eco estimado.
    void filtrar(const float* microfone, float* erro, float* eco);

    void zerar();

    // Energias do último bloco: do microfone, do erro e do eco estimado (filtro da frente).
    double energiaDoMicrofone() const { return sdd_; }
    double energiaDoErro() const { return sff_; }
    double energiaDoEco() const { return syy_; }
    // Quanto do erro o filtro de fundo acha que ainda é eco (0,005 a 1).
    double vazamento() const { return pey_ / pyy_; }

private:
    void espectro(const float* anterior, const float* atual, float* re, float* im);
    void estimar(const std::vector<float>& wr, const std::vector<float>& wi, const float* d, float* y, float* e);
    void adaptar(const float* e, const float* y, double see, double syy, double sxx);
    bool decidir(const float* eFrente, double sdd); // verdadeiro se a frente mudou
    void restringir(std::size_t p);

    std::size_t bloco_, particoes_, n_, k_;
    TransformadaReal fft_;
    std::vector<float> ultimo_;         // o bloco anterior da referência
    std::vector<float> xr_, xi_;        // espectros da referência, um por partição (anel)
    std::size_t cabeca_ = 0;            // posição do mais novo no anel
    std::vector<float> potencia_;       // Σ |X|² das partições, por posição
    std::vector<float> frenteR_, frenteI_, fundoR_, fundoI_;
    std::vector<float> yr_, yi_, er_, ei_, tempo_, eFundo_, yFundo_;
    std::vector<float> mediaE_, mediaY_, passoDaPosicao_;
    double pey_ = 1, pyy_ = 1;                  // correlações das variações de |E|² e |Y|²
    double davg1_ = 0, davg2_ = 0, dvar1_ = 0, dvar2_ = 0;
    double soma_ = 0;                           // quanto o filtro já aprendeu antes de confiar no vazamento
    bool adaptado_ = false;
    int perdido_ = 0;                           // blocos seguidos com o erro maior que o microfone
    double sdd_ = 0, sff_ = 0, syy_ = 0;
    std::size_t restringida_ = 0;
};

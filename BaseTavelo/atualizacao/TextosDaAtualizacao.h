#pragma once

#include "atualizacao/ComportamentoDaAtualizacao.h"
#include "atualizacao/SituacaoDaVersao.h"

#include <QString>
#include <optional>

// Todos os textos que a interface mostra sobre atualizações.
namespace TextosDaAtualizacao {

// Título da seção.
QString atualizacoes();
// Botões.
QString verificar();
QString reiniciar();

// A frase da situação da atualização.
QString situacao(const ComportamentoDaAtualizacao::Estado& estado, bool esperandoGravacao);

// O cartão da versão pronta: título e texto.
struct Pronta {
    QString titulo;
    QString texto;
};
Pronta pronta(const QString& versao, bool esperandoGravacao);

// Por que os envios pararam; ausente em dia. Aparece também com o atualizador ligado:
// a situação da atualização não diz que os envios estão parados.
std::optional<QString> envioParado(const SituacaoDaVersao& situacao);

} // namespace TextosDaAtualizacao

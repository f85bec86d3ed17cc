#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

// Com nada na tela, as páginas de código e dados das bibliotecas que só as telas usam
// (Qt Quick, QML, fontes, gráficos) voltam ao sistema: o kernel as lê de novo do disco
// se uma tela abrir. O que o app usa sem tela e o que começa uma gravação (o laço, o
// barramento, o som, a cifra, o FFmpeg, o próprio binário) fica; do binário saem só os
// trechos que só as telas leem (as fontes embutidas). Páginas que outro processo também
// mapeia ficam como estão: o kernel só devolve as que são só nossas.
namespace DevolucaoDePaginas {

// Verdadeiro para um mapeamento que fica residente: o executável (`executavel`) e as
// bibliotecas do que roda sem tela.
bool ficaResidente(QStringView caminho, QStringView executavel);

// Lê /proc/self/smaps e pede MADV_PAGEOUT em cada mapeamento de arquivo que não fica; as
// páginas inteiras de cada trecho de `doExecutavel` (dados só de leitura de um mapeamento que
// fica) saem do processo e ficam no cache de arquivos do sistema. Devolve quantos pedidos o
// kernel aceitou (0 sem o /proc ou num kernel sem o pedido). Pode custar alguns
// milissegundos: roda fora da thread principal.
int devolver(const QList<QByteArrayView>& doExecutavel = {});

}  // namespace DevolucaoDePaginas

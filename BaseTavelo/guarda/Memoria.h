#pragma once

#include <QtGlobal>

// Pede ao sistema as páginas de um buffer grande recém-alocado de uma vez (e em
// páginas grandes, onde houver), em vez de uma falta de página por 4 KiB na
// primeira escrita. Só uma dica: qualquer erro é ignorado. Buffers pequenos
// ficam como estão.
void prepararMemoria(void* inicio, qsizetype tamanho);

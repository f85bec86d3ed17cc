#pragma once

#include <QString>

class Preferencias;

// A preferência "Remover o eco dos alto-falantes": Automático (só quando a reunião toca num
// alto-falante), Sempre ou Nunca. Guardada como texto na chave "removerEco", onde as versões
// anteriores guardavam um booleano: ligado vira Sempre, desligado vira Nunca (a escolha da
// pessoa fica); sem escolha, Automático.
enum class ModoDoEco { automatico, sempre, nunca };

namespace modoDoEco {

inline constexpr ModoDoEco padrao = ModoDoEco::automatico;
QString chave();

ModoDoEco ler(const Preferencias& preferencias);
void guardar(Preferencias& preferencias, ModoDoEco modo);
// Troca o booleano das versões anteriores pelo texto; nada mais muda.
void migrar(Preferencias& preferencias);

QString texto(ModoDoEco modo);                     // "automatico", "sempre", "nunca"
QString rotulo(ModoDoEco modo);                    // "Automático", "Sempre", "Nunca"
QString descricao(ModoDoEco modo);

} // namespace modoDoEco

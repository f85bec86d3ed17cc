#pragma once

#include <QByteArrayView>
#include <QList>
#include <QStringList>

// As fontes do app (Geist e Geist Mono, em TTF, com a licença OFL), embutidas
// como o recurso ":/Fontes".
namespace Fontes {

// Registra, só para este processo, cada arquivo .ttf da pasta de recursos
// ":/Fontes". O trabalho roda uma vez por processo, por mais chamadas que haja;
// sem a pasta, nada é registrado e o texto cai na fonte do sistema. Exige o
// QGuiApplication; antes dele não faz nada (e uma chamada depois ainda registra).
void registrar();

// As famílias registradas (vazia antes de registrar ou sem os arquivos).
QStringList familias();

// Onde estão, no executável, os arquivos registrados direto de lá (sem cópia); vazia antes
// de registrar. São só leitura e ficam onde estão enquanto o processo vive.
QList<QByteArrayView> dados();

} // namespace Fontes

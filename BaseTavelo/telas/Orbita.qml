import QtQuick
import Tavelo.Telas

// A marca num quadrado de `tamanho` × `tamanho`, no estilo "preenchida",
// "marca" ou "icone"; escondida da acessibilidade.
DesenhoDaOrbita {
    width: tamanho
    height: tamanho
    Accessible.ignored: true
}

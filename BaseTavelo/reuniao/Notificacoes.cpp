#include "reuniao/Notificacoes.h"

const std::array<Notificacoes::Tipo, 5>& Notificacoes::todos() {
    static const std::array<Tipo, 5> tipos{Tipo::reuniaoDetectada, Tipo::gravacaoIniciada, Tipo::gravacaoEncerrada,
                                           Tipo::envioConcluido, Tipo::envioComFalha};
    return tipos;
}

QString Notificacoes::valorBruto(Tipo tipo) {
    switch (tipo) {
    case Tipo::reuniaoDetectada:
        return QStringLiteral("reuniaoDetectada");
    case Tipo::gravacaoIniciada:
        return QStringLiteral("gravacaoIniciada");
    case Tipo::gravacaoEncerrada:
        return QStringLiteral("gravacaoEncerrada");
    case Tipo::envioConcluido:
        return QStringLiteral("envioConcluido");
    case Tipo::envioComFalha:
        return QStringLiteral("envioComFalha");
    }
    return {};
}

QString Notificacoes::chave(Tipo tipo) {
    return QStringLiteral("aviso.") + valorBruto(tipo);
}

QString Notificacoes::titulo(Tipo tipo) {
    switch (tipo) {
    case Tipo::reuniaoDetectada:
        return QStringLiteral("Reunião detectada");
    case Tipo::gravacaoIniciada:
        return QStringLiteral("Gravação iniciada");
    case Tipo::gravacaoEncerrada:
        return QStringLiteral("Gravação encerrada");
    case Tipo::envioConcluido:
        return QStringLiteral("Envio concluído");
    case Tipo::envioComFalha:
        return QStringLiteral("Envio com falha");
    }
    return {};
}

QString Notificacoes::descricao(Tipo tipo) {
    switch (tipo) {
    case Tipo::reuniaoDetectada:
        return QStringLiteral("Pergunta se deve gravar, quando a gravação automática está desligada.");
    case Tipo::gravacaoIniciada:
        return QStringLiteral("Avisa quando o app começa a gravar uma reunião sozinho.");
    case Tipo::gravacaoEncerrada:
        return QStringLiteral("Avisa quando a reunião termina e a gravação vai para o Quorvo.");
    case Tipo::envioConcluido:
        return QStringLiteral("Avisa quando uma gravação chega ao Quorvo.");
    case Tipo::envioComFalha:
        return QStringLiteral("Avisa quando o Quorvo recusa uma gravação.");
    }
    return {};
}

bool Notificacoes::obrigatorio(Tipo tipo, bool automatico) {
    return tipo == Tipo::gravacaoIniciada && automatico;
}

QString Notificacoes::motivoDoObrigatorio() {
    return QStringLiteral(
        "Sempre ligado enquanto a gravação automática estiver ligada: ninguém é gravado sem aviso.");
}

Notificacoes::Notificacoes(Preferencias& preferencias, QObject* pai) : QObject(pai), preferencias_(preferencias) {
    for (const Tipo tipo : todos()) {
        ligados_[indice(tipo)] = preferencias_.booleano(chave(tipo)).value_or(true);
    }
}

QList<Notificacoes::Tipo> Notificacoes::ligados() const {
    QList<Tipo> lista;
    for (const Tipo tipo : todos()) {
        if (ligados_[indice(tipo)]) {
            lista.append(tipo);
        }
    }
    return lista;
}

bool Notificacoes::ligado(Tipo tipo, bool automatico) const {
    return obrigatorio(tipo, automatico) || ligados_[indice(tipo)];
}

void Notificacoes::alternar(Tipo tipo, bool automatico) {
    if (obrigatorio(tipo, automatico)) {
        return;
    }
    const bool agora = !ligados_[indice(tipo)];
    ligados_[indice(tipo)] = agora;
    preferencias_.definirBooleano(chave(tipo), agora);
    emit ligadosMudou();
}

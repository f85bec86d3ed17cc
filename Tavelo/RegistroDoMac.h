#pragma once

#include "atualizacao/RegistroDeInicio.h"

#include <QString>
#include <QStringList>

// A abertura no início da sessão no Linux: uma entrada XDG autostart
// (~/.config/autostart/taveloapp.desktop) que os ambientes de desktop (GNOME, KDE, …)
// abrem quando a pessoa entra. A linha de comando da entrada leva um argumento que marca
// a partida de login, para a composição ficar só na bandeja. Não há aprovação no Linux:
// a situação é ligada ou desligada. Sem estado guardado além do arquivo.
class RegistroDoMac : public RegistroDeInicio {
public:
    // O argumento que marca uma partida pelo início da sessão.
    static inline const QString argumentoDeLogin = QStringLiteral("--ao-iniciar-a-sessao");
    static inline const QString nomeDaEntrada = QStringLiteral("taveloapp.desktop");

    // <GenericConfigLocation>/autostart (respeita XDG_CONFIG_HOME).
    static QString pastaPadrao();
    // Se os argumentos do processo têm o marcador como um elemento exato.
    static bool partidaDeLogin(const QStringList& argumentos);
    // O valor de Exec da entrada para este executável (aspas e escapes da especificação
    // de entradas de desktop). Lança FalhaDoSistema se o caminho tiver quebra de linha.
    static QString linhaDeComando(const QString& executavel);
    // O caminho que sobrevive às atualizações: para <prefixo>/lib/tavelo/versoes/<versão>/tavelo
    // (a instalação que se atualiza) e <prefixo>/lib/tavelo/tavelo (o pacote), o
    // <prefixo>/bin/tavelo que leva a um executável dessa mesma pasta; para o resto (uma
    // compilação), o próprio executável.
    static QString executavelEstavel(const QString& executavel);

    // executavel vazio: o caminho estável do executável deste processo.
    explicit RegistroDoMac(QString pasta = pastaPadrao(), QString executavel = {});

    SituacaoDeInicio situacao() const override;
    // Escreve a entrada (trocada de uma vez); lança FalhaDoSistema.
    void ligar() override;
    // Apaga a entrada; já ausente não é erro. Lança FalhaDoSistema.
    void desligar() override;

    QString caminho() const;

private:
    QString pasta_;
    QString executavel_;
};

#pragma once

#include "telas/TelaPrincipal.h"

#include <QString>

#include <optional>

class Gravador;

// As regras do painel da bandeja e do rótulo da barra que não dependem do desenho.
struct RegrasDoPainel {
    // A situação do cabeçalho: sem conta, "Entre para gravar" (parado); conectada, a
    // mesma regra da janela principal.
    static TelaPrincipal::Situacao cabecalho(TelaPrincipal::Conexao conexao, const Gravador& gravador);
    // A linha da entrada, sem conta: "Entrar no Quorvo" ou, entrando, "Cancelar a entrada".
    static QString linhaDeEntrada(TelaPrincipal::Conexao conexao);
    // O aviso da falha da conta: só desconectada e com um texto.
    static std::optional<QString> avisoDaConta(TelaPrincipal::Conexao conexao, const std::optional<QString>& falha);
    // O valor da linha "Gravações": "N aguardando envio", só com N ≥ 1.
    static std::optional<QString> valorDasGravacoes(int aguardandoEnvio);
    // O texto ao lado do ícone: gravando, o tempo decorrido; parado com uma reunião à
    // espera de resposta, "Reunião"; senão nada.
    static std::optional<QString> rotulo(bool gravando, double segundosGravando, bool reuniaoPendente);
    static QString reuniaoDetectada(const QString& app);
};

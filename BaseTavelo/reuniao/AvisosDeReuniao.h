#pragma once

#include <QString>

// Os avisos que o vigia pede: pergunta se grava uma reunião, avisa que começou
// a gravar sozinho e que uma reunião terminou e a gravação ficou guardada.
// Implementado uma vez pela casca (o painel flutuante); os testes usam um falso.
// Tudo na thread principal.
class AvisosDeReuniao {
public:
    virtual ~AvisosDeReuniao() = default;

    // Uma reunião foi detectada no app: pergunta se deve gravá-la.
    virtual void perguntar(const QString& app) = 0;
    // Tira da tela o aviso que estiver nela.
    virtual void retirar() = 0;
    // A reunião no app terminou e a gravação foi guardada (vai para o envio).
    virtual void avisarGuardada(const QString& app) = 0;
    // A gravação da reunião no app começou sozinha.
    virtual void avisarGravando(const QString& app) = 0;
};

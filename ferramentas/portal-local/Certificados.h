#pragma once

// A CA local e o certificado do servidor para 127.0.0.1, criados na primeira partida
// na pasta de dados e reaproveitados depois (o servidor é refeito perto de vencer).

#include <QString>

struct Certificados {
    QString ca;             // ca.pem: o que o cliente passa a confiar
    QString servidor;       // servidor.pem: certificado do servidor seguido do da CA
    QString chaveServidor;  // servidor-chave.pem (0600)
};

// Lança std::runtime_error com a causa quando não consegue criar ou ler os arquivos.
Certificados prepararCertificados(const QString& pasta);

#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>

#include "tarefas/FilaSerial.h"

#include <optional>
#include <variant>

// Valor guardado numa preferência: o tipo sobrevive às partidas, então um
// valor que não é booleano se distingue de um booleano ausente.
using ValorDaPreferencia = std::variant<bool, QString, QByteArray>;

// Armazém chave-valor tipado das preferências da pessoa.
class Preferencias {
public:
    virtual ~Preferencias() = default;

    // Valor da chave; ausente quando não há nada ou o que há não é de um dos três tipos.
    virtual std::optional<ValorDaPreferencia> valor(const QString& chave) const = 0;
    virtual void definir(const QString& chave, const ValorDaPreferencia& valor) = 0;
    virtual void remover(const QString& chave) = 0;

    // Leituras tipadas: ausentes quando a chave falta ou guarda outro tipo.
    std::optional<bool> booleano(const QString& chave) const;
    std::optional<QString> texto(const QString& chave) const;
    std::optional<QByteArray> bytes(const QString& chave) const;

    void definirBooleano(const QString& chave, bool v) { definir(chave, ValorDaPreferencia(v)); }
    void definirTexto(const QString& chave, const QString& v) { definir(chave, ValorDaPreferencia(v)); }
    void definirBytes(const QString& chave, const QByteArray& v) { definir(chave, ValorDaPreferencia(v)); }
};

// Preferências num arquivo JSON, trocado por inteiro a cada mudança (escrita
// num temporário e renomeação). Booleanos e textos viram true/false e
// strings JSON; bytes viram {"bytes": "<base64>"}. Outras chaves do arquivo
// são preservadas. Um arquivo ilegível começa vazio. A mudança vale na memória
// na hora; o arquivo é escrito na fila própria "taveloapp.preferencias" (quem
// muda nunca espera o disco), só com o retrato mais novo, e a destruição espera
// a última escrita.
class PreferenciasEmArquivo : public Preferencias {
public:
    // Arquivo padrão: <GenericConfigLocation>/Tavelo/preferencias.json.
    static QString caminhoPadrao();

    explicit PreferenciasEmArquivo(QString caminho = caminhoPadrao());

    std::optional<ValorDaPreferencia> valor(const QString& chave) const override;
    void definir(const QString& chave, const ValorDaPreferencia& valor) override;
    void remover(const QString& chave) override;

    const QString& caminho() const { return caminho_; }
    // Se a última escrita chegou ao disco (o valor fica na memória de qualquer jeito);
    // espera as escritas pendentes.
    bool ultimaEscritaSalva() const;

private:
    void agendarEscrita();  // com mutex_ travado
    static bool escrever(const QString& caminho, const QJsonObject& dados);

    QString caminho_;
    mutable QMutex mutex_;
    QJsonObject dados_;
    quint64 versao_ = 0;  // a mudança mais nova
    bool salvo_ = true;
    // Por último: destruída primeiro, termina as escritas com o resto ainda vivo.
    mutable FilaSerial fila_{QStringLiteral("taveloapp.preferencias")};
};

#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMutex>
#include <QString>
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
// são preservadas. Um arquivo ilegível começa vazio.
class PreferenciasEmArquivo : public Preferencias {
public:
    // Arquivo padrão: <GenericConfigLocation>/Tavelo/preferencias.json.
    static QString caminhoPadrao();

    explicit PreferenciasEmArquivo(QString caminho = caminhoPadrao());

    std::optional<ValorDaPreferencia> valor(const QString& chave) const override;
    void definir(const QString& chave, const ValorDaPreferencia& valor) override;
    void remover(const QString& chave) override;

    const QString& caminho() const { return caminho_; }
    // Se a última escrita chegou ao disco (o valor fica na memória de qualquer jeito).
    bool ultimaEscritaSalva() const;

private:
    void salvar();  // com mutex_ travado

    QString caminho_;
    mutable QMutex mutex_;
    QJsonObject dados_;
    bool salvo_ = true;
};

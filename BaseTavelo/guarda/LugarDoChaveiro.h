#pragma once

#include <QJsonValue>
#include <QString>

// Em que chaveiro um item vive. No Secret Service cada lugar é um valor do
// atributo "lugar" (mais o atributo "grupo" na proteção de dados).
class LugarDoChaveiro {
public:
    enum class Tipo { protecaoDeDados, arquivo };

    // Grupo de acesso do app (prefixo da equipe + identificador do app).
    static inline const QString grupoDoApp = QStringLiteral("K3V9PX2QWL.taveloapp");

    static LugarDoChaveiro protecaoDeDados(QString grupo) {
        return LugarDoChaveiro(Tipo::protecaoDeDados, std::move(grupo));
    }
    static LugarDoChaveiro arquivo() { return LugarDoChaveiro(Tipo::arquivo, {}); }

    // O lugar que este processo pode usar, dado o valor de "keychain-access-groups"
    // do arquivo de informações da montagem: proteção de dados no grupo do app
    // quando o valor é uma lista de textos que o contém; arquivo em qualquer outro caso.
    static LugarDoChaveiro desteProcesso(const QJsonValue& gruposDeAcesso);
    // O mesmo, lendo "keychain-access-groups" de tavelo-info.json ao lado do executável
    // (arquivo ausente ou ilegível → arquivo).
    static LugarDoChaveiro desteProcesso();
    // O mesmo, lendo o arquivo de informações dado.
    static LugarDoChaveiro doArquivoDeInformacoes(const QString& caminho);

    Tipo tipo() const { return tipo_; }
    // Grupo de acesso; vazio no lugar de arquivo.
    const QString& grupo() const { return grupo_; }
    bool ehArquivo() const { return tipo_ == Tipo::arquivo; }

    // Texto para registros e mensagens de teste (nunca um segredo).
    QString descricao() const;

    friend bool operator==(const LugarDoChaveiro&, const LugarDoChaveiro&) = default;

private:
    LugarDoChaveiro(Tipo tipo, QString grupo) : tipo_(tipo), grupo_(std::move(grupo)) {}

    Tipo tipo_;
    QString grupo_;
};

#pragma once

#include "guarda/ArmazemDoChaveiro.h"
#include "guarda/FalhaDoChaveiro.h"

#include <QList>
#include <QMap>
#include <functional>
#include <tuple>

// Chaveiro na memória para testes, com o registro das chamadas e ganchos para
// falhar uma operação, devolver outros bytes numa leitura ou deixar uma
// exclusão alcançar também o item do outro lugar.
class ArmazemNaMemoria : public ArmazemDoChaveiro {
public:
    enum class Operacao { ler, gravar, apagar };

    struct Chamada {
        Operacao operacao;
        QString servico;
        QString conta;
        LugarDoChaveiro lugar;
        int vez;  // quantas vezes esta operação já foi feita nesta conta e lugar, contando esta (1, 2…)
    };

    // Devolve uma situação para a chamada falhar com FalhaDoChaveiro (ler e gravar).
    std::function<std::optional<qint32>(const Chamada&)> falhar;
    // Devolve os bytes que a leitura entrega no lugar dos guardados.
    std::function<std::optional<QByteArray>(const Chamada&)> lerOutro;
    // Conta cuja exclusão, em qualquer lugar, remove o item de todos os lugares
    // (um serviço que casasse o item sem olhar o lugar).
    std::function<bool(const Chamada&)> apagarAtingeTodos;

    void por(const QString& conta, const LugarDoChaveiro& lugar, const QByteArray& dados,
             const QString& servico = QStringLiteral("taveloapp")) {
        itens_.insert(chave(servico, conta, lugar), dados);
    }
    std::optional<QByteArray> item(const QString& conta, const LugarDoChaveiro& lugar,
                                   const QString& servico = QStringLiteral("taveloapp")) const {
        const auto i = itens_.constFind(chave(servico, conta, lugar));
        if (i == itens_.constEnd())
            return std::nullopt;
        return *i;
    }
    qsizetype quantosItens() const { return itens_.size(); }
    const QList<Chamada>& chamadas() const { return chamadas_; }

    std::optional<QByteArray> ler(const QString& servico, const QString& conta,
                                  const LugarDoChaveiro& lugar) override {
        const Chamada c = registrar(Operacao::ler, servico, conta, lugar);
        if (falhar)
            if (const auto s = falhar(c))
                throw FalhaDoChaveiro(*s);
        if (lerOutro)
            if (const auto outro = lerOutro(c))
                return outro;
        return item(conta, lugar, servico);
    }

    void gravar(const QByteArray& dados, const QString& servico, const QString& conta,
                const LugarDoChaveiro& lugar) override {
        const Chamada c = registrar(Operacao::gravar, servico, conta, lugar);
        if (falhar)
            if (const auto s = falhar(c))
                throw FalhaDoChaveiro(*s);
        por(conta, lugar, dados, servico);
    }

    void apagar(const QString& servico, const QString& conta, const LugarDoChaveiro& lugar) noexcept override {
        const Chamada c = registrar(Operacao::apagar, servico, conta, lugar);
        if (apagarAtingeTodos && apagarAtingeTodos(c)) {
            for (auto i = itens_.begin(); i != itens_.end();) {
                if (std::get<0>(i.key()) == servico && std::get<1>(i.key()) == conta)
                    i = itens_.erase(i);
                else
                    ++i;
            }
            return;
        }
        itens_.remove(chave(servico, conta, lugar));
    }

private:
    using Chave = std::tuple<QString, QString, QString>;

    static Chave chave(const QString& servico, const QString& conta, const LugarDoChaveiro& lugar) {
        return {servico, conta, lugar.descricao()};
    }

    Chamada registrar(Operacao op, const QString& servico, const QString& conta, const LugarDoChaveiro& lugar) {
        int vez = 1;
        for (const Chamada& c : chamadas_)
            if (c.operacao == op && c.servico == servico && c.conta == conta && c.lugar == lugar)
                ++vez;
        chamadas_.append(Chamada{op, servico, conta, lugar, vez});
        return chamadas_.constLast();
    }

    QMap<Chave, QByteArray> itens_;
    QList<Chamada> chamadas_;
};

// Para QCOMPARE mostrar o lugar.
inline char* toString(const LugarDoChaveiro& lugar) {
    return qstrdup(lugar.descricao().toUtf8().constData());
}

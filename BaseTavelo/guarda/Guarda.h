#pragma once

#include "guarda/Cofre.h"
#include "guarda/DadosDaGravacao.h"
#include "guarda/EscritaCifrada.h"
#include "guarda/Gravacao.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

// A pasta das gravações: ID.audio (áudio selado em blocos) e ID.dados (registro
// selado num bloco só). Valor sem estado além da pasta; tudo síncrono, na thread
// de quem chama, menos a escrita de um registro salvo fora da fila
// "taveloapp.guarda", que vai inteira para ela. Pasta 0700, arquivos 0600.
class Guarda {
public:
    explicit Guarda(QString pasta);
    // GenericDataLocation + "Tavelo/Gravacoes" (~/.local/share/Tavelo/Gravacoes).
    static Guarda padrao();
    QString pasta() const { return pasta_; }

    // Cria a pasta (com as de cima) e a deixa 0700. Lança FalhaDoSistema.
    void prepararPasta() const;
    // Sela o registro e troca ID.dados de uma vez, 0600, na thread de quem chama:
    // temporário escrito e levado ao disco (fsync), rename, fsync da pasta; uma queda
    // de energia deixa o registro velho ou o novo, nunca um vazio. Lança FalhaDoSistema.
    void salvar(const DadosDaGravacao& dados, const Cofre& cofre) const;
    // O mesmo, sem esperar o disco (para a thread principal): a selagem aqui, o
    // registro novo vale já para ler, listar e recuperar neste processo, e a escrita
    // inteira vai para a fila "taveloapp.guarda", na ordem; um apagar() feito antes
    // dela a cancela. Na própria fila, é salvar(). Lança só se não selar.
    void salvarNaFila(const DadosDaGravacao& dados, const Cofre& cofre) const;
    // salvarNaFila, e quem chama aguarda o disco sem prender a thread: true quando o registro
    // chegou ao disco (ou foi trocado por um mais novo da mesma gravação, feito a partir
    // dele); false quando a escrita falhou, e então quem lê volta a ver o registro do disco.
    // Lança só se não selar.
    QCoro::Task<bool> salvarEConfirmar(DadosDaGravacao dados, Cofre cofre) const;
    std::shared_ptr<EscritaCifrada> escrita(const QUuid& id, const Cofre& cofre) const;
    QString audio(const QUuid& id) const;
    QString dados(const QUuid& id) const;
    // Áudio inteiro aberto; vazio lança FalhaDeGravacao "Esta gravação não tem áudio.".
    // O buffer devolvido tem folga livre nas pontas, onde o corpo do envio põe a
    // cabeça e a cauda do multipart sem copiar o áudio.
    QByteArray abrir(const QUuid& id, const Cofre& cofre) const;
    static constexpr qsizetype folgaAntesDoAudio = 4096;
    static constexpr qsizetype folgaDepoisDoAudio = 256;
    // Remove os dois arquivos; nunca falha.
    void apagar(const QUuid& id) const;

    // Gravações terminadas e legíveis, da mais nova para a mais antiga. Nunca falha.
    QList<Gravacao> listar(const std::optional<Cofre>& cofre) const;
    // Dá fim às gravações interrompidas (ou apaga as sem áudio), menos as dos
    // ids dados (a em andamento, as que esperam ser guardadas); o fim vai com
    // salvarNaFila. Nunca falha.
    void recuperar(const Cofre& cofre, const QList<QUuid>& menos = {}) const;
    void recuperar(const Cofre& cofre, const QUuid& menos) const { recuperar(cofre, QList<QUuid>{menos}); }
    // O registro, lido como na listagem (sem exigir fim); ausente em qualquer falha.
    std::optional<DadosDaGravacao> ler(const QUuid& id, const Cofre& cofre) const;

    QList<QUuid> audios() const;
    bool temCifradas() const { return !audios().isEmpty(); }

    static QString textoDoId(const QUuid& id);
    static QByteArray contextoDosDados(const QUuid& id);
    static QByteArray contextoDoBloco(const QUuid& id, quint64 indice);

private:
    QList<QUuid> ids(const QString& sufixo) const;
    // Na fila: escreve, leva ao disco e troca ID.dados; `aindaVale` (com a trava dos
    // pendentes) pode desistir antes do rename, e então responde false.
    bool escreverRegistro(const QUuid& id, const QByteArray& selado, const std::function<bool()>& aindaVale) const;

    QString pasta_;
};

/*
 * Keeps the project choice for new recordings: the list fetched from the Portal, the remembered
 * default and a warning text. Every change goes through mudar, which assigns only the fields that
 * differ and then emits the matching signals. opcoesMudaram fires whenever the list or the default
 * changed. The default is stored as compact JSON under chaveDoPadrao, read back in the constructor
 * and removed when cleared.
 */
#include "portal/Projetos.h"

#include "portal/Conta.h"

#include <QJsonDocument>
#include <QPointer>

Projetos::Projetos(Preferencias& preferencias, QObject* pai) : QObject(pai), preferencias_(preferencias) {
    if (const auto dados = preferencias_.bytes(chaveDoPadrao)) {
        const QJsonDocument documento = QJsonDocument::fromJson(*dados);
        // A missing, unparsable or malformed stored value leaves no default.
        if (documento.isObject())
            padrao_ = ProjetoDoApp::deJson(documento.object());
    }
}

QList<std::optional<ProjetoDoApp>> Projetos::opcoes() const {
    // Entry 0 is always Sem projeto (nullopt), and a default missing from the list is appended
    // last so it stays selectable. E.g. list [A, B] with default C gives [none, A, B, C].
    QList<std::optional<ProjetoDoApp>> lista{std::nullopt};
    for (const ProjetoDoApp& p : disponiveis_)
        lista.append(p);
    if (padrao_ && !disponiveis_.contains(*padrao_))
        lista.append(padrao_);
    return lista;
}

QString Projetos::nome(const std::optional<ProjetoDoApp>& projeto) {
    return projeto ? projeto->nome : textoSemProjeto;
}

QStringList Projetos::nomesDasOpcoes() const {
    QStringList nomes;
    for (const auto& opcao : opcoes())
        nomes.append(nome(opcao));
    return nomes;
}

void Projetos::mudar(std::optional<QList<ProjetoDoApp>> disponiveis,
                     std::optional<std::optional<ProjetoDoApp>> padrao, std::optional<std::optional<QString>> aviso) {
    // An outer nullopt means leave that field alone; an inner nullopt clears it. Equal values
    // count as no change and emit nothing.
    const bool mudouLista = disponiveis && *disponiveis != disponiveis_;
    const bool mudouPadrao = padrao && *padrao != padrao_;
    const bool mudouAviso = aviso && *aviso != aviso_;
    if (mudouLista)
        disponiveis_ = std::move(*disponiveis);
    if (mudouPadrao)
        padrao_ = std::move(*padrao);
    if (mudouAviso)
        aviso_ = std::move(*aviso);
    // Signals come only after every field is set, so a slot reading any property sees the whole
    // new state.
    if (mudouLista)
        emit disponiveisMudaram();
    if (mudouPadrao)
        emit padraoMudou();
    if (mudouAviso)
        emit avisoMudou();
    if (mudouLista || mudouPadrao)
        emit opcoesMudaram();
}

void Projetos::escolher(std::optional<ProjetoDoApp> projeto) {
    if (projeto)
        preferencias_.definirBytes(chaveDoPadrao, QJsonDocument(projeto->json()).toJson(QJsonDocument::Compact));
    else
        preferencias_.remover(chaveDoPadrao);
    mudar(std::nullopt, std::move(projeto), std::nullopt);
}

void Projetos::esquecer() {
    preferencias_.remover(chaveDoPadrao);
    mudar(QList<ProjetoDoApp>{}, std::optional<ProjetoDoApp>{}, std::optional<QString>{});
}

QCoro::Task<> Projetos::carregar(Conta& conta, std::shared_ptr<ServicoDeProjetos> servico) {
    if (!conta.conectada())
        co_return;
    // The object may be deleted during the await; the QPointer is checked before touching it
    // again.
    QPointer<Projetos> eu(this);
    std::optional<QList<ProjetoDoApp>> lista;
    try {
        auto pedido = conta.comAcesso([servico](QString acesso) { return servico->projetos(std::move(acesso)); });
        // Any exception from the request, a session failure included, ends with no list and the
        // fetch-failure warning.
        lista = co_await pedido;
    } catch (...) {
    }
    Projetos* p = eu.data();
    if (p == nullptr)
        co_return;
    if (!lista) {
        p->mudar(std::nullopt, std::nullopt, std::optional<QString>(textoFalhaAoBuscar));
        co_return;
    }
    std::optional<std::optional<ProjetoDoApp>> padrao;
    std::optional<QString> aviso;
    if (p->padrao_) {
        const QString chave = p->padrao_->chave;
        // The default is kept if its key is still listed, even when the name changed.
        const bool continua =
            std::any_of(lista->cbegin(), lista->cend(), [&chave](const ProjetoDoApp& x) { return x.chave == chave; });
        if (!continua) {
            aviso = QStringLiteral("Você não participa mais do projeto ") + p->padrao_->nome
                + QStringLiteral(". O padrão voltou a Sem projeto.");
            // A default no longer listed is cleared both in memory and in storage, with a warning
            // naming it.
            padrao = std::optional<ProjetoDoApp>{};
            p->preferencias_.remover(chaveDoPadrao);
        }
    }
    p->mudar(std::move(lista), std::move(padrao), aviso);
}

#pragma once

#include "gravacao/AjustesDeSom.h"
#include "gravacao/Gravador.h"
#include "guarda/ArmazemDoChaveiro.h"
#include "guarda/Guarda.h"
#include "guarda/LugarDoChaveiro.h"
#include "portal/Conta.h"
#include "reuniao/Vigia.h"
#include "telas/TelaPrincipal.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AberturaComOMac;
class Atualizacao;
class Atualizador;
struct ConfiguracaoDoAtualizador;
class AtualizadorDoMac;
class AvisosDoMac;
class ComportamentoDaAtualizacao;
class Delegado;
class Enviador;
class LigacaoDoAtualizador;
class Notificacoes;
class Portal;
class Preferencias;
class Projetos;
class RegistroDeInicio;
class Reprodutor;
class SaidaDoApp;

// O que vem da plataforma. doSistema() dá as peças reais; os testes trocam a pasta, o
// chaveiro, as preferências, as fontes de som e o navegador.
struct PlataformaDoTavelo {
    QUrl portal;
    std::shared_ptr<Portal> servico;
    std::shared_ptr<ArmazemDoChaveiro> armazem;
    LugarDoChaveiro destino = LugarDoChaveiro::arquivo();  // o lugar de proteção de dados deste processo
    std::shared_ptr<Preferencias> preferencias;
    std::optional<Guarda> guarda;
    Gravador::FabricaDeFonte microfone;
    Gravador::FabricaDeFonte computador;
    Gravador::Permissao permitirMicrofone;
    Conta::FabricaDeEscuta escuta;
    Conta::Abrir abrir;
    std::function<bool(const AjustesDeSom&)> abrirAjustes;  // a configuração de som do ambiente
    QString dispositivo;
    Vigia::AppsUsandoMicrofone appsUsandoMicrofone;
    std::function<std::shared_ptr<ObservadorDoMicrofone>()> observador;
    std::function<std::unique_ptr<RegistroDeInicio>()> registro;
    // O motor de atualização de uma montagem configurada; vazio: o do app (AtualizadorDoMac).
    std::function<std::shared_ptr<Atualizador>(const ConfiguracaoDoAtualizador&)> atualizador;
    QStringList argumentos;
    QJsonObject informacoes;  // o arquivo de informações da montagem
    // Encerra o laço de eventos no fim da saída; vazio: QCoreApplication::quit().
    std::function<void()> encerrar;

    static PlataformaDoTavelo doSistema(QUrl portal, QStringList argumentos);
    // O nome do computador, ou "Linux" quando não há.
    static QString nomeDoComputador();
};

// A raiz da composição: cria cada objeto de vida longa uma vez, numa ordem fixa, e liga os
// retornos de um ao outro. Tudo na thread principal.
class TaveloApp : public QObject {
    Q_OBJECT
public:
    explicit TaveloApp(PlataformaDoTavelo plataforma, QObject* pai = nullptr);
    ~TaveloApp() override;

    Delegado& delegado() const { return *delegado_; }
    Gravador& gravador() const { return *gravador_; }
    Vigia& vigia() const { return *vigia_; }
    AberturaComOMac& abertura() const { return *abertura_; }
    Conta& conta() const { return *conta_; }
    Enviador& enviador() const { return *enviador_; }
    Notificacoes& notificacoes() const { return *notificacoes_; }
    Projetos& projetos() const { return *projetos_; }
    Atualizacao& atualizacao() const { return *atualizacao_; }
    ComportamentoDaAtualizacao& versaoNova() const { return *versaoNova_; }
    LigacaoDoAtualizador& ligacao() const { return *ligacao_; }
    AvisosDoMac& avisos() const { return *avisos_; }
    SaidaDoApp& saida() const { return *saida_; }
    Reprodutor& reprodutor();  // criado no primeiro uso
    const QUrl& portal() const { return portal_; }
    const std::shared_ptr<Portal>& servico() const { return servico_; }
    const PlataformaDoTavelo& plataforma() const { return plataforma_; }
    // A versão do app (CFBundleShortVersionString do arquivo de informações, ou vazia).
    QString versao() const;

    // A seção escolhida da janela principal; a bandeja também a escolhe.
    TelaPrincipal::Secao secao() const { return secao_; }
    void escolher(TelaPrincipal::Secao secao);

    // O único caminho de saída: para e guarda a gravação, e encerra depois do disco.
    void sair();

    // Os argumentos trazem "--instalado" como um elemento inteiro.
    static bool instalado(const QStringList& argumentos);

    // A chave das gravações é lida do chaveiro fora da thread principal; até chegar, o
    // gravador ouve semChave e a lista fica vazia. Termina quando a leitura em curso acaba.
    QCoro::Task<> chaveCarregada();

    // O começo e o acordar: retomar a conta, conferir a versão, rodar a fila e depois a conferência.
    QCoro::Task<> retomarTudo();

    // Ações da janela (TelaPrincipal.Acoes).
    void abrir(const QUrl& url) const;
    void abrirAjustes(const AjustesDeSom& ajustes) const;
    void aprovarInicio() const;
    QCoro::Task<> atualizarProjetos();

signals:
    void secaoMudou();
    void chaveMudou();

private:
    Cofre cofre();
    void carregarChave();

    PlataformaDoTavelo plataforma_;
    std::unique_ptr<Delegado> delegado_;
    TelaPrincipal::Secao secao_ = TelaPrincipal::Secao::gravacoes;
    QUrl portal_;
    std::shared_ptr<Portal> servico_;
    LugarDoChaveiro lugar_ = LugarDoChaveiro::arquivo();
    std::unique_ptr<Conta> conta_;
    std::unique_ptr<Gravador> gravador_;
    std::unique_ptr<Notificacoes> notificacoes_;
    std::unique_ptr<AvisosDoMac> avisos_;
    std::unique_ptr<Vigia> vigia_;
    std::unique_ptr<RegistroDeInicio> registro_;
    std::unique_ptr<AberturaComOMac> abertura_;
    std::unique_ptr<Enviador> enviador_;
    std::unique_ptr<Projetos> projetos_;
    std::shared_ptr<AtualizadorDoMac> atualizador_;
    std::unique_ptr<LigacaoDoAtualizador> ligacao_;
    std::unique_ptr<Atualizacao> atualizacao_;
    std::unique_ptr<ComportamentoDaAtualizacao> versaoNova_;
    std::unique_ptr<Reprodutor> reprodutor_;
    std::unique_ptr<SaidaDoApp> saida_;

    // A chave das gravações de quem está conectado, lida fora da thread principal.
    struct ChaveCarregada {
        QString usuario;
        Cofre cofre;
    };
    std::optional<ChaveCarregada> chave_;
    // A leitura em curso, de quem a pediu: a de uma pessoa nunca espera a de outra.
    struct LeituraDaChave {
        QString usuario;
        Tarefa<> tarefa;
    };
    std::optional<LeituraDaChave> leituraDaChave_;
};

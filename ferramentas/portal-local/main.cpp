// portal-local: o Portal substituto do Tavelo, um servidor HTTPS em 127.0.0.1 com CA própria.
// Uso: portal-local [--porta N] [--dados PASTA] [opções]; veja --help e docs/portal-local.md.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

#include "Certificados.h"
#include "Estado.h"
#include "Servidor.h"

namespace {

// Writes the message to stderr with the "portal-local:" prefix and ends the process with status 2.
// Every invalid option and startup failure ends here, so the server never starts with a half-read
// configuration.
[[noreturn]] void sair(const QString& mensagem) {
    std::fprintf(stderr, "portal-local: %s\n", qPrintable(mensagem));
    std::exit(2);
}

// "ENDPOINT=VALOR[xN|x*][:MENSAGEM]" → endpoint, valor, vezes (0 = sempre), mensagem.
struct Forma {
    QString endpoint;
    QString valor;
    int vezes = 1;
    std::optional<QString> mensagem;
};

// With temValor true (--falha, --atraso) the text must look like "troca=500x3:ocupado", giving
// endpoint "troca", valor "500", vezes 3 and mensagem "ocupado". With temValor false (--derrubar)
// it must look like "trocax2". Text that does not match, or an endpoint outside
// endpointsConhecidos(), ends the process.
Forma lerForma(const QString& texto, bool temValor) {
    // DotMatchesEverythingOption lets the message after the colon span newlines. Endpoint names
    // can only be lowercase letters.
    static const QRegularExpression comValor(QStringLiteral("^([a-z]+)=([0-9]+)(?:x([0-9]+|\\*))?(?::(.*))?$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression semValor(QStringLiteral("^([a-z]+)(?:x([0-9]+|\\*))?$"));
    const auto m = (temValor ? comValor : semValor).match(texto);
    if (!m.hasMatch()) sair(QStringLiteral("forma inválida: \"%1\"").arg(texto));
    Forma f;
    f.endpoint = m.captured(1);
    if (!endpointsConhecidos().contains(f.endpoint))
        sair(QStringLiteral("endpoint desconhecido \"%1\" (use um de: %2)")
                 .arg(f.endpoint, endpointsConhecidos().join(QStringLiteral(", "))));
    // The count is the third capture group in the valued form and the second in the bare form,
    // since there is no value group before it.
    const QString vezes = m.captured(temValor ? 3 : 2);
    // "*" becomes 0, meaning always. "x0" also gives 0 through toInt, so it has the same effect.
    // With no count, vezes keeps its default of 1.
    if (vezes == u"*") f.vezes = 0;
    else if (!vezes.isEmpty()) f.vezes = vezes.toInt();
    if (temValor) {
        f.valor = m.captured(2);
        // hasCaptured tells "=500:" (an empty message that is still sent) apart from "=500" (no
        // message at all).
        if (m.hasCaptured(4)) f.mensagem = m.captured(4);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("portal-local"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Portal substituto do Tavelo: HTTPS em 127.0.0.1 com uma CA local criada na pasta de dados.\n"
        "Pronto, imprime na saída padrão a linha \"portal-local pronto porta=<N> ca=<caminho>\"."));
    p.addHelpOption();
    // Port 0 is accepted here. The real port is only known after vincular and is the one printed
    // on the ready line.
    const QCommandLineOption porta({"porta", "p"}, "Porta em 127.0.0.1 (0 = o sistema escolhe).", "N", "8443");
    const QCommandLineOption dados({"dados", "d"}, "Pasta de dados (CA, sessões, gravações recebidas).", "PASTA",
                                   QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                       QStringLiteral("/Tavelo-portal-local"));
    const QCommandLineOption base("caminho-base", "Caminho antes de todos os endpoints (ex.: /quorvo).", "CAMINHO");
    const QCommandLineOption prazo("prazo-do-acesso", "Validade do JWT de acesso em segundos.", "S", "600");
    const QCommandLineOption minima("versao-minima", "versaoMinima de \"tavelo\" na resposta de token (vazio omite).", "V");
    const QCommandLineOption guarda("prazo-de-guarda-dias", "prazoDeGuardaDias de \"tavelo\" (vazio omite).", "N");
    const QCommandLineOption semTavelo("sem-tavelo", "Responde o token sem o membro \"tavelo\".");
    const QCommandLineOption usuario("usuario", "sub do JWT de quem autoriza.", "SUB");
    const QCommandLineOption nome("nome", "Nome da conta de quem autoriza.", "NOME");
    const QCommandLineOption projetos("projetos", "Lista JSON de projetos [{\"chave\":…,\"nome\":…}].", "JSON");
    const QCommandLineOption autorizacao("autorizacao",
                                         "manual (página com Autorizar e Negar), automatica (redireciona na hora) "
                                         "ou negar (redireciona com error=acesso_negado).",
                                         "MODO", "manual");
    const QCommandLineOption publicada("versao-publicada", "versao de api/atualizacao (vazio omite).", "V");
    const QCommandLineOption minimaPublicada("versao-minima-publicada", "versaoMinima de api/atualizacao (vazio omite).", "V");
    const QCommandLineOption inativo("inativo", "api/atualizacao responde \"ativo\": false.");
    const QCommandLineOption porSistema("versao-do-sistema",
                                        "Versão publicada só para um sistema (o parâmetro sistema do pedido), no "
                                        "lugar da de todos; MINIMA opcional. Repetível.",
                                        "SISTEMA=VERSAO[:MINIMA]");
    const QCommandLineOption falha("falha", "Responde STATUS N vezes (padrão 1; * = sempre) num endpoint, com "
                                            "{\"message\": MENSAGEM} opcional. Repetível.",
                                   "ENDPOINT=STATUS[xN][:MENSAGEM]");
    const QCommandLineOption atraso("atraso", "Atrasa as respostas de um endpoint. Repetível.", "ENDPOINT=MS[xN]");
    const QCommandLineOption derrubar("derrubar", "Derruba a conexão sem responder. Repetível.", "ENDPOINT[xN]");
    const QCommandLineOption atualizacoes("atualizacoes", "Pasta do feed e dos arquivos de atualização (padrão: "
                                                          "<dados>/atualizacoes; veja assinar-atualizacao).",
                                          "PASTA");
    p.addOptions({atualizacoes, porta, dados, base, prazo, minima, guarda, semTavelo, usuario, nome, projetos, autorizacao, publicada,
                  minimaPublicada, inativo, porSistema, falha, atraso, derrubar});
    p.process(app);

    Configuracao cfg;
    bool ok = false;
    const int numeroDaPorta = p.value(porta).toInt(&ok);
    if (!ok || numeroDaPorta < 0 || numeroDaPorta > 65535) sair(QStringLiteral("porta inválida"));
    if (p.isSet(base)) {
        // Trailing slashes are chopped first, so "/quorvo/" is stored as "/quorvo". A lone "/"
        // becomes empty and is accepted as no prefix. Every other segment must be letters, digits,
        // "_" or "-".
        static const QRegularExpression forma(QStringLiteral("^(/[A-Za-z0-9_-]+)+$"));
        QString b = p.value(base);
        while (b.endsWith(u'/')) b.chop(1);
        if (!b.isEmpty() && !forma.match(b).hasMatch())
            sair(QStringLiteral("caminho base inválido (use /letras-e-digitos)"));
        cfg.caminhoBase = b;
    }
    cfg.prazoDoAcesso = p.value(prazo).toInt(&ok);
    // Zero is accepted as a lifetime. Negative or non-numeric values exit.
    if (!ok || cfg.prazoDoAcesso < 0) sair(QStringLiteral("prazo do acesso inválido"));
    // The reset happens before the member edits below. Because membro recreates a missing object,
    // combining --sem-tavelo with --versao-minima still yields a "tavelo" object holding just that
    // member.
    if (p.isSet(semTavelo)) cfg.tavelo.reset();
    // Creates the object if absent. An empty string value removes the key, which is how an empty
    // option value omits the member. Any other value is inserted or replaced.
    const auto membro = [](std::optional<QJsonObject>& o, const QString& chave, const QJsonValue& v) {
        if (!o) o = QJsonObject();
        if (v.isString() && v.toString().isEmpty()) o->remove(chave);
        else o->insert(chave, v);
    };
    if (p.isSet(minima)) membro(cfg.tavelo, QStringLiteral("versaoMinima"), p.value(minima));
    if (p.isSet(guarda)) {
        if (p.value(guarda).isEmpty()) {
            // An empty --prazo-de-guarda-dias passes an empty QString, so membro removes the key
            // instead of storing 0.
            membro(cfg.tavelo, QStringLiteral("prazoDeGuardaDias"), QString());
        } else {
            const int dias = p.value(guarda).toInt(&ok);
            if (!ok) sair(QStringLiteral("prazo de guarda inválido"));
            membro(cfg.tavelo, QStringLiteral("prazoDeGuardaDias"), dias);
        }
    }
    // User, name, project and authorization changes go through atualizarConfiguracao, whose
    // returned message, if any, aborts startup. autorizacao is always included, defaulting to
    // "manual". Invalid --projetos JSON gives a null document whose array() is empty.
    QJsonObject mudancas;
    if (p.isSet(usuario)) mudancas.insert(QStringLiteral("usuario"), p.value(usuario));
    if (p.isSet(nome)) mudancas.insert(QStringLiteral("nome"), p.value(nome));
    if (p.isSet(projetos)) mudancas.insert(QStringLiteral("projetos"), QJsonDocument::fromJson(p.value(projetos).toUtf8()).array());
    mudancas.insert(QStringLiteral("autorizacao"), p.value(autorizacao));
    if (const auto erro = atualizarConfiguracao(cfg, mudancas)) sair(*erro);
    // Edits a copy of versaoPublicada and writes it back after the publication options are
    // applied.
    std::optional<QJsonObject> versao = cfg.versaoPublicada;
    if (p.isSet(publicada)) membro(versao, QStringLiteral("versao"), p.value(publicada));
    if (p.isSet(minimaPublicada)) membro(versao, QStringLiteral("versaoMinima"), p.value(minimaPublicada));
    if (p.isSet(inativo)) versao->insert(QStringLiteral("ativo"), false);
    cfg.versaoPublicada = *versao;
    for (const QString& t : p.values(porSistema)) {
        // "linux=1.5.0:1.4.0" yields the entry "linux" → {ativo: true, versao: "1.5.0",
        // versaoMinima: "1.4.0"}. Without ":MINIMA" the versaoMinima member is left out.
        static const QRegularExpression forma(QStringLiteral("^([a-z0-9_-]+)=([0-9.]+)(?::([0-9.]+))?$"));
        const auto m = forma.match(t);
        if (!m.hasMatch()) sair(QStringLiteral("versão do sistema inválida: %1").arg(t));
        QJsonObject corpo{{"ativo", true}, {"versao", m.captured(2)}};
        if (!m.captured(3).isEmpty()) corpo.insert(QStringLiteral("versaoMinima"), m.captured(3));
        cfg.versaoPorSistema.insert(m.captured(1), corpo);
    }

    // Rules are gathered in the order all --falha, then all --atraso, then all --derrubar, each
    // group in command-line order. They are handed to Estado only after it is built from the data
    // folder.
    std::vector<std::pair<QString, Regra>> regras;
    for (const QString& t : p.values(falha)) {
        const Forma f = lerForma(t, true);
        Regra r;
        r.status = f.valor.toInt();
        // Only HTTP status codes from 100 to 599 are accepted.
        if (r.status < 100 || r.status > 599) sair(QStringLiteral("status inválido em \"%1\"").arg(t));
        r.vezes = f.vezes;
        // The optional message becomes the compact body {"message": ...}. Without it the rule
        // carries no body.
        if (f.mensagem) r.corpo = QJsonDocument(QJsonObject{{"message", *f.mensagem}}).toJson(QJsonDocument::Compact);
        regras.emplace_back(f.endpoint, r);
    }
    for (const QString& t : p.values(atraso)) {
        const Forma f = lerForma(t, true);
        Regra r;
        // The delay is in milliseconds. Only the regex digits limit it.
        r.atrasoMs = f.valor.toInt();
        r.vezes = f.vezes;
        regras.emplace_back(f.endpoint, r);
    }
    for (const QString& t : p.values(derrubar)) {
        const Forma f = lerForma(t, false);
        Regra r;
        r.derrubar = true;
        r.vezes = f.vezes;
        regras.emplace_back(f.endpoint, r);
    }

    // Os sinais de encerrar chegam a uma thread só, que para o servidor.
    sigset_t sinais;
    // The three stop signals are blocked in the main thread before any thread is spawned here.
    // Threads created afterwards inherit the mask, so the signals stay pending until the sigwait
    // below takes them.
    sigemptyset(&sinais);
    sigaddset(&sinais, SIGINT);
    sigaddset(&sinais, SIGTERM);
    sigaddset(&sinais, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &sinais, nullptr);
    // With SIGPIPE ignored, writing to a connection the client already closed fails with an error
    // instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Made absolute so the CA path printed on the ready line and the default updates folder do not
    // depend on the working directory.
    const QString pasta = QDir(p.value(dados)).absolutePath();
    try {
        // Any std::exception from certificate, state or server setup reaches the catch below and
        // exits with status 2.
        const Certificados certificados = prepararCertificados(pasta);
        Estado estado(pasta, cfg);
        for (auto& [e, r] : regras) estado.acrescentarRegra(e, r);
        Servidor servidor(estado, certificados);
        // Without --atualizacoes the feed is served from "atualizacoes" inside the data folder.
        servidor.servirAtualizacoes(p.isSet(atualizacoes) ? QDir(p.value(atualizacoes)).absolutePath()
                                                          : pasta + QStringLiteral("/atualizacoes"));
        // Returns the port actually bound, which matters when 0 was asked. A value of zero or less
        // means the listen failed.
        const int aberta = servidor.vincular(numeroDaPorta);
        if (aberta <= 0) sair(QStringLiteral("não foi possível escutar em 127.0.0.1:%1").arg(numeroDaPorta));
        // The server is captured by reference and the signal set by copy. Whichever of SIGINT,
        // SIGTERM or SIGHUP arrives first triggers parar once.
        std::thread([&servidor, sinais] {
            int sinal = 0;
            sigwait(&sinais, &sinal);
            servidor.parar();
        }).detach();
        std::fprintf(stderr, "Portal local em https://127.0.0.1:%d%s/ (dados em %s; gravações em https://127.0.0.1:%d%s/gravacoes)\n",
                     aberta, qPrintable(cfg.caminhoBase), qPrintable(pasta), aberta, qPrintable(cfg.caminhoBase));
        // The stdout line is the machine-readable readiness signal carrying the port and CA path.
        // It is flushed at once because stdout may be a buffered pipe.
        std::printf("portal-local pronto porta=%d ca=%s\n", aberta, qPrintable(certificados.ca));
        std::fflush(stdout);
        // Blocks the main thread serving requests.
        servidor.escutar();
        // O estado já está em disco a cada mudança. Sai sem destruir o servidor, que a thread dos
        // sinais (ou a do controle) ainda pode estar tocando depois de pará-lo.
        std::fflush(stdout);
        std::fflush(stderr);
        // _Exit skips destructors and atexit handlers, which is why both streams are flushed just
        // before it.
        std::_Exit(0);
    } catch (const std::exception& e) {
        // The exception text is converted from the local 8-bit encoding before being printed.
        sair(QString::fromLocal8Bit(e.what()));
    }
}

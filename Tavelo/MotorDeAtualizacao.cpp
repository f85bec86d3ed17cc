/*
 * Implements the self-update engine. A session downloads the feed over HTTPS, checks it against
 * the public key and the last accepted issue time, and picks the newest item. It then asks the
 * interface, downloads the archive and checks its Ed25519 signature, and checks its contents. The
 * system tar unpacks it into a hidden partial folder under versoes/, which is renamed into place.
 * Installation renames a new symlink over "atual" and relaunches through a shell script that waits
 * for this process to end. iniciar must succeed before verificarEmSegundoPlano does anything, and
 * terminar clears the per-session members (sessao_, item_, pastaPronta_, tarefa_) so that a new
 * session can start. Disk and archive work runs in QtConcurrent lambdas that capture copies, not
 * members.
 */
#include "MotorDeAtualizacao.h"

#include "ArquivoDaVersao.h"
#include "AssinaturaEd25519.h"
#include "inicio/EnderecoNoPortal.h"
#include "inicio/Preferencias.h"
#include "portal/Portal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroProcess>

#include <cstdio>
#include <filesystem>
#include <memory>

// Info and warning messages of this category are on by default; debug messages are off.
Q_LOGGING_CATEGORY(registroDaAtualizacao, "taveloapp.atualizacao", QtInfoMsg)

namespace {

// Nas preferências: o endereço e a emissão do último feed aceito.
const QString chaveDoUltimoFeed = QStringLiteral("atualizacao.ultimoFeed");

// deleteLater instead of delete, so the reply is destroyed once control returns to the event loop;
// as the unique_ptr deleter in baixar, it runs on every co_return.
struct ApagarDepois {
    void operator()(QNetworkReply* r) const {
        if (r)
            r->deleteLater();
    }
};

// 1 MiB cap for the feed body, passed to baixar as its limit.
constexpr qint64 maiorFeed = 1024 * 1024;

ErroDoMotor erro(ErroDoMotor::Codigo codigo, QString texto) {
    return ErroDoMotor{codigo, std::move(texto)};
}

// Espera o fim de outro processo (até 60 s: a saída guarda a gravação antes) e então executa
// o programa com "--instalado".
// Um processo que terminou e o pai ainda não recolheu (estado Z) já terminou.
const QString reabertura = QStringLiteral(
    "i=0; while [ -d \"/proc/$1\" ] && [ \"$(sed 's/.*) //' \"/proc/$1/stat\" 2>/dev/null | cut -c1)\" != Z ] "
    "&& [ \"$i\" -lt 600 ]; do sleep 0.1; i=$((i+1)); done; "
    "exec \"$0\" --instalado");

// O tar do sistema, por caminho absoluto (nunca o primeiro "tar" do PATH).
QString programaTar() {
    // The /bin/tar fallback is not checked; if it is missing too, the start in desempacotar fails
    // and pronto stays false.
    const QString usr = QStringLiteral("/usr/bin/tar");
    return QFileInfo(usr).isExecutable() ? usr : QStringLiteral("/bin/tar");
}

// Confere o arquivo antes de desempacotar: só arquivos comuns e pastas, e um
// tavelo-info.json próprio cuja versão é a do feed (a assinatura cobre os
// bytes do arquivo, não o feed) e mais nova que a em uso. Vazio quando serve.
QString recusaDoArquivo(const QByteArray& arquivo, const VersaoDoApp& doFeed, const VersaoDoApp& emUso) {
    // ler yields either a refusal reason, passed through unchanged, or the list of entries.
    const auto lido = ArquivoDaVersao::ler(arquivo);
    if (const QString* motivo = std::get_if<QString>(&lido))
        return *motivo;
    const auto& entradas = std::get<QList<ArquivoDaVersao::Entrada>>(lido);
    // A missing tavelo-info.json and one above 1 MiB are refused alike, before any JSON parsing.
    const auto info = ArquivoDaVersao::conteudo(arquivo, entradas, QStringLiteral("tavelo-info.json"));
    if (!info || info->size() > 1024 * 1024)
        return QStringLiteral("o arquivo não traz o tavelo-info.json da versão");
    // Invalid JSON gives an empty object here, so a malformed file ends in the "does not say the
    // version" refusal only if deInformacoes finds no version in it.
    const auto versao = VersaoDoApp::deInformacoes(QJsonDocument::fromJson(*info).object());
    if (!versao)
        return QStringLiteral("o tavelo-info.json do arquivo não diz a versão");
    // Exact match required: with the feed at 1.4.0, an archive saying 1.3.9 or 1.4.1 is refused
    // even though it is signed.
    if (!(*versao == doFeed))
        return QStringLiteral("o arquivo é da versão %1, e o feed anuncia a %2").arg(versao->texto(), doFeed.texto());
    // Equal counts as not newer, so the running version is never unpacked again.
    if (*versao <= emUso)
        return QStringLiteral("a versão %1 não é mais nova que a em uso (%2)").arg(versao->texto(), emUso.texto());
    return {};
}

// Depois do tar, no disco: só arquivos comuns (sem outro nome) e pastas.
bool soArquivosEPastas(const QString& pasta) {
    namespace fs = std::filesystem;
    // The error_code overloads keep the walk from throwing; a missing folder sets erro in the
    // constructor, the loop never runs, and the result is false.
    std::error_code erro;
    for (fs::recursive_directory_iterator i(QFile::encodeName(pasta).toStdString(), erro), fim; !erro && i != fim;
         i.increment(erro)) {
        // symlink_status does not follow links, so a symlink is neither a regular file nor a
        // directory and falls to the rejecting branch.
        const fs::file_status estado = i->symlink_status(erro);
        if (erro)
            return false;
        if (fs::is_regular_file(estado)) {
            // A link count other than 1 means the file shares its data with another name, for
            // example a hard link created by tar.
            if (i->hard_link_count(erro) != 1 || erro)
                return false;
        } else if (!fs::is_directory(estado)) {
            return false;
        }
    }
    // An error that stopped the iteration also counts as failure.
    return !erro;
}

} // namespace

// Fills defaults: a null rede becomes the process-wide one, PID 0 becomes this process, and an
// empty encerrar becomes QCoreApplication::quit.
MotorDeAtualizacao::MotorDeAtualizacao(Opcoes opcoes, InterfaceDoMotor& interface, DelegadoDoMotor& delegado,
                                       QObject* pai)
    : QObject(pai), opcoes_(std::move(opcoes)), interface_(interface), delegado_(delegado) {
    if (!opcoes_.rede)
        opcoes_.rede = Portal::redeDoProcesso();
    if (opcoes_.processoQueEncerra == 0)
        opcoes_.processoQueEncerra = QCoreApplication::applicationPid();
    if (!opcoes_.encerrar)
        opcoes_.encerrar = [] { QCoreApplication::quit(); };
}

// Cancels a running session; each resumption point in sessao also checks the QPointer, so the
// coroutine stops touching this object.
MotorDeAtualizacao::~MotorDeAtualizacao() {
    if (tarefa_)
        tarefa_->cancelar();
}

// canonicalFilePath resolves symlinks and is empty for a path that does not exist. For
// /opt/t/versoes/1.2.0, with /opt/t/atual pointing to it, the result is /opt/t; if atual points to
// 1.1.0, the result is empty.
QString MotorDeAtualizacao::raizDe(const QString& pasta) {
    const QString versao = QFileInfo(pasta).canonicalFilePath();
    if (versao.isEmpty())
        return {};
    QDir raiz(versao);
    if (!raiz.cdUp() || raiz.dirName() != QLatin1String("versoes") || !raiz.cdUp())
        return {};
    const QFileInfo atual(raiz.filePath(QStringLiteral("atual")));
    if (!atual.isSymLink() || atual.canonicalFilePath() != versao)
        return {};
    return raiz.absolutePath();
}

void MotorDeAtualizacao::iniciar() {
    // An Ed25519 public key is exactly 32 bytes.
    if (opcoes_.chavePublica.size() != 32)
        throw FalhaDoMotor(QStringLiteral("A chave pública das atualizações não serve."));
    if (opcoes_.feed.scheme() != QLatin1String("https") || opcoes_.feed.host().isEmpty())
        throw FalhaDoMotor(QStringLiteral("O endereço das atualizações não é https."));
    if (!opcoes_.instalada)
        throw FalhaDoMotor(QStringLiteral("A versão desta montagem não é legível."));
    const QFileInfo atual(opcoes_.raiz + QStringLiteral("/atual"));
    if (opcoes_.raiz.isEmpty() || !atual.isSymLink() || !QFileInfo(opcoes_.raiz + QStringLiteral("/versoes")).isDir())
        throw FalhaDoMotor(QStringLiteral("Esta instalação do Tavelo não se atualiza sozinha."));
    // O motor nunca verifica sozinho: quem manda é o comportamento da atualização.
    interface_.pedirPermissao([](bool, bool) {});
    // Set only after every check has passed; verificarEmSegundoPlano returns early until then.
    iniciado_ = true;
    limparVersoesAntigas();
}

// The lambda captures copies of raiz and the installed version, so the worker thread never reads
// opcoes_; the future is kept in limpeza_ for desempacotar to wait on.
void MotorDeAtualizacao::limparVersoesAntigas() {
    // Fora da thread principal: sobras de desempacotar e versões mais velhas que a em uso.
    limpeza_ = QtConcurrent::run([raiz = opcoes_.raiz, instalada = *opcoes_.instalada] {
        const QString atual = QFileInfo(raiz + QStringLiteral("/atual")).canonicalFilePath();
        QDir versoes(raiz + QStringLiteral("/versoes"));
        // Hidden is needed for the ".x.parcial" leftovers, and NoSymLinks skips links inside
        // versoes.
        const auto entradas = versoes.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QFileInfo& e : entradas) {
            // The running version is skipped by comparing canonical paths, whatever name it has.
            if (e.canonicalFilePath() == atual)
                continue;
            const QString nome = e.fileName();
            const bool sobra = nome.startsWith(QLatin1Char('.')) && nome.endsWith(QStringLiteral(".parcial"));
            const auto versao = VersaoDoApp::deTexto(nome);
            // With version 1.2.0 installed, "1.1.0" and ".1.3.0.parcial" are removed, while
            // "1.3.0" and names that parse as no version are kept.
            if (sobra || (versao && *versao < instalada))
                QDir(e.absoluteFilePath()).removeRecursively();
        }
    });
}

// A refusal by the delegate ends the cycle with canceladoPelaPessoa and never sets sessao_, so a
// later call can try again.
void MotorDeAtualizacao::verificarEmSegundoPlano() {
    if (!iniciado_ || sessao_)
        return;
    if (!delegado_.podeVerificar()) {
        delegado_.terminouCiclo(erro(ErroDoMotor::Codigo::canceladoPelaPessoa,
                                     QStringLiteral("A verificação não é permitida agora.")));
        return;
    }
    // Set before the task starts, so a repeated call while the session runs returns early.
    sessao_ = true;
    QPointer<MotorDeAtualizacao> eu(this);
    // The lambda holds only a QPointer, so an engine destroyed before the task runs is never
    // touched.
    tarefa_ = Tarefa<>::iniciar([eu](Cancelamento cancelamento) -> QCoro::Task<> {
        if (MotorDeAtualizacao* m = eu.data(); m != nullptr) {
            auto sessao = m->sessao(cancelamento);
            co_await sessao;
        }
    });
}

QCoro::Task<> MotorDeAtualizacao::sessao(Cancelamento cancelamento) {
    QPointer<MotorDeAtualizacao> eu(this);
    // Reporting order is delegate abortou, then interface erro, then terminar, which clears the
    // session and calls terminouCiclo; nothing runs if the engine is gone.
    const auto falhar = [eu](ErroDoMotor e) {
        if (MotorDeAtualizacao* m = eu.data(); m != nullptr) {
            m->delegado_.abortou(e);
            m->interface_.erro(e, [] {});
            m->terminar(e);
        }
    };

    QString motivo;
    auto pedidoDoFeed = baixar(opcoes_.feed, maiorFeed, &motivo);
    const std::optional<QByteArray> feed = co_await pedidoDoFeed;
    // After each co_await the engine may have been destroyed or the task cancelled, so this is
    // checked before any member is touched.
    if (!eu || cancelamento.cancelado())
        co_return;
    if (!feed) {
        falhar(erro(ErroDoMotor::Codigo::rede, motivo));
        co_return;
    }
    // conferir gets the raw bytes, the key, the current UTC time and the last accepted issue time,
    // and returns either a refusal reason or the parsed feed.
    const auto conferido = FeedDeAtualizacao::conferir(*feed, opcoes_.chavePublica, QDateTime::currentDateTimeUtc(),
                                                       ultimoFeedAceito());
    if (const QString* recusa = std::get_if<QString>(&conferido)) {
        qCWarning(registroDaAtualizacao).noquote()
            << QStringLiteral("Feed de atualizações recusado (%1): %2.").arg(opcoes_.feed.toString(), *recusa);
        falhar(erro(ErroDoMotor::Codigo::feedNaoConfiavel,
                    QStringLiteral("O feed de atualizações não é confiável: %1.").arg(*recusa)));
        co_return;
    }
    const FeedLido& aceito = std::get<FeedLido>(conferido);
    // The issue time is stored before looking for a newer item, so even a feed with nothing new
    // raises the floor for the next check.
    aceitarFeed(*aceito.emitido);
    const auto item = FeedDeAtualizacao::maisNova(aceito.itens, *opcoes_.instalada);
    if (!item) {
        delegado_.naoAchou();
        interface_.naoAchada([] {});
        // semAtualizacao reaches only terminouCiclo; abortou and the interface error are not
        // called for it.
        terminar(erro(ErroDoMotor::Codigo::semAtualizacao, QStringLiteral("Não há versão mais nova.")));
        co_return;
    }
    // Além da regra do dono do motor: só arquivos na origem do próprio feed.
    bool naOrigem = item->arquivo && EnderecoNoPortal::aceito(*item->arquivo, opcoes_.feed);
    // Each delta URL must also pass; a single one outside the feed's origin makes naOrigem false.
    for (const QUrl& d : item->diferencas)
        naOrigem = naOrigem && EnderecoNoPortal::aceito(d, opcoes_.feed);
    if (!naOrigem || !delegado_.podeSeguir(*item)) {
        falhar(erro(ErroDoMotor::Codigo::permissaoDeLeitura,
                    QStringLiteral("Os arquivos da versão nova não estão no Portal.")));
        co_return;
    }
    item_ = item;
    delegado_.achou(*item);

    // A interface responde se baixa agora; a resposta pode vir depois.
    auto escolha = std::make_shared<std::optional<EscolhaDaAtualizacao>>();
    interface_.achada(*item, EtapaDaAtualizacao::nova, [escolha](EscolhaDaAtualizacao e) { *escolha = e; });
    while (!escolha->has_value()) {
        if (!co_await cancelamento.dormir(std::chrono::milliseconds(50)))
            co_return;
        if (!eu)
            co_return;
    }
    // depois and pular both end the cycle without an error.
    if (**escolha != EscolhaDaAtualizacao::instalar) {
        terminar(std::nullopt);
        co_return;
    }

    // An announced size above maiorArquivo is refused before any download.
    if (item->tamanho > opcoes_.maiorArquivo) {
        falhar(erro(ErroDoMotor::Codigo::arquivo, QStringLiteral("O arquivo da versão nova é grande demais.")));
        co_return;
    }
    // A size of 20 MB announced gives a 20 MB limit; -1 (unknown) gives maiorArquivo, 512 MiB by
    // default.
    const qint64 limite = item->tamanho >= 0 ? item->tamanho : opcoes_.maiorArquivo;
    // item->arquivo is present here, because naOrigem required it.
    auto pedidoDoArquivo = baixar(*item->arquivo, limite, &motivo);
    const std::optional<QByteArray> arquivo = co_await pedidoDoArquivo;
    if (!eu || cancelamento.cancelado())
        co_return;
    if (!arquivo) {
        falhar(erro(ErroDoMotor::Codigo::rede, motivo));
        co_return;
    }
    if (item->tamanho >= 0 && arquivo->size() != item->tamanho) {
        falhar(erro(ErroDoMotor::Codigo::arquivo, QStringLiteral("O arquivo da versão nova veio incompleto.")));
        co_return;
    }
    // Nada do que veio é aberto antes da assinatura conferir.
    if (!AssinaturaEd25519::confere(*arquivo, item->assinatura, opcoes_.chavePublica)) {
        falhar(erro(ErroDoMotor::Codigo::assinatura, QStringLiteral("A assinatura da versão nova não confere.")));
        co_return;
    }
    QString recusa;
    auto desempacotando = desempacotar(*arquivo, item->versao, &recusa);
    const QString pasta = co_await desempacotando;
    if (!eu || cancelamento.cancelado())
        co_return;
    // A non-empty recusa means the signed contents were refused (conteudo); an empty path with no
    // recusa means a disk or tar failure (instalacao).
    if (!recusa.isEmpty()) {
        falhar(erro(ErroDoMotor::Codigo::conteudo, QStringLiteral("A versão nova foi recusada: %1.").arg(recusa)));
        co_return;
    }
    if (pasta.isEmpty()) {
        falhar(erro(ErroDoMotor::Codigo::instalacao, QStringLiteral("Não foi possível preparar a versão nova.")));
        co_return;
    }
    pastaPronta_ = pasta;
    // Only the instalar answer proceeds; any other answer does nothing here.
    interface_.prontaParaInstalar([eu](EscolhaDaAtualizacao e) {
        if (MotorDeAtualizacao* m = eu.data(); m != nullptr && e == EscolhaDaAtualizacao::instalar)
            m->instalar();
    });
}

// Every failure path writes motivo, which sessao turns into the error text.
QCoro::Task<std::optional<QByteArray>> MotorDeAtualizacao::baixar(QUrl url, qint64 limite, QString* motivo) {
    if (url.scheme().toLower() != QLatin1String("https")) {
        *motivo = QStringLiteral("Endereço que não é https.");
        co_return std::nullopt;
    }
    QNetworkRequest pedido(url);
    pedido.setTransferTimeout(static_cast<int>(opcoes_.prazo.count()));
    // Redirects are not followed: a 3xx reply has a status other than 200 and fails below.
    pedido.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Always fetches from the network, so a cached old feed cannot be replayed.
    pedido.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Starts from the system defaults, requires peer verification and adds the configured
    // authorities on top.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!opcoes_.autoridades.isEmpty())
        tls.addCaCertificates(opcoes_.autoridades);
    pedido.setSslConfiguration(tls);

    QNetworkReply* cru = opcoes_.rede->get(pedido);
    std::unique_ptr<QNetworkReply, ApagarDepois> resposta(cru);
    // Shared between the progress lambda and this frame; the lambda may fire while the coroutine
    // is suspended.
    auto grandeDemais = std::make_shared<bool>(false);
    // total is -1 when the length is unknown, so then only the received count trips the limit.
    // With a 1 MiB limit and a Content-Length of 2 MiB, the first progress signal aborts.
    QObject::connect(cru, &QNetworkReply::downloadProgress, cru, [cru, grandeDemais, limite](qint64 recebidos, qint64 total) {
        if (recebidos > limite || total > limite) {
            *grandeDemais = true;
            cru->abort();
        }
    });
    // A reply can already be finished, and awaiting it then could wait for a signal that has
    // already been sent.
    if (!cru->isFinished())
        co_await cru;
    const int status = cru->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Checked before the error, since abort() also sets an error code; this gives the more precise
    // message.
    if (*grandeDemais) {
        *motivo = QStringLiteral("O arquivo é maior que o anunciado.");
        co_return std::nullopt;
    }
    // Status 0 means there was no HTTP reply at all, so the network error text is shown instead.
    if (cru->error() != QNetworkReply::NoError || status != 200) {
        *motivo = QStringLiteral("Não foi possível baixar ") + url.toString() + QStringLiteral(" (")
            + (status != 0 ? QString::number(status) : cru->errorString()) + QStringLiteral(").");
        co_return std::nullopt;
    }
    co_return cru->readAll();
}

QCoro::Task<QString> MotorDeAtualizacao::desempacotar(QByteArray arquivo, QString versao, QString* recusa) {
    const auto numero = VersaoDoApp::deTexto(versao);
    if (!numero) {
        *recusa = QStringLiteral("a versão do feed é ilegível");
        co_return QString();
    }
    // O nome da pasta vem da versão já lida: só dígitos e pontos.
    const QString nome = numero->texto();
    const QString raiz = opcoes_.raiz;
    const QDir versoes(raiz + QStringLiteral("/versoes"));
    const QString destino = versoes.filePath(nome);
    const QString parcial = versoes.filePath(QLatin1Char('.') + nome + QStringLiteral(".parcial"));

    // A limpeza da partida termina antes de mexer em versoes/.
    auto limpeza = limpeza_;
    // Awaits a copy of the future; without this wait, the cleanup could delete the partial folder
    // while tar writes to it.
    co_await limpeza;
    // O disco (e a leitura do arquivo inteiro) fica fora da thread principal.
    auto conferir = QtConcurrent::run(
        [arquivo, doFeed = *numero, emUso = *opcoes_.instalada] { return recusaDoArquivo(arquivo, doFeed, emUso); });
    *recusa = co_await conferir;
    if (!recusa->isEmpty())
        co_return QString();
    // Refuses to unpack over the running version, removes a stale partial folder and recreates it
    // empty; false becomes an instalacao error with no recusa.
    auto preparar = QtConcurrent::run([raiz, destino, parcial] {
        const QString atual = QFileInfo(raiz + QStringLiteral("/atual")).canonicalFilePath();
        if (QFileInfo(destino).canonicalFilePath() == atual)
            return false;
        QDir(parcial).removeRecursively();
        return QDir().mkpath(parcial);
    });
    if (!co_await preparar)
        co_return QString();

    QProcess tar;
    // Ambiente limpo: nem TAR_OPTIONS nem o PATH de quem abriu o app mudam o que o tar faz.
    QProcessEnvironment ambiente;
    ambiente.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    // LC_ALL=C fixes tar's locale, whatever the user's settings are.
    ambiente.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    tar.setProcessEnvironment(ambiente);
    // "-f -" reads the archive from standard input, "-C" extracts into the partial folder, and
    // --no-same-owner keeps the owners recorded in the archive from being applied.
    tar.start(programaTar(), {QStringLiteral("-x"), QStringLiteral("--no-same-owner"), QStringLiteral("-f"),
                              QStringLiteral("-"), QStringLiteral("-C"), parcial});
    auto iniciou = qCoro(tar).waitForStarted(std::chrono::seconds(10));
    bool pronto = co_await iniciou;
    if (pronto) {
        // Closing the write channel gives tar end-of-file; without it, tar would wait for more
        // input until the 120 s timeout.
        tar.write(arquivo);
        tar.closeWriteChannel();
        auto terminou = qCoro(tar).waitForFinished(std::chrono::seconds(120));
        pronto = co_await terminou;
        // Success needs both a normal exit and exit code 0.
        pronto = pronto && tar.exitStatus() == QProcess::NormalExit && tar.exitCode() == 0;
    }
    // After a start or finish timeout, tar is killed and reaped so the QProcess is not destroyed
    // while still running.
    if (tar.state() != QProcess::NotRunning) {
        tar.kill();
        tar.waitForFinished(1000);
    }

    // The final checks run off the main thread; every rejection removes the partial folder and
    // returns an empty path.
    auto concluir = QtConcurrent::run([pronto, destino, parcial]() -> QString {
        const auto desistir = [&parcial] {
            QDir(parcial).removeRecursively();
            return QString();
        };
        if (!pronto || !soArquivosEPastas(parcial))
            return desistir();
        // The top-level "tavelo" must be an executable file, because reabrir launches
        // atual/tavelo.
        const QFileInfo programa(parcial + QStringLiteral("/tavelo"));
        if (!programa.isFile() || !programa.isExecutable())
            return desistir();
        // An earlier copy of the same version is removed first, since rename onto a non-empty
        // directory fails.
        QDir(destino).removeRecursively();
        if (std::rename(QFile::encodeName(parcial).constData(), QFile::encodeName(destino).constData()) != 0)
            return desistir();
        return destino;
    });
    co_return co_await concluir;
}

// Runs only with a found item and a prepared folder; otherwise it returns without reporting.
void MotorDeAtualizacao::instalar() {
    if (!item_ || pastaPronta_.isEmpty())
        return;
    // Troca de uma vez: um link novo renomeado por cima de "atual".
    const QString novo = opcoes_.raiz + QStringLiteral("/.atual.novo");
    QFile::remove(novo);
    // A relative target resolves against raiz, so the link keeps working if the whole installation
    // folder is moved.
    const QString alvo = QStringLiteral("versoes/") + QFileInfo(pastaPronta_).fileName();
    // Renaming a symlink over "atual" replaces it in one step, so "atual" always points to either
    // the old or the new version.
    if (!QFile::link(alvo, novo)
        || std::rename(QFile::encodeName(novo).constData(),
                       QFile::encodeName(opcoes_.raiz + QStringLiteral("/atual")).constData())
            != 0) {
        // On failure, the temporary link is removed and the same three-step report as falhar is
        // made.
        QFile::remove(novo);
        const ErroDoMotor e = erro(ErroDoMotor::Codigo::instalacao, QStringLiteral("Não foi possível trocar a versão."));
        delegado_.abortou(e);
        interface_.erro(e, [] {});
        terminar(e);
        return;
    }
    QPointer<MotorDeAtualizacao> eu(this);
    // true means the delegate will call the callback later; otherwise reopening happens now. The
    // QPointer covers the engine being destroyed meanwhile.
    if (!delegado_.adiarReabertura([eu] {
            if (MotorDeAtualizacao* m = eu.data(); m != nullptr)
                m->reabrir();
        }))
        reabrir();
}

void MotorDeAtualizacao::reabrir() {
    interface_.instaladaEReaberta([] {});
    // Goes through "atual", which now points to the new version.
    const QString programa = opcoes_.raiz + QStringLiteral("/atual/tavelo");
    // In the script, $0 is the program and $1 the PID. It polls /proc every 0.1 s, up to 600 times
    // (60 s), and stops early once the process is a zombie. The detached shell outlives this
    // process, so it is started before encerrar.
    QProcess::startDetached(QStringLiteral("/bin/sh"),
                            {QStringLiteral("-c"), reabertura, programa, QString::number(opcoes_.processoQueEncerra)});
    terminar(std::nullopt);
    opcoes_.encerrar();
}

std::optional<QDateTime> MotorDeAtualizacao::ultimoFeedAceito() const {
    // Without estado, only this process's memory counts, so each launch starts with no floor.
    if (!opcoes_.estado)
        return ultimoFeed_;
    const auto guardado = opcoes_.estado->texto(chaveDoUltimoFeed);
    if (!guardado)
        return std::nullopt;
    // Invalid stored JSON gives an empty object, whose empty "feed" cannot equal the https address
    // that iniciar requires, so nullopt is returned.
    const QJsonObject o = QJsonDocument::fromJson(guardado->toUtf8()).object();
    // O de outro endereço (outra montagem, outro Portal) não vale para este.
    if (o.value(QLatin1String("feed")).toString() != opcoes_.feed.toString())
        return std::nullopt;
    return FeedDeAtualizacao::instante(o.value(QLatin1String("emitido")).toString());
}

void MotorDeAtualizacao::aceitarFeed(const QDateTime& emitido) {
    // Memory is updated even with persistent storage, which keeps the two in agreement.
    ultimoFeed_ = emitido;
    if (!opcoes_.estado)
        return;
    const QJsonObject o{{QStringLiteral("feed"), opcoes_.feed.toString()},
                        {QStringLiteral("emitido"), emitido.toUTC().toString(Qt::ISODateWithMs)}};
    opcoes_.estado->definirTexto(chaveDoUltimoFeed, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

// The state is cleared before terminouCiclo, so the delegate can start a new check from inside
// that call.
void MotorDeAtualizacao::terminar(const std::optional<ErroDoMotor>& e) {
    sessao_ = false;
    item_.reset();
    pastaPronta_.clear();
    tarefa_.reset();
    delegado_.terminouCiclo(e);
}

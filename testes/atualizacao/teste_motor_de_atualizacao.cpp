// O motor de atualização da casca contra o Portal local: feed, download, assinatura, instalação e reabertura.

#include "ArquivoDaVersao.h"
#include "AtualizadorDoMac.h"
#include "FeedDeAtualizacao.h"
#include "MotorDeAtualizacao.h"
#include "atualizacao/ComportamentoDaAtualizacao.h"
#include "atualizacao/ConfiguracaoDoAtualizador.h"
#include "atualizacao/LigacaoDoAtualizador.h"
#include "portal/Portal.h"

#include "AtualizacaoFalsa.h"
#include "PortalLocalDeTeste.h"
#include "PreferenciasNaMemoria.h"
#include "RegistroCapturado.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using Caso = ComportamentoDaAtualizacao::Estado::Caso;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file differs from any
// expected content.
QByteArray ler(const QString& caminho) {
    QFile f(caminho);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// On an open failure, QVERIFY records the failure and returns from this void helper.
void gravar(const QString& caminho, const QByteArray& dados, bool executavel = false) {
    QFile f(caminho);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(dados);
    f.close();
    // Executable files get owner read, write and execute only, so the version program can be
    // launched on reopen.
    if (executavel)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Roda um programa até o fim e devolve a saída padrão.
QByteArray rodar(const QString& programa, const QStringList& argumentos) {
    QProcess p;
    p.start(programa, argumentos);
    // Waits at most 30 s. A timeout or a non-zero exit logs stderr and returns empty, which
    // callers see as a mismatch.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning() << programa << argumentos << p.readAllStandardError();
        return {};
    }
    // Trimmed, so a printed key or URL compares without its trailing newline.
    return p.readAllStandardOutput().trimmed();
}

// O programa de uma versão: ao ser aberto, anota os argumentos ao lado de si.
const QByteArray programa = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/reaberto\"\n";

// Uma instalação atualizável na versão 0.1.0: versoes/0.1.0 e o link atual.
QString instalacao(const QString& raiz) {
    QDir().mkpath(raiz + "/versoes/0.1.0");
    gravar(raiz + "/versoes/0.1.0/tavelo", programa, true);
    gravar(raiz + "/versoes/0.1.0/tavelo-info.json",
           R"({"EnderecoDoPortal":"https://127.0.0.1/","CFBundleShortVersionString":"0.1.0"})");
    // The link target is relative, resolved from the link's own folder, so atual points at
    // raiz/versoes/0.1.0.
    QFile::link("versoes/0.1.0", raiz + "/atual");
    return raiz;
}

// Uma entrada de tar feita à mão (cabeçalho GNU com a soma certa), para os
// arquivos que um `tar -c` comum não faz sem ser root.
QByteArray entradaTar(const QByteArray& nome, char tipo, const QByteArray& conteudo = {},
                      const QByteArray& alvo = {}) {
    // One 512-byte block laid out as a standard tar header, with numbers written as octal text.
    QByteArray h(512, '\0');
    const auto campo = [&h](int pos, const QByteArray& valor) { h.replace(pos, valor.size(), valor); };
    campo(0, nome);
    campo(100, "0000755");
    campo(108, "0000000");
    campo(116, "0000000");
    // The size is written as 11 octal digits. Example: 10 bytes gives "00000000012".
    campo(124, QByteArray::number(conteudo.size(), 8).rightJustified(11, '0'));
    campo(136, "00000000000");
    // The checksum field counts as eight spaces while the sum is taken, as tar requires; it is
    // overwritten below.
    campo(148, "        ");
    h[156] = tipo;
    campo(157, alvo);
    // GNU magic: "ustar", two spaces and a NUL.
    campo(257, QByteArray("ustar  \0", 8));
    // Types '3' and '4' are character and block devices, which also carry major and minor numbers.
    if (tipo == '3' || tipo == '4') {
        campo(329, "0000001");
        campo(337, "0000003");
    }
    int soma = 0;
    for (char c : h)
        soma += static_cast<unsigned char>(c);
    // Six octal digits, then a NUL and a space, fill the eight-byte checksum field.
    campo(148, QByteArray::number(soma, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
    QByteArray dados = conteudo;
    // Pads the data to a multiple of 512. Example: 10 bytes gain 502 zeros, while exactly 512 gain
    // none thanks to the outer % 512.
    dados.append(QByteArray((512 - conteudo.size() % 512) % 512, '\0'));
    return h + dados;
}

QByteArray informacoesDaVersao(const QByteArray& versao) {
    // Same portal address as instalacao writes for 0.1.0; only the version differs.
    return R"({"EnderecoDoPortal":"https://127.0.0.1/","CFBundleShortVersionString":")" + versao + "\"}";
}

QString alvoDoAtual(const QString& raiz) {
    // symLinkTarget gives an absolute path; making it relative to raiz lets tests compare against
    // "versoes/0.1.0".
    return QDir(raiz).relativeFilePath(QFileInfo(raiz + "/atual").symLinkTarget());
}

// O conjunto montado como a partida monta, sobre o motor de verdade.
struct Conjunto {
    GravacaoFalsa gravacao;
    std::shared_ptr<AtualizadorDoMac> atualizador;
    std::unique_ptr<LigacaoDoAtualizador> ligacao;
    std::unique_ptr<ComportamentoDaAtualizacao> comportamento;
    // Counts calls to the encerrar option, which here replaces quitting the app.
    int encerramentos = 0;
    QProcess anterior;  // faz o papel do processo que encerra antes da reabertura

    // `processo`: outro processo que encerra antes da reabertura (0: o `anterior`).
    // `estado`: as preferências onde fica o último feed aceito (as mesmas valem outra partida).
    Conjunto(const std::optional<ConfiguracaoDoAtualizador>& config, const QUrl& portal, const QString& raiz,
             const QList<QSslCertificate>& autoridades, qint64 processo = 0,
             std::shared_ptr<Preferencias> estado = nullptr) {
        // A half-second sleep whose pid becomes processoQueEncerra when no other pid is given, so
        // reopening has a real process to wait for.
        anterior.start("sleep", {"0.5"});
        anterior.waitForStarted();
        MotorDeAtualizacao::Opcoes opcoes;
        if (config) {
            // Without a configuration, feed and key keep their defaults and LigacaoDoAtualizador
            // receives nullopt.
            opcoes.feed = config->appcast;
            opcoes.chavePublica = config->bytesDaChave();
        }
        // The installation counts as 0.1.0, matching what instalacao writes.
        opcoes.instalada = VersaoDoApp::deTexto("0.1.0");
        opcoes.raiz = raiz;
        opcoes.autoridades = autoridades;
        opcoes.estado = std::move(estado);
        opcoes.processoQueEncerra = processo != 0 ? processo : anterior.processId();
        opcoes.encerrar = [this] { ++encerramentos; };
        atualizador = std::make_shared<AtualizadorDoMac>(
            portal, [opcoes](InterfaceDoMotor& interface, DelegadoDoMotor& delegado) {
                return std::make_unique<MotorDeAtualizacao>(opcoes, interface, delegado);
            });
        ligacao = std::make_unique<LigacaoDoAtualizador>(config, atualizador);
        // Never obligatory and never a new version, so only a critical item installs without being
        // asked.
        comportamento = std::make_unique<ComportamentoDaAtualizacao>(*ligacao, gravacao, [] { return false; },
                                                                     [] { return false; });
        // Connects the updater to the behaviour so engine events reach the state machine.
        atualizador->acompanhar(comportamento.get());
    }
    // Waits up to 5 s for the sleep before the QProcess is destroyed.
    ~Conjunto() { anterior.waitForFinished(5000); }

    Caso caso() const { return comportamento->estado().caso; }
};

} // namespace

class TesteMotorDeAtualizacao : public QObject {
    Q_OBJECT

    QTemporaryDir pasta_{qEnvironmentVariable("TAVELO_TESTE_TEMP", QDir::tempPath()) + "/atualizacao.XXXXXX"};
    PortalLocalDeTeste portalLocal_;
    QUrl portal_;
    QList<QSslCertificate> autoridades_;
    QString chave_;        // pública, Base64
    QByteArray arquivo_;   // o .tar da versão 0.2.0
    QString publicadas_;   // a pasta que o Portal local serve em atualizacoes/

    // Writes the data to the same file on each call and signs it with the signing tool. The output
    // is Base64, or empty if the tool fails.
    QString assinatura(const QByteArray& dados, const QString& chave = QStringLiteral("chave.pem")) {
        const QString caminho = pasta_.filePath("para-assinar");
        gravar(caminho, dados);
        return QString::fromLatin1(rodar(TAVELO_ASSINAR, {"assinar", pasta_.filePath(chave), caminho}));
    }

    // Um feed com um item da versão 0.2.0, emitido e válido nos instantes dados (por padrão,
    // emitido há um minuto e válido por 7 dias).
    static QString feedTexto(const QString& url, qint64 tamanho, const QString& assinatura, bool critica = false,
                             QDateTime emitido = {}, QDateTime validade = {}) {
        const QDateTime agora = QDateTime::currentDateTimeUtc();
        // By default the feed was issued a minute ago and stays valid for seven days, so it is
        // current when checked.
        if (!emitido.isValid())
            emitido = agora.addSecs(-60);
        if (!validade.isValid())
            validade = agora.addDays(7);
        // Placeholders are filled in arg order: %1 the url, %2 the size, %3 the signature
        // attribute, %4 the critical mark, and the last call fills %5 and %6 with the two instants
        // in ISO form. A null signature leaves the attribute out.
        return QStringLiteral(R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:tavelo="urn:tavelo:atualizacao"><channel>
<tavelo:emitido>%5</tavelo:emitido><tavelo:validade>%6</tavelo:validade><item>
<tavelo:versao>0.2.0</tavelo:versao>%4
<enclosure url="%1" length="%2" type="application/x-tar"%3/>
</item></channel></rss>
)")
            .arg(url)
            .arg(tamanho)
            .arg(assinatura.isNull() ? QString() : QStringLiteral(" tavelo:assinatura=\"%1\"").arg(assinatura))
            .arg(critica ? QStringLiteral("<tavelo:critica/>") : QString())
            .arg(emitido.toString(Qt::ISODate), validade.toString(Qt::ISODate));
    }

    // O documento publicado: o XML e a assinatura dele com a chave dada (a do laboratório).
    QByteArray assinado(const QByteArray& xml, const QString& chave = QStringLiteral("chave.pem")) {
        // The tool prints Base64, while the envelope takes the raw signature bytes.
        return FeedDeAtualizacao::envelopar(xml, QByteArray::fromBase64(assinatura(xml, chave).toLatin1()));
    }

    // Quantas vezes o Portal local serviu o arquivo da versão 0.2.0.
    int pedidosDoArquivo() {
        int n = 0;
        for (const QJsonValue p : portalLocal_.pedidos())
            n += p.toObject().value("caminho").toString().endsWith("/atualizacoes/tavelo-0.2.0.tar");
        return n;
    }

    // Um documento escrito direto na pasta servida.
    QUrl servir(const QString& nome, const QByteArray& documento) {
        gravar(publicadas_ + "/" + nome, documento);
        // resolved appends to portal_, whose text ends in "/", giving portal/atualizacoes/name.
        return portal_.resolved(QUrl("atualizacoes/" + nome));
    }

    // Um feed com um item, assinado, escrito direto na pasta servida.
    QUrl feed(const QString& nome, const QString& url, qint64 tamanho, const QString& assinatura, bool critica = false) {
        // The feed's own signature comes from assinado; the file's signature is the argument
        // passed in.
        return servir(nome, assinado(feedTexto(url, tamanho, assinatura, critica).toUtf8()));
    }

private slots:
    void initTestCase() {
        QVERIFY(pasta_.isValid());
        publicadas_ = pasta_.filePath("publicadas");
        // The local portal serves publicadas_ under atualizacoes/, which servir and feed write
        // into.
        QVERIFY2(portalLocal_.iniciar({"--atualizacoes", publicadas_}), qPrintable(portalLocal_.erro()));
        portal_ = portalLocal_.endereco();
        // The local portal's CA, passed to every engine so it accepts the local certificate.
        autoridades_ = Portal::autoridadesDoArquivo(portalLocal_.caminhoDaCa());
        QVERIFY(!autoridades_.isEmpty());

        // Creates chave.pem and prints its public key, which must decode to 32 bytes as the
        // configuration requires.
        chave_ = QString::fromLatin1(rodar(TAVELO_ASSINAR, {"chave", pasta_.filePath("chave.pem")}));
        QCOMPARE(QByteArray::fromBase64(chave_.toLatin1()).size(), 32);

        // A versão nova: o programa e o arquivo de informações dela.
        const QString nova = pasta_.filePath("nova");
        QDir().mkpath(nova);
        gravar(nova + "/tavelo", programa, true);
        gravar(nova + "/tavelo-info.json", informacoesDaVersao("0.2.0"));
        const QString tar = pasta_.filePath("tavelo-nova.tar");
        // tar prints nothing on success; rodar also returns empty on failure, so the size check
        // below catches a failed run.
        QVERIFY(rodar("tar", {"-cf", tar, "-C", nova, "."}).isEmpty());
        arquivo_ = ler(tar);
        QVERIFY(arquivo_.size() > 0);
        // Publishes the signed feed for 0.2.0 into publicadas_ and prints the feed address checked
        // next.
        const QByteArray publicado = rodar(TAVELO_ASSINAR, {"publicar", pasta_.filePath("chave.pem"), publicadas_,
                                                            portal_.toString(), "0.2.0", tar});
        QCOMPARE(QString::fromUtf8(publicado), portal_.toString() + "atualizacoes/appcast.xml");
    }

    // O feed que o assinar-atualizacao publica: assinado com a chave, emitido agora e
    // válido por 7 dias, com o item da versão.
    void feedPublicadoSeLe() {
        const QDateTime agora = QDateTime::currentDateTimeUtc();
        // nullopt means there is no previously accepted feed to compare against.
        const auto conferido = FeedDeAtualizacao::conferir(ler(publicadas_ + "/appcast.xml"),
                                                           QByteArray::fromBase64(chave_.toLatin1()), agora, std::nullopt);
        if (const QString* recusa = std::get_if<QString>(&conferido))
            QFAIL(qPrintable(*recusa));
        const FeedLido& lido = std::get<FeedLido>(conferido);
        // The emission must be within two minutes of now, and the validity exactly 7 days later.
        QVERIFY(qAbs(lido.emitido->secsTo(agora)) < 120);
        QCOMPARE(lido.emitido->daysTo(*lido.validade), 7);
        const auto& itens = lido.itens;
        QCOMPARE(itens.size(), 1);
        QCOMPARE(itens.at(0).versao, QStringLiteral("0.2.0"));
        QCOMPARE(itens.at(0).tamanho, arquivo_.size());
        // The file signature is 64 bytes.
        QCOMPARE(itens.at(0).assinatura.size(), 64);
        // 0.2.0 is not newer than 0.2, so maisNova finds nothing.
        QVERIFY(!FeedDeAtualizacao::maisNova(itens, *VersaoDoApp::deTexto("0.2")));
        QVERIFY(!FeedDeAtualizacao::interpretar("<html/>"));
        // A document whose DTD declares an entity is refused, as is a non-rss root.
        QVERIFY(!FeedDeAtualizacao::interpretar("<!DOCTYPE rss [<!ENTITY a \"x\">]><rss/>"));
    }

    // Feeds em que o app não confia: nada é baixado, a procura falha dizendo que a lista de
    // versões não pôde ser conferida, e o motivo vai ao registro.
    void feedRecusado_data() {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<QString>("motivo");
        QTest::newRow("sem assinatura") << "semAssinatura" << "o feed não está assinado";
        QTest::newRow("assinado com outra chave") << "outraChave" << "não confere com a chave desta montagem";
        QTest::newRow("mudado depois de assinado") << "mudado" << "não confere com a chave desta montagem";
        QTest::newRow("conteúdo depois da assinatura") << "depois" << "não é o fim do documento";
        QTest::newRow("vencido") << "vencido" << "o feed venceu em";
        QTest::newRow("sem emissão nem validade") << "semDatas" << "não diz quando foi emitido";
        QTest::newRow("validade antes da emissão") << "invertido" << "não passa da emissão";
        QTest::newRow("instante sem fuso") << "semFuso" << "o feed assinado é ilegível";
        QTest::newRow("mais velho que o último aceito") << "velho" << "antes do último aceito";
    }
    void feedRecusado() {
        QFETCH(QString, caso);
        QFETCH(QString, motivo);
        // Each row gets its own installation folder.
        const QString raiz = instalacao(pasta_.filePath("feed-" + caso));
        const QString url = portal_.toString() + "atualizacoes/tavelo-0.2.0.tar";
        const QString doArquivo = assinatura(arquivo_);
        const QDateTime agora = QDateTime::currentDateTimeUtc();
        const QDateTime validade = agora.addDays(7);
        const auto texto = [&](const QDateTime& de, const QDateTime& ate) {
            return feedTexto(url, arquivo_.size(), doArquivo, false, de, ate).toUtf8();
        };
        const QByteArray bom = texto(agora.addSecs(-60), validade);
        const QString nome = "recusado-" + caso + ".xml";
        auto estado = std::make_shared<PreferenciasNaMemoria>();
        QByteArray documento;
        if (caso == "semAssinatura") {
            documento = bom;
        } else if (caso == "outraChave") {
            rodar(TAVELO_ASSINAR, {"chave", pasta_.filePath("outra.pem")});
            documento = assinado(bom, "outra.pem");
        } else if (caso == "mudado") {
            // Adding "1" after length=" changes the signed bytes, so the signature no longer
            // matches.
            documento = assinado(bom).replace("length=\"", "length=\"1");
        } else if (caso == "depois") {
            documento = assinado(bom) + "<!-- mais -->\n";
        } else if (caso == "vencido") {
            // Issued 8 days ago and expired a minute ago.
            documento = assinado(texto(agora.addDays(-8), agora.addSecs(-60)));
        } else if (caso == "semDatas") {
            // Both the opening and closing tags become tavelo:outro, so the correctly signed feed
            // has no emission date.
            documento = assinado(QByteArray(bom).replace("tavelo:emitido>", "tavelo:outro>"));
        } else if (caso == "invertido") {
            // The validity ends one second before the emission.
            documento = assinado(texto(agora, agora.addSecs(-1)));
        } else if (caso == "semFuso") {
            // The validity is rewritten without the zone suffix that ISODate gives UTC times.
            documento = assinado(QByteArray(bom).replace(validade.toString(Qt::ISODate).toUtf8(),
                                                         validade.toString("yyyy-MM-ddTHH:mm:ss").toUtf8()));
        } else {
            // Outra partida aceitou um feed emitido agora (sem versão nova); o de uma hora
            // atrás, ainda dentro da validade, não serve mais.
            const QByteArray semNova = QByteArray(texto(agora, validade)).replace("0.2.0</", "0.1.0</");
            // Shares estado with c below; reaching emDia stores this feed's emission.
            Conjunto antes(ConfiguracaoDoAtualizador::de(servir(nome, assinado(semNova)).toString(), chave_, portal_),
                           portal_, raiz, autoridades_, 0, estado);
            antes.comportamento->acompanhar(true);
            QTRY_COMPARE_WITH_TIMEOUT(antes.caso(), Caso::emDia, 20000);
            // Issued an hour before the accepted feed, though still within its validity.
            documento = assinado(texto(agora.addSecs(-3600), validade));
        }
        const QUrl endereco = servir(nome, documento);
        // Counted before c starts, so downloads from earlier tests do not matter.
        const int arquivosAntes = pedidosDoArquivo();

        // Captures the update log category. Exactly one warning line is expected, naming the
        // address and the row's reason.
        RegistroCapturado registro("taveloapp.atualizacao");
        Conjunto c(ConfiguracaoDoAtualizador::de(endereco.toString(), chave_, portal_), portal_, raiz, autoridades_, 0,
                   estado);
        c.comportamento->acompanhar(true);
        QTRY_COMPARE_WITH_TIMEOUT(c.caso(), Caso::falhou, 20000);
        // Also waits for the engine session to close, not only for the state.
        QTRY_VERIFY(!c.atualizador->motor()->sessaoEmAndamento());
        QCOMPARE(c.comportamento->textoDaSituacao(),
                 QStringLiteral("Não foi possível confiar na lista de versões do Portal: ela veio sem assinatura válida, "
                                "vencida ou mais velha que a última recebida. O Tavelo tenta de novo mais tarde."));
        QCOMPARE(registro.linhas().size(), 1);
        QVERIFY2(registro.linhas().at(0).startsWith("warning: Feed de atualizações recusado (" + endereco.toString())
                     && registro.linhas().at(0).contains(motivo),
                 qPrintable(registro.linhas().at(0)));
        // O arquivo da versão nem foi pedido, e nada mudou.
        QCOMPARE(pedidosDoArquivo(), arquivosAntes);
        QCOMPARE(alvoDoAtual(raiz), QStringLiteral("versoes/0.1.0"));
        // Hidden entries are included, so a leftover partial folder would also fail the
        // comparison.
        QCOMPARE(QDir(raiz + "/versoes").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"0.1.0"});
    }

    // O último feed aceito fica guardado por endereço: o mesmo feed de novo e um mais novo
    // passam; o de outro endereço não herda a emissão.
    void ultimoFeedAceitoGuardado() {
        const QString raiz = instalacao(pasta_.filePath("guardado"));
        const QString url = portal_.toString() + "atualizacoes/tavelo-0.2.0.tar";
        const QString doArquivo = assinatura(arquivo_);
        // Ten seconds back, so agora.addSecs(5) is still five seconds in the past.
        const QDateTime agora = QDateTime::currentDateTimeUtc().addSecs(-10);
        auto estado = std::make_shared<PreferenciasNaMemoria>();
        // Sem versão nova (0.1.0 é a em uso): a procura termina em dia e guarda a emissão.
        const auto semNova = [&](const QDateTime& emitido) {
            // Replacing "0.2.0</" changes only the version element, not the file URL, so the item
            // equals the installed 0.1.0.
            return assinado(feedTexto(url, arquivo_.size(), doArquivo, false, emitido).replace("0.2.0</", "0.1.0</").toUtf8());
        };
        const QUrl endereco = servir("guardado.xml", semNova(agora));
        const auto config = ConfiguracaoDoAtualizador::de(endereco.toString(), chave_, portal_);
        // Three runs share estado: the same emission twice, then one five seconds newer; each must
        // reach emDia.
        for (const QDateTime& emitido : {agora, agora, agora.addSecs(5)}) {
            servir("guardado.xml", semNova(emitido));
            Conjunto c(config, portal_, raiz, autoridades_, 0, estado);
            c.comportamento->acompanhar(true);
            QTRY_COMPARE_WITH_TIMEOUT(c.caso(), Caso::emDia, 20000);
        }
        // Dereferenced directly, so an accepted feed must leave this entry in the preferences.
        const QString guardado = *estado->texto("atualizacao.ultimoFeed");
        // chopped(1) drops the trailing "Z" of the UTC ISO form, so only the date and time must
        // appear in the stored text.
        QVERIFY2(guardado.contains(agora.addSecs(5).toString(Qt::ISODate).chopped(1)), qPrintable(guardado));
        QVERIFY(guardado.contains(endereco.toString()));
        // Outro endereço começa do zero: um feed mais velho que o guardado passa.
        const QUrl outro = servir("outro.xml", semNova(agora.addSecs(-3600)));
        Conjunto c(ConfiguracaoDoAtualizador::de(outro.toString(), chave_, portal_), portal_, raiz, autoridades_, 0, estado);
        c.comportamento->acompanhar(true);
        QTRY_COMPARE_WITH_TIMEOUT(c.caso(), Caso::emDia, 20000);
    }

    // Uma versão boa: baixa, espera a gravação, troca a versão e reabre com --instalado.
    void instalaEReabre() {
        const QString raiz = instalacao(pasta_.filePath("boa"));
        // Sobras de antes: uma versão mais velha e um desempacotar interrompido.
        QDir().mkpath(raiz + "/versoes/0.0.5");
        QDir().mkpath(raiz + "/versoes/.0.3.0.parcial");
        // The appcast.xml published in initTestCase offers 0.2.0 as a non-critical item.
        const auto config = ConfiguracaoDoAtualizador::de(portal_.toString() + "atualizacoes/appcast.xml", chave_, portal_);
        QVERIFY(config);
        Conjunto c(config, portal_, raiz, autoridades_);

        c.comportamento->acompanhar(true);
        QCOMPARE(c.caso(), Caso::procurando);
        // Pedir outra verificação com a sessão em andamento termina como falha.
        c.atualizador->verificar();
        QCOMPARE(c.caso(), Caso::falhou);

        QTRY_COMPARE_WITH_TIMEOUT(c.caso(), Caso::pronta, 20000);
        QCOMPARE(QDir(raiz + "/versoes").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"0.1.0", "0.2.0"}));
        QCOMPARE(c.comportamento->estado().versao, QStringLiteral("0.2.0"));
        QVERIFY(QFileInfo(raiz + "/versoes/0.2.0/tavelo").isExecutable());
        // Downloaded and unpacked, but atual still points at the old version until the install.
        QCOMPARE(alvoDoAtual(raiz), QStringLiteral("versoes/0.1.0"));

        // Não crítica e não exigida: nada instala sozinho; com gravação, espera ela terminar.
        c.gravacao.definir(true);
        c.comportamento->reiniciarParaAtualizar();
        QVERIFY(c.comportamento->esperandoGravacao());
        // 300 ms with the recording on brings no link change and no exit.
        QTest::qWait(300);
        QCOMPARE(alvoDoAtual(raiz), QStringLiteral("versoes/0.1.0"));
        QCOMPARE(c.encerramentos, 0);

        c.gravacao.definir(false);
        // Ending the recording installs: encerrar is called once and the link switches.
        QTRY_COMPARE_WITH_TIMEOUT(c.encerramentos, 1, 5000);
        QCOMPARE(alvoDoAtual(raiz), QStringLiteral("versoes/0.2.0"));
        // Read through the new link, so this shows the link resolves to 0.2.0's files.
        const QJsonObject info = QJsonDocument::fromJson(ler(raiz + "/atual/tavelo-info.json")).object();
        QCOMPARE(info.value("CFBundleShortVersionString").toString(), QStringLiteral("0.2.0"));
        QCOMPARE(info.value("EnderecoDoPortal").toString(), QStringLiteral("https://127.0.0.1/"));
        // A reabertura espera o processo anterior terminar.
        QTRY_COMPARE_WITH_TIMEOUT(ler(raiz + "/versoes/0.2.0/reaberto"), QByteArray("--instalado\n"), 10000);
        QVERIFY(!QFileInfo::exists(raiz + "/versoes/0.1.0/reaberto"));
    }

    // Uma versão crítica instala sem pedir, mas só depois da gravação em andamento.
    void criticaInstalaQuandoAGravacaoTermina() {
        const QString raiz = instalacao(pasta_.filePath("critica"));
        // The last argument marks the item critical.
        const QUrl endereco = feed("critica.xml", portal_.toString() + "atualizacoes/tavelo-0.2.0.tar", arquivo_.size(),
                                   assinatura(arquivo_), true);
        Conjunto c(ConfiguracaoDoAtualizador::de(endereco.toString(), chave_, portal_), portal_, raiz, autoridades_);
        c.gravacao.definir(true);
        c.comportamento->acompanhar(true);
        QTRY_COMPARE_WITH_TIMEOUT(c.caso(), Caso::pronta, 20000);
        // The interface reports the downloaded item as critical.
        QVERIFY(c.atualizador->interface().critica);
        QVERIFY(c.comportamento->esperandoGravacao());
        QTest::qWait(300);
        QCOMPARE(c.encerramentos, 0);
        QCOMPARE(alvoDoAtual(raiz), QStringLiteral("versoes/0.1.0"));
        c.gravacao.definir(false);
        QTRY_COMPARE_WITH_TIMEOUT(c.encerramentos, 1, 5000);
        QCOMPARE(alvoDoAtual(raiz), QStringLiteral("versoes/0.2.0"));
    }

    // A troca da versão falha (o link novo não pode ser criado): nada troca, nada encerra, a
    // situação diz por quê, e uma verificação nova baixa e instala.
    void trocaQueFalhaETentaDeNovo() {
        const QString raiz = instalacao(pasta_.filePath("troca"));
        const QUrl endereco = feed("troca.xml", portal_.toString() + "atualizacoes/tavelo-0.2.0.tar", arquivo_.size(),
                                   assinatura(arquivo_), true);
        // Uma pasta com conteúdo no lugar do link temporário: nem root a apaga com unlink.
        QVERIFY(QDir().mkpath(raiz + "/.atual.novo/ocupado"));
        Conjunto c(ConfiguracaoDoAtualizador::de(endereco.toString(), chave_, portal_), portal_, raiz, autoridades_);
        c.comportamento->acompanhar(true);
        // The feed is critical, so the install is attempted without being asked and ends in
        // naoInstalou.
        QTRY_COMPARE_WITH_TIMEOUT(c.caso(), Caso::naoInstalou, 20000);
        QCOMPARE(c.encerramentos, 0);
        QCOMPARE(alvoDoAtual(raiz), QStringLiteral("versoes/0.1.0"));
        QVERIFY(!c.comportamento->versaoPronta());
        QVERIFY(!c.atualizador->motor()->sessaoEmAndamento());

        // With the obstacle removed, checking again downloads and installs the same critical item.
        QVERIFY(QDir(raiz + "/.atual.novo").removeRecursively());
        c.comportamento->verificarAgora();
        QTRY_COMPARE_WITH_TIMEOUT(c.encerramentos, 1, 20000);
        QCOMPARE(alvoDoAtual(raiz), QStringLiteral("versoes/0.2.0"));
    }

    // O processo anterior terminou, mas quem o abriu ainda não o recolheu (um zumbi):
    // a reabertura não espera o prazo inteiro por ele.
    void reabreDepoisDeUmProcessoZumbi() {
        const QString raiz = instalacao(pasta_.filePath("zumbi"));
        const QUrl endereco = feed("zumbi.xml", portal_.toString() + "atualizacoes/tavelo-0.2.0.tar", arquivo_.size(),
                                   assinatura(arquivo_), true);
        // O "sleep 0.1" fica zumbi: o pai vira "sleep 60" (exec), que nunca o recolhe.
        QProcess pai;
        // $! prints the background sleep's pid; exec turns the shell into sleep 60, the zombie's
        // parent.
        pai.start("sh", {"-c", "sleep 0.1 & echo $!; exec sleep 60"});
        QVERIFY(pai.waitForReadyRead(5000));
        const qint64 zumbi = pai.readLine().trimmed().toLongLong();
        QVERIFY(zumbi > 0);
        // On Linux /proc, the state letter after the parenthesised command name is Z once the
        // child is a zombie.
        QTRY_VERIFY_WITH_TIMEOUT(ler(QStringLiteral("/proc/%1/stat").arg(zumbi)).contains(") Z "), 5000);

        // The zombie's pid takes the sleep's place as processoQueEncerra.
        Conjunto c(ConfiguracaoDoAtualizador::de(endereco.toString(), chave_, portal_), portal_, raiz, autoridades_,
                   zumbi);
        c.comportamento->acompanhar(true);
        QTRY_COMPARE_WITH_TIMEOUT(c.encerramentos, 1, 20000);
        QCOMPARE(alvoDoAtual(raiz), QStringLiteral("versoes/0.2.0"));
        // The reopen still happens within 10 s, though the parent lives 60 s.
        QTRY_COMPARE_WITH_TIMEOUT(ler(raiz + "/versoes/0.2.0/reaberto"), QByteArray("--instalado\n"), 10000);
        // Ending the parent lets the system reap the zombie.
        pai.kill();
        pai.waitForFinished(5000);
    }

    void recusa_data() {
        QTest::addColumn<QString>("caso");
        QTest::newRow("assinatura de outro arquivo") << "assinatura";
        QTest::newRow("sem assinatura") << "semAssinatura";
        QTest::newRow("host errado") << "host";
        QTest::newRow("porta errada") << "porta";
        QTest::newRow("arquivo truncado") << "truncado";
        QTest::newRow("truncado com o tamanho do corte") << "truncadoComTamanho";
        QTest::newRow("arquivo que não existe") << "inexistente";
        QTest::newRow("feed com caminho /") << "caminhoRaiz";
    }
    void recusa() {
        QFETCH(QString, caso);
        const QString raiz = instalacao(pasta_.filePath("recusa-" + caso));
        const QString certo = portal_.toString() + "atualizacoes/tavelo-0.2.0.tar";
        const QString assinado = assinatura(arquivo_);
        // Half the archive, served as cortado.tar for both truncation rows.
        const QByteArray metade = arquivo_.left(arquivo_.size() / 2);
        gravar(publicadas_ + "/cortado.tar", metade);
        QUrl endereco;
        if (caso == "assinatura")
            endereco = feed("assinatura.xml", certo, arquivo_.size(), assinatura(arquivo_ + "x"));
        else if (caso == "semAssinatura")
            endereco = feed("sem.xml", certo, arquivo_.size(), QString());
        else if (caso == "host")
            endereco = feed("host.xml", QString(certo).replace("127.0.0.1", "localhost"), arquivo_.size(), assinado);
        else if (caso == "porta")
            endereco = feed("porta.xml", QString(certo).replace(QString::number(portal_.port()),
                                                                QString::number(portal_.port() + 1)),
                            arquivo_.size(), assinado);
        else if (caso == "truncado")
            endereco = feed("truncado.xml", portal_.toString() + "atualizacoes/cortado.tar", arquivo_.size(), assinado);
        else if (caso == "truncadoComTamanho")
            endereco = feed("truncado2.xml", portal_.toString() + "atualizacoes/cortado.tar", metade.size(), assinado);
        else if (caso == "inexistente")
            endereco = feed("inexistente.xml", portal_.toString() + "atualizacoes/nada.tar", arquivo_.size(), assinado);
        else
            endereco = portal_;  // feed na raiz: a configuração não vale

        const auto config = ConfiguracaoDoAtualizador::de(endereco.toString(), chave_, portal_);
        // Only the root-path feed fails the configuration.
        QCOMPARE(config.has_value(), caso != "caminhoRaiz");
        Conjunto c(config, portal_, raiz, autoridades_);
        c.comportamento->acompanhar(true);
        if (!config) {
            QCOMPARE(c.caso(), Caso::parado);
            // Without a configuration the engine is never created, and the state stays parado with
            // the idle text.
            QVERIFY(!c.atualizador->motor());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(c.caso(), Caso::falhou, 20000);
            QTRY_VERIFY(!c.atualizador->motor()->sessaoEmAndamento());
        }
        QCOMPARE(c.comportamento->textoDaSituacao(),
                 config ? QStringLiteral("Não foi possível procurar versão nova agora. O Tavelo tenta de novo mais tarde.")
                        : QStringLiteral("O Tavelo procura versões novas sozinho e baixa em segundo plano."));
        // Nada foi desempacotado nem trocado.
        QCOMPARE(alvoDoAtual(raiz), QStringLiteral("versoes/0.1.0"));
        QCOMPARE(QDir(raiz + "/versoes").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"0.1.0"});
        // No row reaches encerrar.
        QCOMPARE(c.encerramentos, 0);
    }

    // Arquivos assinados com a chave certa, mas que não podem entrar: nada é
    // desempacotado nem trocado.
    void arquivoHostil_data() {
        QTest::addColumn<QByteArray>("tar");
        QTest::addColumn<QString>("versaoDoFeed");
        QTest::addColumn<int>("fim");
        // A regular file entry (type '0') holding the version program.
        const QByteArray tavelo = entradaTar("tavelo", '0', programa);
        // Two zero blocks mark the end of a tar archive.
        const QByteArray fimDoTar(1024, '\0');
        const auto com = [&](const QByteArray& versao, const QByteArray& resto) {
            // Places the info entry first, then the given entries, then the end blocks.
            return entradaTar("tavelo-info.json", '0', informacoesDaVersao(versao)) + resto + fimDoTar;
        };
        const int falhou = int(Caso::falhou);
        // O mesmo caminho com um arquivo feito à mão que serve: as recusas abaixo são pelo conteúdo.
        QTest::newRow("feito à mão e bom") << com("0.2.0", tavelo) << "0.2.0" << int(Caso::pronta);
        // The archive's own version is checked: older than or equal to the installed 0.1.0, or
        // newer than the feed's 0.2.0, is refused.
        QTest::newRow("versão mais velha no arquivo") << com("0.0.1", tavelo) << "0.2.0" << falhou;
        QTest::newRow("versão em uso no arquivo") << com("0.1.0", tavelo) << "0.2.0" << falhou;
        QTest::newRow("versão mais nova que a do feed") << com("99.0", tavelo) << "0.2.0" << falhou;
        QTest::newRow("sem tavelo-info.json") << tavelo + fimDoTar << "0.2.0" << falhou;
        QTest::newRow("informações sem versão")
            << entradaTar("tavelo-info.json", '0', "{}") + tavelo + fimDoTar << "0.2.0" << falhou;
        // Entry types refused below: '2' symlink, '1' hard link, '4' block device, '3' character
        // device, '6' FIFO, 'K' GNU long link name.
        QTest::newRow("tavelo é link simbólico") << com("0.2.0", entradaTar("tavelo", '2', {}, "/bin/sh")) << "0.2.0"
                                                 << falhou;
        QTest::newRow("link físico") << com("0.2.0", tavelo + entradaTar("outro", '1', {}, "tavelo")) << "0.2.0"
                                     << falhou;
        QTest::newRow("dispositivo") << com("0.2.0", tavelo + entradaTar("disco", '4')) << "0.2.0" << falhou;
        QTest::newRow("dispositivo de caractere") << com("0.2.0", tavelo + entradaTar("tty", '3')) << "0.2.0"
                                                  << falhou;
        QTest::newRow("FIFO") << com("0.2.0", tavelo + entradaTar("fila", '6')) << "0.2.0" << falhou;
        QTest::newRow("link no nome longo") << com("0.2.0", tavelo + entradaTar("././@LongLink", 'K', "x")) << "0.2.0"
                                            << falhou;
        QByteArray somaErrada = com("0.2.0", tavelo);
        // Changing the name's first byte from 't' to 'T' leaves the stored checksum stale.
        somaErrada[0] = 'T';  // o nome muda, a soma não
        QTest::newRow("cabeçalho com a soma errada") << somaErrada << "0.2.0" << falhou;
        // Cut at 1624 bytes: the info entry takes 1024, the tavelo header ends at 1536, and only
        // 88 bytes of its data block remain, with no end blocks.
        QTest::newRow("conteúdo cortado") << com("0.2.0", tavelo).left(1024 + 600) << "0.2.0" << falhou;
        // Feed e arquivo na versão em uso: não é versão nova.
        QTest::newRow("a versão em uso") << com("0.1.0", tavelo) << "0.1.0" << int(Caso::emDia);
    }
    void arquivoHostil() {
        QFETCH(QByteArray, tar);
        QFETCH(QString, versaoDoFeed);
        QFETCH(int, fim);
        // Static, so each row gets its own folder and file names.
        static int contador = 0;
        const QString nome = QStringLiteral("hostil-%1").arg(++contador);
        const QString raiz = instalacao(pasta_.filePath(nome));
        gravar(publicadas_ + "/" + nome + ".tar", tar);
        // The replace changes only the XML; the archive's signature was computed before and the
        // URL holds no version.
        const QString xml = feedTexto(portal_.toString() + "atualizacoes/" + nome + ".tar", tar.size(), assinatura(tar))
                                .replace("0.2.0", versaoDoFeed);
        const QUrl endereco = servir(nome + ".xml", assinado(xml.toUtf8()));
        Conjunto c(ConfiguracaoDoAtualizador::de(endereco.toString(), chave_, portal_), portal_, raiz, autoridades_);
        c.comportamento->acompanhar(true);
        // Compared as int, since the table stores Caso as int.
        QTRY_COMPARE_WITH_TIMEOUT(int(c.caso()), fim, 20000);
        if (fim != int(Caso::pronta))  // pronta, a sessão espera a instalação
            QTRY_VERIFY(!c.atualizador->motor()->sessaoEmAndamento());
        QCOMPARE(alvoDoAtual(raiz), QStringLiteral("versoes/0.1.0"));
        // Only an accepted archive adds a 0.2.0 folder.
        const QStringList versoes = fim == int(Caso::pronta) ? QStringList{"0.1.0", "0.2.0"} : QStringList{"0.1.0"};
        QCOMPARE(QDir(raiz + "/versoes").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), versoes);
        QCOMPARE(c.encerramentos, 0);
    }

    // O que o `tar -c` do sistema faz passa pela leitura do arquivo: nomes longos,
    // pastas, pax; e os links que ele guarda são recusados.
    void arquivosDoTarDoSistema_data() {
        QTest::addColumn<QStringList>("opcoes");
        QTest::addColumn<bool>("comLink");
        QTest::addColumn<bool>("aceito");
        QTest::newRow("gnu") << QStringList{"--format=gnu"} << false << true;
        QTest::newRow("pax") << QStringList{"--format=pax"} << false << true;
        QTest::newRow("ustar") << QStringList{"--format=ustar"} << false << true;
        QTest::newRow("gnu com link") << QStringList{"--format=gnu"} << true << false;
        QTest::newRow("pax com link") << QStringList{"--format=pax"} << true << false;
    }
    void arquivosDoTarDoSistema() {
        QFETCH(QStringList, opcoes);
        QFETCH(bool, comLink);
        QFETCH(bool, aceito);
        // currentDataTag gives each row its own source folder.
        const QString origem = pasta_.filePath(QStringLiteral("sistema-%1").arg(QTest::currentDataTag()));
        // A 121-character folder path plus a 97-character file name exceed a tar header's 100-byte
        // name field, so each format must store long names its own way.
        const QString longa = QString(60, 'p') + "/" + QString(60, 'q');
        QDir().mkpath(origem + "/" + longa);
        gravar(origem + "/tavelo", programa, true);
        gravar(origem + "/" + longa + "/" + QString(90, 'n') + "ção.txt", "conteúdo");
        gravar(origem + "/tavelo-info.json", informacoesDaVersao("0.2.0"));
        // Adds a symlink to /bin/sh that tar stores as a link; these rows must be refused.
        if (comLink)
            QVERIFY(QFile::link("/bin/sh", origem + "/atalho"));
        const QString tar = origem + ".tar";
        QVERIFY(rodar("tar", QStringList{"-cf", tar} + opcoes + QStringList{"-C", origem, "."}).isEmpty());
        const QByteArray bytes = ler(tar);
        const auto lido = ArquivoDaVersao::ler(bytes);
        // ler yields either the entry list or a refusal; holding the list means the archive was
        // accepted.
        QCOMPARE(std::holds_alternative<QList<ArquivoDaVersao::Entrada>>(lido), aceito);
        if (!aceito)
            return;
        const auto& entradas = std::get<QList<ArquivoDaVersao::Entrada>>(lido);
        // conteudo finds an entry by path and returns its bytes, or nullopt for an absent path.
        QCOMPARE(ArquivoDaVersao::conteudo(bytes, entradas, "tavelo"), std::optional(programa));
        QCOMPARE(ArquivoDaVersao::conteudo(bytes, entradas, longa + "/" + QString(90, 'n') + "ção.txt"),
                 std::optional(QByteArray("conteúdo")));
        QVERIFY(!ArquivoDaVersao::conteudo(bytes, entradas, "nada"));
    }

    // Uma instalação que não segue o formato atualizável não liga o motor.
    void instalacaoQueNaoSeAtualiza() {
        const QString raiz = pasta_.filePath("solta");
        QDir().mkpath(raiz);
        // A folder without the versoes and atual layout gives an empty root.
        QCOMPARE(MotorDeAtualizacao::raizDe(raiz), QString());
        const QString certa = instalacao(pasta_.filePath("certa"));
        // From a version folder, raizDe climbs to the installation root in canonical form.
        QCOMPARE(MotorDeAtualizacao::raizDe(certa + "/versoes/0.1.0"), QFileInfo(certa).canonicalFilePath());
        const auto config = ConfiguracaoDoAtualizador::de(portal_.toString() + "atualizacoes/appcast.xml", chave_, portal_);
        // raiz is the plain folder, so nothing turns on and no engine is created.
        Conjunto c(config, portal_, raiz, autoridades_);
        c.comportamento->acompanhar(true);
        QVERIFY(!c.ligacao->ligado());
        QCOMPARE(c.caso(), Caso::parado);
        QVERIFY(!c.atualizador->motor());
    }
};

QTEST_GUILESS_MAIN(TesteMotorDeAtualizacao)
#include "teste_motor_de_atualizacao.moc"

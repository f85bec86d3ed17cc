// assinar-atualizacao: a chave Ed25519 das atualizações do laboratório, assinaturas e o feed do Portal local.
//
//   assinar-atualizacao chave CHAVE.pem
//       cria a chave privada (0600) se ela não existe e imprime a chave pública em Base64 (32 bytes),
//       o valor de ChavePublicaDoAppcast / TAVELO_CHAVE_PUBLICA_DO_APPCAST;
//   assinar-atualizacao assinar CHAVE.pem ARQUIVO
//       imprime a assinatura Ed25519 do arquivo inteiro em Base64;
//   assinar-atualizacao publicar CHAVE.pem PASTA PORTAL VERSAO ARQUIVO [--critica] [--validade DIAS]
//       confere o arquivo (.tar da versão, com o tavelo-info.json dessa versão e só arquivos
//       comuns e pastas), copia para PASTA/tavelo-VERSAO.tar, assina e reescreve
//       PASTA/appcast.xml (servido pelo portal-local em <PORTAL>atualizacoes/appcast.xml);
//   assinar-atualizacao feed CHAVE.pem PASTA [--validade DIAS]
//       reescreve PASTA/appcast.xml com as versões já publicadas (nenhuma, se não há), emitido
//       agora: o feed vazio da instalação e o feed renovado antes de vencer.
//
// O feed sai assinado com a mesma chave dos arquivos, com a emissão e a validade (padrão:
// 7 dias) no canal; o app recusa um feed sem assinatura que confira, vencido ou mais velho
// que o último que aceitou.

#include "ArquivoDaVersao.h"
#include "FeedDeAtualizacao.h"
#include "atualizacao/VersaoDoApp.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <QXmlStreamWriter>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <variant>

namespace {

using Chave = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

[[noreturn]] void sair(const QString& mensagem) {
    std::fprintf(stderr, "assinar-atualizacao: %s\n", qPrintable(mensagem));
    std::exit(2);
}

Chave lerOuCriar(const QString& caminho, bool criar) {
    if (FILE* f = std::fopen(QFile::encodeName(caminho).constData(), "rb")) {
        Chave k(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr), &EVP_PKEY_free);
        std::fclose(f);
        if (!k || EVP_PKEY_get_id(k.get()) != EVP_PKEY_ED25519) sair(QStringLiteral("%1 não é uma chave Ed25519").arg(caminho));
        return k;
    }
    if (!criar) sair(QStringLiteral("não foi possível ler %1").arg(caminho));
    Chave k(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
    if (!k) sair(QStringLiteral("não foi possível criar a chave"));
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::NewOnly)) sair(QStringLiteral("não foi possível criar %1").arg(caminho));
    arquivo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    arquivo.close();
    FILE* f = std::fopen(QFile::encodeName(caminho).constData(), "wb");
    if (!f || PEM_write_PrivateKey(f, k.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) sair(QStringLiteral("não foi possível gravar %1").arg(caminho));
    std::fclose(f);
    return k;
}

QByteArray publica(EVP_PKEY* k) {
    QByteArray b(32, '\0');
    size_t n = 32;
    if (EVP_PKEY_get_raw_public_key(k, reinterpret_cast<unsigned char*>(b.data()), &n) != 1 || n != 32)
        sair(QStringLiteral("chave pública ilegível"));
    return b;
}

QByteArray assinar(EVP_PKEY* k, const QByteArray& dados) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> c(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray assinatura(64, '\0');
    size_t n = 64;
    if (!c || EVP_DigestSignInit(c.get(), nullptr, nullptr, nullptr, k) != 1
        || EVP_DigestSign(c.get(), reinterpret_cast<unsigned char*>(assinatura.data()), &n,
                          reinterpret_cast<const unsigned char*>(dados.constData()), static_cast<size_t>(dados.size())) != 1)
        sair(QStringLiteral("não foi possível assinar"));
    return assinatura;
}

QByteArray ler(const QString& caminho) {
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly)) sair(QStringLiteral("não foi possível ler %1").arg(caminho));
    return f.readAll();
}

void gravar(const QString& caminho, const QByteArray& dados) {
    QSaveFile f(caminho);
    if (!f.open(QIODevice::WriteOnly) || f.write(dados) != dados.size() || !f.commit())
        sair(QStringLiteral("não foi possível gravar %1").arg(caminho));
}

// O feed RSS a partir da lista de versões publicadas, emitido agora e válido por `dias`.
QByteArray feed(const QJsonArray& itens, int dias) {
    const QDateTime agora = QDateTime::currentDateTimeUtc();
    const QDateTime emitido = agora.addMSecs(-(agora.time().msec()));
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    const QString ns = FeedDeAtualizacao::espacoDeNomes;
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeNamespace(ns, QStringLiteral("tavelo"));
    w.writeStartElement(QStringLiteral("rss"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    w.writeStartElement(QStringLiteral("channel"));
    w.writeTextElement(QStringLiteral("title"), QStringLiteral("Tavelo"));
    w.writeTextElement(ns, QStringLiteral("emitido"), emitido.toString(Qt::ISODate));
    w.writeTextElement(ns, QStringLiteral("validade"), emitido.addDays(dias).toString(Qt::ISODate));
    for (const QJsonValue& v : itens) {
        const QJsonObject o = v.toObject();
        w.writeStartElement(QStringLiteral("item"));
        w.writeTextElement(QStringLiteral("title"), QStringLiteral("Tavelo ") + o.value(u"versao").toString());
        w.writeTextElement(ns, QStringLiteral("versao"), o.value(u"versao").toString());
        if (o.value(u"critica").toBool()) w.writeEmptyElement(ns, QStringLiteral("critica"));
        w.writeEmptyElement(QStringLiteral("enclosure"));
        w.writeAttribute(QStringLiteral("url"), o.value(u"url").toString());
        w.writeAttribute(QStringLiteral("length"), QString::number(o.value(u"tamanho").toInteger()));
        w.writeAttribute(QStringLiteral("type"), QStringLiteral("application/x-tar"));
        w.writeAttribute(ns, QStringLiteral("assinatura"), o.value(u"assinatura").toString());
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

// O documento publicado: o XML e a assinatura dele no comentário final.
QByteArray assinarFeed(EVP_PKEY* k, const QByteArray& xml) {
    return FeedDeAtualizacao::envelopar(xml, assinar(k, xml));
}

// PASTA/appcast.xml com as versões de PASTA/itens.json, conferido como o app confere.
void escreverFeed(EVP_PKEY* k, const QDir& pasta, const QJsonArray& itens, int dias) {
    const QByteArray documento = assinarFeed(k, feed(itens, dias));
    const auto conferido =
        FeedDeAtualizacao::conferir(documento, publica(k), QDateTime::currentDateTimeUtc(), std::nullopt);
    if (const QString* motivo = std::get_if<QString>(&conferido)) sair(QStringLiteral("o feed não serve: %1").arg(*motivo));
    gravar(pasta.filePath(QStringLiteral("appcast.xml")), documento);
}

QJsonArray publicados(const QDir& pasta) {
    const QString lista = pasta.filePath(QStringLiteral("itens.json"));
    return QFile::exists(lista) ? QJsonDocument::fromJson(ler(lista)).array() : QJsonArray();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList a = app.arguments().mid(1);
    const QString uso = QStringLiteral(
        "uso: assinar-atualizacao chave CHAVE.pem | assinar CHAVE.pem ARQUIVO | "
        "publicar CHAVE.pem PASTA PORTAL VERSAO ARQUIVO [--critica] [--validade DIAS] | "
        "feed CHAVE.pem PASTA [--validade DIAS]");
    // As opções, em qualquer lugar depois do comando.
    int dias = 7;
    if (const qsizetype i = a.indexOf(QStringLiteral("--validade")); i > 0) {
        bool ok = false;
        dias = a.value(i + 1).toInt(&ok);
        if (!ok || dias < 1 || dias > 366) sair(QStringLiteral("--validade pede de 1 a 366 dias"));
        a.remove(i, 2);
    }
    const bool critica = a.removeAll(QStringLiteral("--critica")) > 0;
    if (critica && a.value(0) != u"publicar") sair(uso);

    if (a.size() == 2 && a[0] == u"chave") {
        const Chave k = lerOuCriar(a[1], true);
        std::printf("%s\n", publica(k.get()).toBase64().constData());
        return 0;
    }
    if (a.size() == 3 && a[0] == u"assinar") {
        const Chave k = lerOuCriar(a[1], false);
        std::printf("%s\n", assinar(k.get(), ler(a[2])).toBase64().constData());
        return 0;
    }
    if (a.size() == 3 && a[0] == u"feed") {
        const Chave k = lerOuCriar(a[1], false);
        const QDir pasta(a[2]);
        if (!QDir().mkpath(pasta.absolutePath())) sair(QStringLiteral("não foi possível criar %1").arg(pasta.absolutePath()));
        escreverFeed(k.get(), pasta, publicados(pasta), dias);
        return 0;
    }
    if (a.size() == 6 && a[0] == u"publicar") {
        const Chave k = lerOuCriar(a[1], false);
        const QDir pasta(a[2]);
        QString portal = a[3];
        if (!portal.endsWith(u'/')) portal += u'/';
        const QString versao = a[4];
        static const QRegularExpression forma(QStringLiteral("^[0-9]+(\\.[0-9]+){0,3}$"));
        if (!forma.match(versao).hasMatch()) sair(QStringLiteral("versão inválida: %1").arg(versao));
        if (!QUrl(portal).isValid() || QUrl(portal).scheme() != u"https") sair(QStringLiteral("o Portal precisa ser https"));
        if (!QDir().mkpath(pasta.absolutePath())) sair(QStringLiteral("não foi possível criar %1").arg(pasta.absolutePath()));
        const QByteArray dados = ler(a[5]);
        // O app só instala um arquivo que traz o tavelo-info.json da própria
        // versão e nada além de arquivos comuns e pastas: confere aqui também.
        const auto lido = ArquivoDaVersao::ler(dados);
        if (const QString* motivo = std::get_if<QString>(&lido)) sair(QStringLiteral("o arquivo não serve: %1").arg(*motivo));
        const auto info = ArquivoDaVersao::conteudo(dados, std::get<QList<ArquivoDaVersao::Entrada>>(lido),
                                                    QStringLiteral("tavelo-info.json"));
        if (!info) sair(QStringLiteral("o arquivo não traz o tavelo-info.json da versão na raiz"));
        const auto propria = VersaoDoApp::deInformacoes(QJsonDocument::fromJson(*info).object());
        if (!propria || !(*propria == *VersaoDoApp::deTexto(versao)))
            sair(QStringLiteral("o tavelo-info.json do arquivo diz a versão %1, e não a %2")
                     .arg(propria ? propria->texto() : QStringLiteral("(nenhuma)"), versao));
        const QString nome = QStringLiteral("tavelo-%1.tar").arg(versao);
        gravar(pasta.filePath(nome), dados);

        QJsonArray itens = publicados(pasta);
        for (qsizetype i = itens.size() - 1; i >= 0; --i)
            if (itens[i].toObject().value(u"versao").toString() == versao) itens.removeAt(i);
        itens.append(QJsonObject{{"versao", versao},
                                 {"url", portal + QStringLiteral("atualizacoes/") + nome},
                                 {"tamanho", dados.size()},
                                 {"assinatura", QString::fromLatin1(assinar(k.get(), dados).toBase64())},
                                 {"critica", critica}});
        gravar(pasta.filePath(QStringLiteral("itens.json")), QJsonDocument(itens).toJson());
        escreverFeed(k.get(), pasta, itens, dias);
        std::printf("%s\n", qPrintable(portal + QStringLiteral("atualizacoes/appcast.xml")));
        return 0;
    }
    sair(uso);
}

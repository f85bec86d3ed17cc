// Alvo libFuzzer: o envelope assinado do feed de atualizações (FeedDeAtualizacao::conferir).
// O primeiro byte escolhe o modo: no par, o resto é o documento inteiro como veio da rede (a
// assinatura quase nunca confere: exercita a separação do comentário final e a decodificação);
// no ímpar, o resto é o XML, que o alvo assina com uma chave fixa, para passar da assinatura e
// exercitar a leitura, a emissão, a validade e a comparação com o último feed aceito. Nenhuma
// entrada pode derrubar, travar ou ler fora do lugar; um feed aceito está dentro da validade e
// não é mais velho que o último; o envelope devolve exatamente o que foi assinado; um byte
// mudado no que foi assinado nunca é aceito.

#include "AssinaturaEd25519.h"
#include "FeedDeAtualizacao.h"

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

using Chave = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

const Chave& chave() {
    static const unsigned char semente[32] = {7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                              16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    static const Chave k(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, semente, sizeof semente),
                         &EVP_PKEY_free);
    return k;
}

QByteArray publica() {
    QByteArray b(32, '\0');
    size_t n = 32;
    EVP_PKEY_get_raw_public_key(chave().get(), reinterpret_cast<unsigned char*>(b.data()), &n);
    return b;
}

QByteArray assinar(const QByteArray& dados) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> c(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray assinatura(64, '\0');
    size_t n = 64;
    if (!c || EVP_DigestSignInit(c.get(), nullptr, nullptr, nullptr, chave().get()) != 1
        || EVP_DigestSign(c.get(), reinterpret_cast<unsigned char*>(assinatura.data()), &n,
                          reinterpret_cast<const unsigned char*>(dados.constData()), static_cast<size_t>(dados.size()))
            != 1)
        std::abort();
    return assinatura;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    if (tamanho == 0)
        return 0;
    static const QByteArray chavePublica = publica();
    static const QDateTime agora = QDateTime::fromString(QStringLiteral("2030-01-01T00:00:00Z"), Qt::ISODate);
    static const QDateTime ultimo = QDateTime::fromString(QStringLiteral("2029-06-01T00:00:00Z"), Qt::ISODate);
    const bool assinado = dados[0] % 2 == 1;
    const QByteArray resto(reinterpret_cast<const char*>(dados + 1), static_cast<qsizetype>(tamanho - 1));

    QByteArray documento = resto;
    if (assinado) {
        const QByteArray assinatura = assinar(resto);
        documento = FeedDeAtualizacao::envelopar(resto, assinatura);
        // O envelope devolve exatamente o XML e a assinatura.
        const auto envelope = FeedDeAtualizacao::abrir(documento);
        const auto* aberto = std::get_if<FeedDeAtualizacao::Envelope>(&envelope);
        if (!aberto || aberto->assinado != resto || aberto->assinatura != assinatura
            || !AssinaturaEd25519::confere(aberto->assinado, aberto->assinatura, chavePublica))
            std::abort();
    }

    const auto conferido = FeedDeAtualizacao::conferir(documento, chavePublica, agora, ultimo);
    const auto* feed = std::get_if<FeedLido>(&conferido);
    if (!feed) {
        if (std::get<QString>(conferido).isEmpty())
            std::abort();  // toda recusa diz o motivo
        return 0;
    }
    if (!feed->emitido || !feed->validade || !(*feed->emitido < *feed->validade) || !(agora < *feed->validade)
        || *feed->emitido < ultimo)
        std::abort();
    for (const ItemDaAtualizacao& item : feed->itens)
        if (item.versao.isEmpty() || item.tamanho < -1)
            std::abort();
    // Um byte mudado no que foi assinado não passa.
    const auto envelope = FeedDeAtualizacao::abrir(documento);
    const QByteArray original = std::get<FeedDeAtualizacao::Envelope>(envelope).assinado;
    if (!original.isEmpty()) {
        QByteArray mudado = documento;
        mudado[original.size() / 2] = static_cast<char>(mudado[original.size() / 2] ^ 0x20);
        if (std::holds_alternative<FeedLido>(FeedDeAtualizacao::conferir(mudado, chavePublica, agora, ultimo)))
            std::abort();
    }
    return 0;
}

/*
 * Seals and opens the app's encrypted recording files with AES-256-GCM under a 32-byte key, given
 * directly or derived with HKDF-SHA256 from a master key and a user name. A sealed file is the
 * 12-byte header (version tag plus the first 8 bytes of the key's SHA-256) followed by
 * length-prefixed blocks, each with a fresh random nonce and its own associated data. selarBlocoEm
 * does the work for both sealing calls. abrirBlocos works on the whole file in memory and abrirDe
 * pulls it through a reader; both check the header, validate each L with conferirL, hand complete
 * blocks to decifrarBloco and drop a cut-off last block. Cipher contexts are kept one per thread
 * and reinitialized per call, so one Cofre can serve several threads.
 */
#include "guarda/Cofre.h"

#include "guarda/FalhaDeAutenticacao.h"
#include "guarda/FalhaDeGravacao.h"
#include "guarda/Memoria.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <QCryptographicHash>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

// cabecalho() writes this first and conferirCabecalho requires it at the start of every file.
const QByteArray Cofre::versao = QByteArrayLiteral("TVC2");

namespace {

// HKDF salt for daPessoa, passed without its terminating NUL. Changing this text changes every
// derived key, so older files would then fail the identifier check as sealed with another key.
constexpr char sal[] = "cedros-arquivados";
// Largest plaintext per block: 1048576 − 28 = 1048548 bytes, so the L written for it never exceeds
// what conferirL accepts.
constexpr qsizetype maiorTexto = qsizetype(Cofre::maiorBloco) - Cofre::acrescimoDoBloco;
// O EVP conta em int: textos e contextos grandes vão em pedaços.
constexpr qsizetype pedacoDoEvp = 1 << 30;

const unsigned char* bytes(const QByteArray& b) {
    return reinterpret_cast<const unsigned char*>(b.constData());
}

FalhaDeGravacao falhaAoCifrar() {
    return FalhaDeGravacao(QStringLiteral("Não foi possível cifrar a gravação."));
}

// Busca do algoritmo feita uma vez por processo.
const EVP_CIPHER* aesGcm() {
    // Fetched on first use and cached even if the fetch returns null; every caller checks for null
    // and throws instead.
    static const EVP_CIPHER* const algoritmo = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return algoritmo;
}

struct LiberaCtx {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Um contexto por thread, reaproveitado entre blocos (o Cofre é usado de várias threads).
EVP_CIPHER_CTX* ctxDaThread() {
    // Created on each thread's first call and freed when that thread ends. Every seal or open
    // reinitializes it with cipher and key, so no state from an earlier block or another Cofre
    // carries over.
    thread_local std::unique_ptr<EVP_CIPHER_CTX, LiberaCtx> ctx(EVP_CIPHER_CTX_new());
    return ctx.get();
}

// Feeds `tamanho` bytes in slices of at most 1 GiB so each length fits in int. With `saida` null
// the bytes go in as associated data and nothing is written. Otherwise GCM, a stream mode, must
// emit exactly as many bytes as it took, which is checked. Zero bytes makes no call and returns
// true.
bool atualizar(EVP_CIPHER_CTX* ctx, bool cifrar, unsigned char* saida,
               const unsigned char* entrada, qsizetype tamanho) {
    while (tamanho > 0) {
        const int parte = int(std::min(tamanho, pedacoDoEvp));
        int escrito = 0;
        const int ok = cifrar ? EVP_EncryptUpdate(ctx, saida, &escrito, entrada, parte)
                              : EVP_DecryptUpdate(ctx, saida, &escrito, entrada, parte);
        if (ok != 1 || (saida && escrito != parte))
            return false;
        entrada += parte;
        if (saida)
            saida += parte;
        tamanho -= parte;
    }
    return true;
}

// Big-endian, so L = 128 is written as 00 00 00 80.
void gravarU32(char* destino, quint32 v) {
    destino[0] = char(v >> 24);
    destino[1] = char(v >> 16);
    destino[2] = char(v >> 8);
    destino[3] = char(v);
}

// Reads through unsigned char so bytes above 0x7F don't sign-extend into the result.
quint32 lerU32(const char* origem) {
    const auto* b = reinterpret_cast<const unsigned char*>(origem);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

// Decifra um bloco completo (que começa no L) em `destino`; lança FalhaDeAutenticacao.
void decifrarBloco(EVP_CIPHER_CTX* ctx, const char* bloco, qsizetype l, unsigned char* destino,
                   const QByteArray& ad) {
    // After the 4-byte L come the 12-byte nonce, L − 28 bytes of ciphertext and the 16-byte tag.
    // For L = 128 that is 100 bytes of text, with the tag at offset 4 + 12 + 100 = 116 from the
    // block start.
    const auto* nonce = reinterpret_cast<const unsigned char*>(bloco + 4);
    const unsigned char* cifrado = nonce + Cofre::tamanhoDoNonce;
    const qsizetype tamanho = l - Cofre::acrescimoDoBloco;
    auto* tag = const_cast<unsigned char*>(cifrado + tamanho);
    int final = 0;
    // Passing only the nonce keeps the cipher and key set once by abrirBlocos or abrirDe and
    // restarts GCM for this block. Associated data goes in before the ciphertext, and the tag is
    // set before Final, where the comparison happens. A wrong context fails here like damaged
    // bytes, and whatever was already written to `destino` is then unauthenticated.
    const bool ok = EVP_DecryptInit_ex2(ctx, nullptr, nullptr, nonce, nullptr) == 1
        && atualizar(ctx, false, nullptr, bytes(ad), ad.size())
        && atualizar(ctx, false, destino, cifrado, tamanho)
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, Cofre::tamanhoDaTag, tag) == 1
        && EVP_DecryptFinal_ex(ctx, destino + tamanho, &final) == 1;
    if (!ok)
        throw FalhaDeAutenticacao();
}

// L fora dos limites é dano, mesmo passando do fim do arquivo.
void conferirL(qsizetype l) {
    // Accepted range is 28 (an empty text) through 1048576.
    if (l < Cofre::acrescimoDoBloco || l > qsizetype(Cofre::maiorBloco))
        throw FalhaDeAutenticacao();
}

}  // namespace

Cofre::Cofre(QByteArray chave32) : chave_(std::move(chave32)) {
    if (chave_.size() != 32)
        throw FalhaDeGravacao(QStringLiteral("A chave das gravações não tem o tamanho certo."));
    // The first 8 bytes of the key's SHA-256 go into every header, so conferirCabecalho can tell a
    // file sealed under another key from a damaged one.
    identificador_ = QCryptographicHash::hash(chave_, QCryptographicHash::Sha256).left(8);
}

// HKDF-SHA256 with the master key as input, `sal` as salt and the user name's UTF-8 as info, so
// each user gets a different key from the same master. A missing HKDF, a missing context or a
// failed derive all end in the same FalhaDeGravacao, after the context is freed.
Cofre Cofre::daPessoa(const QByteArray& mestra, const QString& usuario) {
    const QByteArray info = usuario.toUtf8();
    QByteArray chave(32, Qt::Uninitialized);

    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    EVP_KDF_free(kdf);
    // Writable because OSSL_PARAM_construct_utf8_string takes char*; size 0 makes OpenSSL take the
    // length from the terminating NUL.
    char digest[] = "SHA256";
    OSSL_PARAM parametros[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(mestra.constData()),
                                          size_t(mestra.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(sal), sizeof sal - 1),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.constData()),
                                          size_t(info.size())),
        OSSL_PARAM_construct_end(),
    };
    const bool ok = ctx && EVP_KDF_derive(ctx, reinterpret_cast<unsigned char*>(chave.data()),
                                          size_t(chave.size()), parametros) == 1;
    EVP_KDF_CTX_free(ctx);
    if (!ok)
        throw FalhaDeGravacao(QStringLiteral("Não foi possível derivar a chave das gravações."));
    return Cofre(chave);
}

void Cofre::selarBlocoEm(QByteArray& saida, const QByteArray& texto, const QByteArray& contexto) const {
    EVP_CIPHER_CTX* ctx = ctxDaThread();
    if (!ctx || !aesGcm() || texto.size() > maiorTexto)
        throw falhaAoCifrar();

    // Grows `saida` once to its final size and encrypts straight into the new tail. A 100-byte
    // text appends 4 + 128 = 132 bytes. Appending to existing contents lets selar put the header
    // first and lets EscritaCifrada reuse one buffer.
    const qsizetype inicio = saida.size();
    const qsizetype resto = texto.size() + acrescimoDoBloco;
    saida.resize(inicio + 4 + resto);
    char* bloco = saida.data() + inicio;
    auto* nonce = reinterpret_cast<unsigned char*>(bloco + 4);
    unsigned char* cifrado = nonce + tamanhoDoNonce;
    unsigned char* tag = cifrado + texto.size();

    gravarU32(bloco, quint32(resto));
    int final = 0;
    // Each block gets a new random nonce. The full init with cipher and key is needed because this
    // thread's context may last have been used to decrypt or with another key. GCM's Final emits
    // nothing, which final == 0 checks, and the tag can only be read after Final.
    const bool ok = RAND_bytes(nonce, tamanhoDoNonce) == 1
        && EVP_EncryptInit_ex2(ctx, aesGcm(), bytes(chave_), nonce, nullptr) == 1
        && atualizar(ctx, true, nullptr, bytes(contexto), contexto.size())
        && atualizar(ctx, true, cifrado, bytes(texto), texto.size())
        && EVP_EncryptFinal_ex(ctx, tag, &final) == 1 && final == 0
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, tamanhoDaTag, tag) == 1;
    if (!ok) {
        // Removes the partly written block so `saida` ends exactly as it was before the call.
        saida.resize(inicio);
        throw falhaAoCifrar();
    }
}

QByteArray Cofre::selarBloco(const QByteArray& texto, const QByteArray& contexto) const {
    QByteArray saida;
    selarBlocoEm(saida, texto, contexto);
    return saida;
}

QByteArray Cofre::selar(const QByteArray& texto, const QByteArray& contexto) const {
    QByteArray saida;
    // Header, L, nonce, tag and text make the exact final size, so selarBlocoEm's resize doesn't
    // reallocate.
    saida.reserve(tamanhoDoCabecalho + 4 + acrescimoDoBloco + texto.size());
    saida.append(cabecalho());
    // abrir appends the same 0x00. A file from selar therefore opens only through abrir, or
    // through abrirBlocos with a callback that adds it.
    selarBlocoEm(saida, texto, contexto + '\0');
    return saida;
}

// A file that is too short or has the wrong tag is a format error; only after that does a
// different identifier mean another key.
void Cofre::conferirCabecalho(const QByteArray& arquivo) const {
    if (arquivo.size() < tamanhoDoCabecalho || !arquivo.startsWith(versao))
        throw FalhaDeGravacao(QStringLiteral("Esta gravação não está num formato que o app conhece."));
    if (std::memcmp(arquivo.constData() + versao.size(), identificador_.constData(), 8) != 0)
        throw FalhaDeGravacao(QStringLiteral("Esta gravação é de outra pessoa ou foi cifrada com outra chave."));
}

QByteArray Cofre::abrirBlocos(const QByteArray& arquivo, const std::function<QByteArray(quint64)>& contexto,
                              qsizetype folgaAntes, qsizetype folgaDepois) const {
    // Makes two passes over the bytes. The first reads only lengths, finding where the complete
    // blocks end and the exact text size, so the output is allocated once; the second decrypts
    // each block into its slot. For example, blocks with L = 128 and L = 60 give 100 + 32 = 132
    // bytes of text, while trailing bytes that don't form a complete block are left out.
    conferirCabecalho(arquivo);
    const char* dados = arquivo.constData();
    const qsizetype total = arquivo.size();

    // Primeira volta, só pelos tamanhos: onde os blocos completos terminam e
    // quanto texto eles dão. L fora dos limites é dano, mesmo passando do fim.
    qsizetype fim = tamanhoDoCabecalho;
    qsizetype tamanhoDoTexto = 0;
    // Fewer than 4 bytes left can't hold an L, so they are a cut tail.
    while (total - fim >= 4) {
        const qsizetype l = qsizetype(lerU32(dados + fim));
        conferirL(l);
        if (total - fim - 4 < l)
            break;  // último bloco cortado: ignorado
        tamanhoDoTexto += l - acrescimoDoBloco;
        fim += 4 + l;
    }

    // Segunda: cada bloco decifrado direto no seu lugar de um buffer só, do tamanho
    // exato mais as folgas pedidas.
    if (tamanhoDoTexto == 0)
        folgaAntes = folgaDepois = 0;
    QByteArray saida(folgaAntes + tamanhoDoTexto + folgaDepois, Qt::Uninitialized);
    prepararMemoria(saida.data(), saida.size());
    auto* destino = reinterpret_cast<unsigned char*>(saida.data()) + folgaAntes;
    EVP_CIPHER_CTX* ctx = ctxDaThread();
    // The key is set once here; decifrarBloco then changes only the nonce per block.
    if (!ctx || !aesGcm() || EVP_DecryptInit_ex2(ctx, aesGcm(), bytes(chave_), nullptr, nullptr) != 1)
        throw FalhaDeAutenticacao();
    quint64 n = 0;
    for (qsizetype p = tamanhoDoCabecalho; p < fim; ++n) {
        const qsizetype l = qsizetype(lerU32(dados + p));
        // Blocks are numbered from 0 in file order. When contexto depends on n, a block moved to
        // another position gets a different context and fails authentication.
        decifrarBloco(ctx, dados + p, l, destino, contexto(n));
        destino += l - acrescimoDoBloco;
        p += 4 + l;
    }
    // Tirar do começo só avança o início do texto: a folga fica livre antes dele.
    if (folgaAntes > 0)
        saida.remove(0, folgaAntes);
    saida.truncate(tamanhoDoTexto);
    return saida;
}

QByteArray Cofre::abrirDe(const std::function<qsizetype(char*, qsizetype)>& ler, qsizetype tamanhoPrevisto,
                          const std::function<QByteArray(quint64)>& contexto, qsizetype folgaAntes,
                          qsizetype folgaDepois) const {
    // Uma janela do tamanho do arquivo previsto (de 64 KiB até o dobro do maior
    // bloco), que cresce quando um bloco inteiro não cabe nela; os blocos são
    // decifrados direto dela para a saída, e só o pedaço de bloco no fim de cada
    // leitura desce para o começo da janela antes da próxima. (Uma janela fixa de
    // 2 MiB custava uma alocação grande a cada arquivo pequeno, como o ID.dados.)
    constexpr qsizetype maiorJanela = 2 * qsizetype(maiorBloco);
    // For example, a 10 KiB file gets a 64 KiB window and a 5 MiB file 2 MiB. The largest possible
    // block, 4 + 1048576 bytes, always fits in 2 MiB.
    qsizetype tamanhoDaJanela = std::clamp<qsizetype>(tamanhoPrevisto, 64 * 1024, maiorJanela);
    std::unique_ptr<char[]> janela(new char[size_t(tamanhoDaJanela)]);
    qsizetype ini = 0, fim = 0;
    bool acabou = false;
    // Moves the unread tail [ini, fim) to the front, then reads until the window is full or the
    // reader returns 0 or less, which sets `acabou` for good. A reader that throws propagates out
    // of abrirDe.
    const auto encher = [&] {
        if (ini > 0) {
            std::memmove(janela.get(), janela.get() + ini, size_t(fim - ini));
            fim -= ini;
            ini = 0;
        }
        while (!acabou && fim < tamanhoDaJanela) {
            const qsizetype n = ler(janela.get() + fim, tamanhoDaJanela - fim);
            if (n <= 0)
                acabou = true;
            else
                fim += n;
        }
    };

    encher();
    // At most 12 bytes are passed, so a file shorter than the header fails the size check as a
    // format error. fromRawData points into the window without copying.
    conferirCabecalho(QByteArray::fromRawData(janela.get(), std::min(fim, qsizetype(tamanhoDoCabecalho))));
    ini = tamanhoDoCabecalho;

    // O texto nunca passa dos bytes do arquivo depois do cabeçalho.
    qsizetype capacidade = std::max<qsizetype>(0, tamanhoPrevisto - tamanhoDoCabecalho);
    // For a file that didn't grow this is an upper bound, since L prefixes and GCM overhead are
    // counted too. A file shorter than its header gives capacity 0, and the first block then
    // resizes.
    QByteArray saida(folgaAntes + capacidade + folgaDepois, Qt::Uninitialized);
    prepararMemoria(saida.data(), saida.size());
    qsizetype escrito = 0;
    EVP_CIPHER_CTX* ctx = ctxDaThread();
    if (!ctx || !aesGcm() || EVP_DecryptInit_ex2(ctx, aesGcm(), bytes(chave_), nullptr, nullptr) != 1)
        throw FalhaDeAutenticacao();
    for (quint64 n = 0;;) {
        // Waits until the window holds both the L and the whole block after it. A readable L is
        // validated first, so an impossible L is damage even if the file ends right there. Once
        // input is exhausted, an incomplete remainder (or nothing) ends the loop.
        if (fim - ini < 4 || fim - ini - 4 < qsizetype(lerU32(janela.get() + ini))) {
            if (fim - ini >= 4)
                conferirL(qsizetype(lerU32(janela.get() + ini)));
            if (acabou)
                break;  // último bloco cortado (ou nenhum): ignorado
            // Refilling cannot help only when the partial block already starts at 0 and fills the
            // window; otherwise encher makes room by shifting it down.
            if (ini == 0 && fim == tamanhoDaJanela) {
                // A janela cheia não cabe o bloco (o arquivo cresceu além do previsto).
                const qsizetype preciso = 4 + qsizetype(lerU32(janela.get()));
                // For example, a 64 KiB window and L = 200000 give max(131072, 200004) = 200004
                // bytes. The 2 MiB cap is always enough because conferirL already bounded L above.
                const qsizetype novo = std::min(maiorJanela, std::max(2 * tamanhoDaJanela, preciso));
                std::unique_ptr<char[]> maior(new char[size_t(novo)]);
                std::memcpy(maior.get(), janela.get(), size_t(fim));
                janela = std::move(maior);
                tamanhoDaJanela = novo;
            }
            encher();
            continue;
        }
        const qsizetype l = qsizetype(lerU32(janela.get() + ini));
        conferirL(l);
        const qsizetype tamanho = l - acrescimoDoBloco;
        // Doubling keeps repeated growth cheap, and each resize keeps both folgas around the text.
        if (escrito + tamanho > capacidade) {  // o arquivo cresceu depois do tamanho previsto
            capacidade = std::max(2 * capacidade, escrito + tamanho);
            saida.resize(folgaAntes + capacidade + folgaDepois);
        }
        decifrarBloco(ctx, janela.get() + ini, l, reinterpret_cast<unsigned char*>(saida.data()) + folgaAntes + escrito,
                      contexto(n++));
        escrito += tamanho;
        ini += 4 + l;
    }
    // With no complete block the result is empty and carries no folgas, as in abrirBlocos.
    if (escrito == 0)
        return QByteArray();
    if (folgaAntes > 0)
        saida.remove(0, folgaAntes);
    saida.truncate(escrito);
    return saida;
}

QByteArray Cofre::abrir(const QByteArray& arquivo, const QByteArray& contexto) const {
    const QByteArray comZero = contexto + '\0';
    // Every block gets contexto ‖ 0x00, matching selar. The copy is made once and captured by
    // reference, which stays valid because abrirBlocos calls back synchronously.
    return abrirBlocos(arquivo, [&comZero](quint64) { return comZero; });
}

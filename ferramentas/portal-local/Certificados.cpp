#include "Certificados.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Deleter that calls the given OpenSSL free function, so each unique_ptr alias below releases its
// object with the matching routine when it leaves scope.
template <typename T, void (*Liberar)(T*)>
struct Liberador {
    void operator()(T* p) const { Liberar(p); }
};
using Chave = std::unique_ptr<EVP_PKEY, Liberador<EVP_PKEY, EVP_PKEY_free>>;
using Certificado = std::unique_ptr<X509, Liberador<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Liberador<BIO, BIO_free_all>>;

// Throws with the caller's message plus the first queued OpenSSL error, if there is one, formatted
// as the message, then ": ", then the library's error string. Only one entry is popped from the
// error queue.
[[noreturn]] void falhar(const std::string& oque) {
    std::string detalhe;
    if (const unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        detalhe = std::string(": ") + buf;
    }
    throw std::runtime_error(oque + detalhe);
}

// Seconds in a day (86400), used for validity periods and for the 30-day margin in aindaVale.
constexpr long dia = 24L * 3600L;

// Generates a fresh EC key on the P-256 curve and throws instead of returning null.
Chave novaChave() {
    Chave k(EVP_EC_gen("P-256"));
    if (!k) falhar("não foi possível gerar a chave EC P-256");
    return k;
}

// Builds one v3 extension from its text form, with issuer and subject set in the context so that
// values such as "hash" and "keyid:always" can derive key identifiers. The local extension is
// freed after it is added, because the certificate holds its own copy.
void acrescentarExtensao(X509* cert, X509* emissor, int nid, const char* valor) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, emissor, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valor);
    if (!ext) falhar(std::string("extensão X.509 inválida: ") + valor);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Creates an unsigned v3 certificate (version value 2 means v3) with a random serial, a validity
// window from one hour ago to dias days ahead, subject O and CN, and the given public key. The
// caller sets the issuer, adds extensions and signs.
Certificado novoCertificado(EVP_PKEY* chave, const char* nome, long dias) {
    Certificado c(X509_new());
    if (!c) falhar("X509_new");
    X509_set_version(c.get(), 2);
    // Número de série aleatório de 128 bits, positivo.
    unsigned char serie[16];
    if (RAND_bytes(serie, sizeof serie) != 1) falhar("RAND_bytes");
    // Clearing the top bit keeps the serial positive when the bytes are read as a big-endian
    // integer.
    serie[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serie, sizeof serie, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c.get()));
    BN_free(bn);
    // Backdating notBefore by an hour tolerates small clock differences between this machine and
    // its clients.
    X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c.get()), dias * dia);
    X509_NAME* sujeito = X509_get_subject_name(c.get());
    X509_NAME_add_entry_by_txt(sujeito, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Tavelo portal-local"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(sujeito, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(nome), -1, -1, 0);
    X509_set_pubkey(c.get(), chave);
    return c;
}

// The target file is replaced only when commit succeeds. Secret files get owner-only read/write
// before any content is written. A failure to open or to commit throws.
void escrever(const QString& caminho, const QByteArray& dados, bool secreto) {
    QSaveFile f(caminho);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("não foi possível escrever " + caminho.toStdString());
    if (secreto) f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(dados);
    if (!f.commit()) throw std::runtime_error("não foi possível escrever " + caminho.toStdString());
}

// Serialises a certificate to PEM through an in-memory BIO. The bytes are copied into the
// QByteArray before the BIO is freed at return.
QByteArray pem(X509* c) {
    Bio b(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(b.get(), c);
    char* p = nullptr;
    const long n = BIO_get_mem_data(b.get(), &p);
    return QByteArray(p, static_cast<qsizetype>(n));
}

// Same as above for a private key, written unencrypted: no cipher and no passphrase.
QByteArray pem(EVP_PKEY* k) {
    Bio b(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(b.get(), k, nullptr, nullptr, 0, nullptr, nullptr);
    char* p = nullptr;
    const long n = BIO_get_mem_data(b.get(), &p);
    return QByteArray(p, static_cast<qsizetype>(n));
}

// Returns an empty array when the file cannot be opened, so callers treat a missing file the same
// as an empty one.
QByteArray ler(const QString& caminho) {
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Null when the file is missing, empty or not valid PEM.
Certificado lerCertificado(const QString& caminho) {
    const QByteArray d = ler(caminho);
    if (d.isEmpty()) return {};
    Bio b(BIO_new_mem_buf(d.constData(), static_cast<int>(d.size())));
    return Certificado(PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr));
}

Chave lerChave(const QString& caminho) {
    const QByteArray d = ler(caminho);
    if (d.isEmpty()) return {};
    Bio b(BIO_new_mem_buf(d.constData(), static_cast<int>(d.size())));
    return Chave(PEM_read_bio_PrivateKey(b.get(), nullptr, nullptr, nullptr));
}

// O certificado já vale e ainda vale por pelo menos 30 dias?
bool aindaVale(X509* c) {
    // The certificate must already be in force (notBefore in the past), and notAfter must lie
    // beyond now plus 30 days. A one-year server certificate is therefore reissued during its last
    // month.
    time_t daqui = time(nullptr) + 30 * dia;
    return X509_cmp_current_time(X509_get0_notBefore(c)) < 0 && X509_cmp_time(X509_get0_notAfter(c), &daqui) > 0;
}

}  // namespace

// The CA, server and server-key paths are returned absolute. The CA key path stays inside this
// function.
Certificados prepararCertificados(const QString& pasta) {
    QDir().mkpath(pasta);
    const QDir dir(pasta);
    Certificados r{dir.absoluteFilePath(QStringLiteral("ca.pem")), dir.absoluteFilePath(QStringLiteral("servidor.pem")),
                   dir.absoluteFilePath(QStringLiteral("servidor-chave.pem"))};
    const QString chaveDaCa = dir.absoluteFilePath(QStringLiteral("ca-chave.pem"));

    Certificado ca = lerCertificado(r.ca);
    Chave kca = lerChave(chaveDaCa);
    bool caNova = false;
    // The CA is rebuilt when either file is missing or unreadable, when the key does not belong to
    // the certificate, or when it is not within its window plus the 30-day margin.
    if (!ca || !kca || X509_check_private_key(ca.get(), kca.get()) != 1 || !aindaVale(ca.get())) {
        // Failed reads and checks leave entries in the OpenSSL error queue. Clearing them here
        // means that falhar later reports only new errors.
        ERR_clear_error();
        kca = novaChave();
        ca = novoCertificado(kca.get(), "Tavelo portal-local CA", 3650);
        // Self-signed: the issuer name equals the subject name, and the extensions below use the
        // CA itself as issuer context.
        X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
        // pathlen:0 lets this CA sign end-entity certificates only.
        acrescentarExtensao(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        acrescentarExtensao(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
        acrescentarExtensao(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
        if (X509_sign(ca.get(), kca.get(), EVP_sha256()) == 0) falhar("não foi possível assinar a CA");
        escrever(chaveDaCa, pem(kca.get()), true);
        escrever(r.ca, pem(ca.get()), false);
        caNova = true;
    }

    Certificado serv = lerCertificado(r.servidor);
    Chave kserv = lerChave(r.chaveServidor);
    // A freshly built CA invalidates any existing server certificate, since that certificate was
    // signed by the old key. Otherwise the existing pair is kept only if the key matches, the
    // signature verifies against the current CA key and the window holds.
    const bool servidorServe = !caNova && serv && kserv && X509_check_private_key(serv.get(), kserv.get()) == 1 &&
                               X509_verify(serv.get(), kca.get()) == 1 && aindaVale(serv.get());
    // Cleared unconditionally, because the checks above may queue errors even when the only
    // outcome is a reissue.
    ERR_clear_error();
    if (!servidorServe) {
        kserv = novaChave();
        serv = novoCertificado(kserv.get(), "127.0.0.1", 365);
        X509_set_issuer_name(serv.get(), X509_get_subject_name(ca.get()));
        acrescentarExtensao(serv.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
        acrescentarExtensao(serv.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyAgreement");
        acrescentarExtensao(serv.get(), ca.get(), NID_ext_key_usage, "serverAuth");
        acrescentarExtensao(serv.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        acrescentarExtensao(serv.get(), ca.get(), NID_subject_key_identifier, "hash");
        // keyid:always needs the issuer's subject key identifier, which the CA received from its
        // own "hash" extension when it was created.
        acrescentarExtensao(serv.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
        if (X509_sign(serv.get(), kca.get(), EVP_sha256()) == 0) falhar("não foi possível assinar o certificado do servidor");
        escrever(r.chaveServidor, pem(kserv.get()), true);
        // servidor.pem holds the server certificate followed by the CA certificate, so the whole
        // chain sits in one file.
        escrever(r.servidor, pem(serv.get()) + pem(ca.get()), false);
    }
    return r;
}

// Alvo libFuzzer: a leitura das respostas do Portal. O primeiro byte escolhe a
// operação, os dois seguintes o status; o resto é o corpo. Nenhuma entrada
// pode derrubar, travar ou ler fora do lugar; as falhas são FalhaDeConta.

#include "portal/FalhaDeConta.h"
#include "portal/RespostasDoPortal.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    if (tamanho < 3)
        return 0;
    RespostasDoPortal::Resposta r;
    const int operacao = dados[0] % 6;
    r.http = (dados[0] & 0x80) == 0;
    r.status = (dados[1] << 8 | dados[2]) % 1000;
    r.corpo = QByteArray(reinterpret_cast<const char*>(dados + 3), static_cast<qsizetype>(tamanho - 3));
    r.final = QUrl(QStringLiteral("https://portal.exemplo:8443/api/atualizacao"));
    try {
        switch (operacao) {
        case 0: {
            const SessaoDoPortal s = RespostasDoPortal::resultadoDoToken(r);
            if (s.nome.isNull() && s.acesso.isNull())
                __builtin_trap();
            break;
        }
        case 1: (void)RespostasDoPortal::resultadoDoEnvio(r); break;
        case 2: (void)RespostasDoPortal::resultadoDaConsulta(r); break;
        case 3: (void)RespostasDoPortal::resultadoDosProjetos(r); break;
        case 4: (void)RespostasDoPortal::resultadoDaVersao(r, QUrl(QStringLiteral("https://portal.exemplo:8443/"))); break;
        default:
            (void)RespostasDoPortal::usuarioDoAcesso(QString::fromUtf8(r.corpo));
            (void)RespostasDoPortal::mensagem(r.corpo);
            (void)RespostasDoPortal::codigo(r.corpo);
            break;
        }
    } catch (const FalhaDeConta& f) {
        if (f.texto().isEmpty())
            __builtin_trap();  // toda falha diz algo à pessoa
    }
    return 0;
}

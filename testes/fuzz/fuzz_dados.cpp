// Alvo libFuzzer: DadosDaGravacao::deJson sobre bytes quaisquer. Um registro
// aceito tem de voltar igual depois de escrito e lido de novo.
#include "guarda/DadosDaGravacao.h"
#include "guarda/Gravacao.h"

#include <QTimeZone>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* dados, size_t tamanho) {
    const QByteArray json(reinterpret_cast<const char*>(dados), qsizetype(tamanho));
    const auto registro = DadosDaGravacao::deJson(json);
    if (!registro)
        return 0;
    const QByteArray escrito = registro->json();
    const auto relido = DadosDaGravacao::deJson(escrito);
    if (!relido || !(*relido == *registro) || relido->json() != escrito)
        std::abort();

    // Os derivados nunca quebram com um registro aceito.
    const Gravacao g{*registro, 0};
    (void)g.titulo(QTimeZone(-3 * 3600));
    (void)g.origem();
    (void)g.duracao();
    (void)g.envio().texto();
    (void)g.noPortal(QUrl(QStringLiteral("https://portal.example/")));
    (void)g.deOutroPortal(std::nullopt);
    (void)g.venceu(30, QDateTime::currentDateTimeUtc());
    return 0;
}

/*
 * Turns one recording into the strings and flags its row shows: a status label, pt_BR date, time,
 * duration and size, an optional failure reason and explanation, and which actions appear. linha
 * drives the rest, calling textos, which formats the size with tamanhoDeArquivo, and the Gravacao
 * overload of selo. Every action flag checks outroPortal first, so a recording from another Portal
 * gets no link and no resend or project choice.
 */
#include "telas/LinhaDeGravacao.h"

#include "gravacao/Gravador.h"

#include <QLocale>

#include <array>
#include <cmath>

namespace {

// Built once on first use and shared, so every number and date here uses Brazilian Portuguese
// formatting whatever the system locale is.
const QLocale& ptBR() {
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

}  // namespace

QString LinhaDeGravacao::selo(const std::optional<EnvioDaGravacao::Codigo>& codigo, bool outroPortal) {
    if (outroPortal) return QStringLiteral("Outro Portal");
    // A missing code counts as aguardando, so a recording with no send record reads "Aguardando
    // envio".
    switch (codigo.value_or(EnvioDaGravacao::Codigo::aguardando)) {
    case EnvioDaGravacao::Codigo::aguardando: return QStringLiteral("Aguardando envio");
    case EnvioDaGravacao::Codigo::enviando: return QStringLiteral("Enviando");
    case EnvioDaGravacao::Codigo::enviada: return QStringLiteral("Enviada");
    case EnvioDaGravacao::Codigo::falhou: return QStringLiteral("Falhou");
    case EnvioDaGravacao::Codigo::apagada: return QStringLiteral("Apagada no Portal");
    case EnvioDaGravacao::Codigo::ausente: return QStringLiteral("Fora do Portal");
    }
    return {};
}

QString LinhaDeGravacao::selo(const Gravacao& gravacao, bool outroPortal) {
    std::optional<EnvioDaGravacao::Codigo> codigo;
    if (gravacao.dados.envio) codigo = gravacao.dados.envio->situacao;
    return selo(codigo, outroPortal);
}

QString LinhaDeGravacao::tamanhoDeArquivo(qint64 bytes) {
    // Zero and negative sizes both read "Zero KB"; 1 is singular and 2 to 999 stay in bytes.
    if (bytes <= 0) return QStringLiteral("Zero KB");
    if (bytes == 1) return QStringLiteral("1 byte");
    if (bytes < 1000) return ptBR().toString(bytes) + QStringLiteral(" bytes");
    struct Unidade {
        const char* nome;
        int casas;
    };
    static constexpr std::array<Unidade, 6> unidades{
        {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
    double valor = static_cast<double>(bytes) / 1000.0;
    std::size_t i = 0;
    for (;;) {
        // Arredondado nas casas da unidade; 999,95 MB vira 1 GB, não "1.000 MB".
        const double escala = std::pow(10.0, unidades[i].casas);
        const double arredondado = std::round(valor * escala) / escala;
        // Example: 1 234 567 bytes gives 1234.567 KB, which rounds to 1235 and is too big; the
        // next pass has 1.234567 MB, rounded to one place as 1.2, giving "1,2 MB". EB is taken
        // whatever the value.
        if (arredondado < 1000.0 || i + 1 == unidades.size()) {
            QString numero = ptBR().toString(arredondado, 'f', unidades[i].casas);
            if (unidades[i].casas > 0) {
                // Sem zeros à direita: "2 MB", "1,5 MB", "1,25 GB".
                const QString virgula = ptBR().decimalPoint();
                while (numero.endsWith(u'0') && numero.contains(virgula)) numero.chop(1);
                // The loop stops once the separator is gone, so zeros in the integer part survive;
                // this line drops a separator left bare, e.g. "2,0" to "2," to "2".
                if (numero.endsWith(virgula)) numero.chop(virgula.size());
            }
            return numero + u' ' + QLatin1String(unidades[i].nome);
        }
        valor /= 1000.0;
        ++i;
    }
}

LinhaDeGravacao::Textos LinhaDeGravacao::textos(const Gravacao& gravacao, const QTimeZone& fuso) {
    // Converts the start to the given zone first, so date and time both follow that zone.
    const QDateTime inicio = gravacao.dados.inicio.toTimeZone(fuso);
    return {ptBR().toString(inicio.date(), QLocale::ShortFormat), ptBR().toString(inicio.time(), QLocale::ShortFormat),
            Gravador::tempo(gravacao.duracao()), tamanhoDeArquivo(gravacao.tamanho)};
}

LinhaDeGravacao::Linha LinhaDeGravacao::linha(const Gravacao& gravacao, bool tocando,
                                              const std::optional<QUrl>& portalDoGravador, const QUrl& portal,
                                              int opcoesDeProjeto, const QTimeZone& fuso) {
    const bool outroPortal = gravacao.deOutroPortal(portalDoGravador);
    const SituacaoDoEnvio envio = gravacao.envio();
    using Caso = SituacaoDoEnvio::Caso;
    const Textos t = textos(gravacao, fuso);

    Linha l;
    l.titulo = gravacao.titulo(fuso);
    // A recording without a project shows "Sem projeto"; the four parts are joined with a middle
    // dot.
    l.detalhes = QStringList{t.duracao, gravacao.origem(), t.tamanho,
                             gravacao.dados.projeto ? gravacao.dados.projeto->nome : QStringLiteral("Sem projeto")}
                     .join(QStringLiteral(" · "));
    l.selo = selo(gravacao, outroPortal);
    if (envio.caso == Caso::falhou && !envio.motivo.isEmpty()) l.motivo = envio.motivo;
    if (outroPortal) {
        l.explicacao = textoDeOutroPortal;
    } else if (envio.caso == Caso::foraDoPortal) {
        l.explicacao = textoForaDoPortal;
    }
    l.ouvir = tocando ? QStringLiteral("Parar") : QStringLiteral("Ouvir");
    if (!outroPortal) l.abrirNoPortal = gravacao.noPortal(portal);
    // A fila de envio só trata as gravações deste Portal: nas de outro, nada de reenviar.
    l.tentarDeNovo = !outroPortal && envio.caso == Caso::falhou;
    l.enviarDeNovo = !outroPortal && envio.caso == Caso::foraDoPortal;
    // The picker needs at least two options, "Sem projeto" counted, and a send that is waiting,
    // failed or gone from the Portal; with only "Sem projeto" available, opcoesDeProjeto is 1 and
    // no picker shows.
    l.escolhaDeProjeto = !outroPortal && opcoesDeProjeto >= 2 &&
                         (envio.caso == Caso::aguardando || envio.caso == Caso::falhou || envio.caso == Caso::foraDoPortal);
    return l;
}

/*
 * Derives the display and policy values for one listed recording from its stored record: the title
 * in a given time zone, the origin, the duration, whether the project can still change, the Portal
 * URL, and whether the keep period is over. Most of these answers depend on the upload state in
 * dados.envio. An absent envio counts as nothing sent yet.
 */
#include "guarda/Gravacao.h"

#include <QLocale>

QString Gravacao::titulo(const QTimeZone& fuso) const {
    static const QLocale ptBR(QLocale::Portuguese, QLocale::Brazil);
    return QStringLiteral("Gravação de ")
        + ptBR.toString(dados.inicio.toTimeZone(fuso), QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString Gravacao::origem() const {
    return dados.app.value_or(QStringLiteral("Iniciada no app"));
}

double Gravacao::duracao() const {
    // A missing end falls back to the start, which gives 0. For example, a start of 09:30:00 and
    // an end of 09:31:30.5 give 90.5.
    return double(dados.inicio.msecsTo(dados.fim.value_or(dados.inicio))) / 1000.0;
}

bool Gravacao::projetoMuda() const {
    if (!dados.envio)
        return true;
    // Each listed case returns inside the switch, and the final return covers any value outside
    // them.
    switch (dados.envio->situacao) {
    case EnvioDaGravacao::Codigo::aguardando:
    case EnvioDaGravacao::Codigo::falhou:
    case EnvioDaGravacao::Codigo::ausente:
        return true;
    case EnvioDaGravacao::Codigo::enviando:
    case EnvioDaGravacao::Codigo::enviada:
    case EnvioDaGravacao::Codigo::apagada:
        return false;
    }
    return false;
}

SituacaoDoEnvio Gravacao::envio() const {
    return SituacaoDoEnvio::de(dados.envio);
}

std::optional<QUrl> Gravacao::noPortal(const QUrl& portal) const {
    if (!dados.envio || dados.envio->situacao != EnvioDaGravacao::Codigo::enviada)
        return std::nullopt;
    // Uses the Portal-side id when one was stored, and otherwise the recording's own id.
    const QUuid alvo = dados.envio->idNoPortal.value_or(dados.id);
    QUrl url = portal;
    QString caminho = url.path();
    // The slash makes a Portal path of /app give /app/gravacoes/<id> instead of
    // /appgravacoes/<id>. The id is lower-case and has no braces.
    if (!caminho.endsWith(u'/'))
        caminho += u'/';
    url.setPath(caminho + QStringLiteral("gravacoes/") + alvo.toString(QUuid::WithoutBraces).toLower());
    return url;
}

bool Gravacao::deOutroPortal(const std::optional<QUrl>& portal) const {
    return dados.portal != portal;
}

bool Gravacao::venceu(int prazoDeGuardaDias, const QDateTime& agora) const {
    if (!dados.envio || dados.envio->situacao != EnvioDaGravacao::Codigo::enviada || prazoDeGuardaDias < 1)
        return false;
    // Counts from the upload time, or from the end when no upload time was stored. If neither
    // exists, or a time is invalid, the recording never expires.
    const std::optional<QDateTime> referencia = dados.envio->enviadaEm ? dados.envio->enviadaEm : dados.fim;
    if (!referencia || !referencia->isValid() || !agora.isValid())
        return false;
    // Converts days to milliseconds in 64 bits: 30 days is 2,592,000,000 ms, which is more than a
    // 32-bit int holds.
    return referencia->msecsTo(agora) >= qint64(prazoDeGuardaDias) * 86'400'000;
}

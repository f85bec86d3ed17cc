#include "reuniao/AppsDeReuniao.h"

const std::array<AppsDeReuniao::Linha, 18>& AppsDeReuniao::conhecidos() {
    static const std::array<Linha, 18> tabela{{
        {u"us.zoom.xos", u"Zoom"},
        {u"com.microsoft.teams2", u"Microsoft Teams"},
        {u"com.microsoft.teams", u"Microsoft Teams"},
        {u"com.microsoft.vcxpc", u"Microsoft Teams"},
        {u"com.cisco.webexmeetingsapp", u"Webex"},
        {u"com.webex.meetingmanager", u"Webex"},
        {u"Cisco-Systems.Spark", u"Webex"},
        {u"com.apple.FaceTime", u"FaceTime"},
        {u"com.apple.avconferenced", u"FaceTime"},
        {u"com.tinyspeck.slackmacgap", u"Slack"},
        {u"com.hnc.Discord", u"Discord"},
        {u"com.google.Chrome", u"Google Chrome"},
        {u"com.apple.Safari", u"Safari"},
        {u"com.apple.WebKit.GPU", u"Safari"},
        {u"com.microsoft.edgemac", u"Microsoft Edge"},
        {u"org.mozilla.firefox", u"Firefox"},
        {u"company.thebrowser.Browser", u"Arc"},
        {u"com.brave.Browser", u"Brave"},
    }};
    return tabela;
}

std::optional<QString> AppsDeReuniao::nome(QStringView id) {
    for (const Linha& linha : conhecidos()) {
        const qsizetype n = linha.identificador.size();
        if (id == linha.identificador
            || (id.size() > n && id.at(n) == u'.' && id.first(n) == linha.identificador)) {
            return linha.nome.toString();
        }
    }
    return std::nullopt;
}

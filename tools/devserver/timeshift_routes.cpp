// The catch-up addresses of an archive channel, in both forms panels serve:
//   /timeshift/{user}/{password}/{minutes}/{YYYY-MM-DD:HH-MM}/{stream}.ts
//   /streaming/timeshift.php?username=…&password=…&stream=…&start=…&duration=…
// The start is read in the panel's own zone (--timezone) and checked against
// the channel's guide: a programme's start, within five minutes, or a point
// inside a programme asked for up to that programme's end (a seek) gets the
// channel's clip; anything else gets 404 and the start it was given is
// logged. A start read in the wrong zone shows as a failure, never as the
// wrong programme.
#include "log.h"
#include "panel_clock.h"
#include "server.h"
#include "text_util.h"

#include <httplib.h>

#include <cstdlib>

namespace devserver {

namespace {

constexpr std::int64_t kMarginSeconds = 5 * 60;
constexpr std::int64_t kLongestMinutes = 24 * 60;

struct TimeshiftAsk {
    std::string username, password, minutes, start, stream;
};

// The programme a start names, or none.
const GuideEntry *matchingProgramme(const std::vector<GuideEntry> &guide, std::int64_t start, std::int64_t seconds)
{
    for (const GuideEntry &e : guide) {
        if (std::llabs(e.start - start) <= kMarginSeconds)
            return &e;
    }
    for (const GuideEntry &e : guide) {
        if (e.start <= start && start < e.end && std::llabs(start + seconds - (e.end + kMarginSeconds)) <= kMarginSeconds)
            return &e;
    }
    return nullptr;
}

void refuse(httplib::Response &res, int status, const char *text)
{
    res.status = status;
    res.set_content(text, "text/plain; charset=utf-8");
}

} // namespace

bool DevServer::timeshift(const httplib::Request &req, httplib::Response &res)
{
    TimeshiftAsk ask;
    bool pathForm = false;
    if (req.path == "/streaming/timeshift.php") {
        ask = {req.get_param_value("username"), req.get_param_value("password"), req.get_param_value("duration"),
               req.get_param_value("start"), req.get_param_value("stream")};
    } else if (req.path.starts_with("/timeshift/")) {
        const std::vector<std::string> segments = pathSegments(req.target);
        if (segments.size() != 6 || !endsWith(segments[5], ".ts"))
            return false;
        pathForm = true;
        ask = {segments[1], segments[2], segments[3], segments[4], segments[5].substr(0, segments[5].size() - 3)};
    } else {
        return false;
    }
    if (pathForm ? !m_options.timeshiftPath : !m_options.timeshiftQuery) {
        logLine(std::string("⏪ Timeshift: forma ") + (pathForm ? "caminho" : "consulta") + " desativada (--timeshift-form)");
        refuse(res, 404, "Não encontrado\n");
        return true;
    }
    if (!m_api->authorised(ask.username, ask.password)) {
        refuse(res, 401, "Acesso negado\n");
        return true;
    }
    const auto id = parseInt(ask.stream);
    const LiveChannel *channel = id ? m_catalogue.channel(*id) : nullptr;
    if (!channel || archiveDaysOf(*channel) == 0) {
        logLine("⏪ Timeshift: canal sem arquivo: " + ask.stream.substr(0, 32));
        refuse(res, 404, "Não encontrado\n");
        return true;
    }
    const auto minutes = parseInt(ask.minutes);
    const auto start = panelStart(ask.start, m_options.timeZone);
    const std::string given = ask.start.substr(0, 32);
    if (!minutes || *minutes < 1 || *minutes > kLongestMinutes || !start) {
        logLine("⏪ Timeshift recusado: pedido ilegível (início \"" + given + "\", duração \"" + ask.minutes.substr(0, 16)
                + "\") no canal " + std::to_string(*id));
        refuse(res, 400, "Pedido inválido\n");
        return true;
    }
    const std::int64_t now = nowSeconds();
    const std::int64_t kept = now - std::int64_t(archiveDaysOf(*channel)) * 86400;
    std::vector<GuideEntry> guide = guideFor(m_catalogue, *channel, kept, now + 1);
    std::erase_if(guide, [&](const GuideEntry &e) { return e.start < kept || e.start > now; });
    const GuideEntry *programme = matchingProgramme(guide, *start, *minutes * 60);
    const std::string zone = m_options.timeZone;
    if (!programme) {
        logLine("⏪ Timeshift recusado: início " + given + " (" + zone + ") não é o de nenhum programa do canal "
                + std::to_string(*id));
        refuse(res, 404, "Programa não encontrado no arquivo\n");
        return true;
    }
    auto slot = m_slots.acquire(ask.username, req.path, findConnection(req.local_port, req.remote_addr, req.remote_port), m_gate);
    if (!slot) {
        logLine("🚫 Limite de conexões atingido (" + std::to_string(m_slots.limit()) + "): " + logTarget(req));
        res.status = 403;
        res.set_header("Connection", "close");
        res.set_content("Limite de conexões atingido\n", "text/plain; charset=utf-8");
        return true;
    }
    logLine("⏪ Timeshift aceito: início " + given + " (" + zone + ") no canal " + std::to_string(*id) + ", programa \""
            + programme->title + "\" das " + panelWallClock(programme->start, zone) + ", " + std::to_string(*minutes)
            + " min");
    archiveStream(*id, double(*minutes) * 60, res);
    auto inner = res.content_provider_;
    res.content_provider_ = [inner, slot](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
        return inner(offset, length, sink);
    };
    return true;
}

void DevServer::archiveStream(std::int64_t channelId, double seconds, httplib::Response &res)
{
    auto clip = m_media.liveClip();
    if (!clip) {
        refuse(res, 503, "Mídia indisponível\n");
        return;
    }
    // The channel's clip, looped for as long as was asked, paced like the live
    // stream (a little ahead of real time).
    pacedClip(std::move(clip), seconds, "⏹️ Timeshift encerrado: canal " + std::to_string(channelId), res);
}

} // namespace devserver

// The programme guide of XtreamService: four requests tried in order, each
// answer read by XtreamEpgParser (xtream_epg_parser.cpp).

#include "xtream_epg.h"

#include "core/failure.h"
#include "core/http_client.h"
#include "core/log.h"
#include "services/xtream_service.h"

#include <QCoro/QCoroFuture>
#include <QStringList>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

// ---- XtreamService

namespace {

// Applies to each request on its own: the four attempts run one after another, so a server that
// never answers can hold a channel's guide for about 40 seconds.
constexpr qint64 kEpgAttemptMs = 10'000;

// Answers longer than this are read on a worker thread.
constexpr qsizetype kWorkerThreshold = 64 * 1024;

// What the worker brings back: the programmes, and the log lines it collected so that they can be
// written after the wait.
struct ParsedEpg {
    std::vector<EpgProgram> programs;
    QStringList log;
};

// The parameters are taken by value because the coroutine may be suspended while the worker runs,
// when a caller's references could already be gone.
QCoro::Task<std::vector<EpgProgram>> parseOffLoopWhenLarge(QString body, QString channelId, int attemptIndex,
                                                           QString password)
{
    // size() counts UTF-16 units, not bytes; a body of exactly 65536 units is still read right
    // here.
    if (body.size() <= kWorkerThreshold)
        co_return XtreamEpgParser({}, password).parseEpgResponse(body, channelId, attemptIndex);
    // The result travels by pointer: a future hands out copies. The work
    // and its future are named locals: g++ 12 destroys a temporary with a
    // destructor inside a co_await expression twice.
    auto work = [body = std::move(body), channelId, attemptIndex, password] {
        // The log target handed to the parser points into this same object, so lines and
        // programmes live together for as long as anyone holds the pointer.
        auto out = std::make_shared<ParsedEpg>();
        out->programs =
            XtreamEpgParser(xtream::LineLog(&out->log), password).parseEpgResponse(body, channelId, attemptIndex);
        return out;
    };
    QFuture<std::shared_ptr<ParsedEpg>> future = QtConcurrent::run(std::move(work));
    const std::shared_ptr<ParsedEpg> parsed = co_await future;
    // Replayed only once the worker has finished, so nothing else is writing to the list, and its
    // lines come out together ahead of the caller's next one.
    xtream::replayLog(parsed->log);
    // The future may still share this object, but nothing reads the programmes from it again, so
    // they are moved out rather than copied.
    co_return std::move(parsed->programs);
}

// One guide request, with the client's own time limit: it aborts the
// request it stops waiting for.
QCoro::Task<HttpResponse> getGuideAnswer(const QString &url)
{
    // A plain function, not a coroutine: it returns the client's own task, and the reference to
    // url is used only before that return.
    HttpHeaders headers = XtreamService::userAgentHeaders();
    headers.append(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
    HttpRequestOptions options;
    options.headers = std::move(headers);
    options.timeoutMs = kEpgAttemptMs;
    return HttpClient::shared().get(QUrl(url), std::move(options));
}

// Holds its own share of the account, which therefore outlives every suspension. The first attempt
// that yields a programme ends the search; the later requests are then never sent.
QCoro::Task<std::vector<EpgProgram>> runGetEpgForChannel(std::shared_ptr<const XtreamAccount> account,
                                                         QString channelId)
{
    zlog(QStringLiteral("📡 Buscando EPG para canal: %1").arg(account->mask(channelId)));
    const QString getShortEpg = QStringLiteral("get_short_epg");
    // The same id is tried under both parameter names, since servers differ in which one they
    // answer to. The longer list and the whole table come last, as larger answers wanted only when
    // the short ones gave nothing.
    const QList<QPair<QString, QList<QPair<QString, QString>>>> attempts = {
        {getShortEpg, {{QStringLiteral("channel_id"), channelId}, {QStringLiteral("limit"), QStringLiteral("20")}}},
        {getShortEpg, {{QStringLiteral("stream_id"), channelId}, {QStringLiteral("limit"), QStringLiteral("20")}}},
        {getShortEpg, {{QStringLiteral("channel_id"), channelId}, {QStringLiteral("limit"), QStringLiteral("50")}}},
        {QStringLiteral("get_simple_data_table"), {{QStringLiteral("stream_id"), channelId}}},
    };
    // The index passed to the parser counts from 0, while the log lines count from 1.
    for (int i = 0; i < attempts.size(); ++i) {
        const int n = i + 1;
        // The try sits inside the loop, so a request or a parse that throws costs only its own
        // attempt and the next one still runs.
        try {
            const QString url = account->actionUrl(attempts[i].first, attempts[i].second);
            zlog(QStringLiteral("🔄 Tentativa %1: %2").arg(n).arg(account->mask(url)));
            const HttpResponse response = co_await getGuideAnswer(url);
            // A status other than 200 moves on to the next attempt without a log line, as an empty
            // body does below.
            if (response.status != 200)
                continue;
            QString body = response.body();
            if (body.isEmpty())
                continue;
            std::vector<EpgProgram> programs =
                co_await parseOffLoopWhenLarge(std::move(body), channelId, i, account->password);
            if (!programs.empty()) {
                zlog(QStringLiteral("🎉 EPG encontrado na tentativa %1: %2 programas").arg(n).arg(programs.size()));
                co_return programs;
            }
        } catch (const std::exception &e) {
            // Failure texts can quote the request's address, which carries the account's
            // credentials, so they are masked before logging.
            zlog(QStringLiteral("⚠️ Falha na tentativa %1: %2").arg(n).arg(account->mask(failureText(e))));
        }
    }
    // Reached when each attempt failed or gave no programmes; the caller gets an empty list in
    // both cases and cannot tell them apart.
    zlog(QStringLiteral("❌ Nenhum EPG encontrado após todas as tentativas"));
    co_return std::vector<EpgProgram>{};
}

QCoro::Task<std::vector<EpgProgram>> runGetChannelGuideTable(std::shared_ptr<const XtreamAccount> account,
                                                              QString streamId)
{
    // The parse is awaited inside the try as well, so its exceptions end in the same log line and
    // empty list as those of the request.
    try {
        const QString url =
            account->actionUrl(QStringLiteral("get_simple_data_table"), {{QStringLiteral("stream_id"), streamId}});
        const HttpResponse response = co_await getGuideAnswer(url);
        if (response.status != 200)
            co_return std::vector<EpgProgram>{};
        QString body = response.body();
        if (body.isEmpty())
            co_return std::vector<EpgProgram>{};
        // Read as the last of the guide panel's attempts, the same request.
        co_return co_await parseOffLoopWhenLarge(std::move(body), streamId, 3, account->password);
    } catch (const std::exception &e) {
        zlog(QStringLiteral("⚠️ Tabela de programação do canal %1: %2")
                 .arg(account->mask(streamId), account->mask(failureText(e))));
    }
    co_return std::vector<EpgProgram>{};
}

} // namespace

QCoro::Task<std::vector<EpgProgram>> XtreamService::getEpgForChannel(QString channelId)
{
    // Passes a share of the account rather than this, so the running task does not touch the
    // service again.
    return runGetEpgForChannel(m_account, std::move(channelId));
}

QCoro::Task<std::vector<EpgProgram>> XtreamService::getChannelGuideTable(QString streamId)
{
    return runGetChannelGuideTable(m_account, std::move(streamId));
}

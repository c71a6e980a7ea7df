// The XtreamService side of stream addresses and series episodes: the public
// operations that hand the account to XtreamStreamUrls and XtreamEpisodes,
// and the request of a series answer. Kept apart from those two units, which
// stay free of asynchronous code and of the service so that the fuzz build
// can take them on their own.

#include "core/failure.h"
#include "core/log.h"
#include "services/xtream_episodes.h"
#include "services/xtream_service.h"
#include "services/xtream_stream_urls.h"

QString XtreamService::generateLiveStreamUrl(const QString &streamId) const
{
    return XtreamStreamUrls(*m_account).generateLiveStreamUrl(streamId);
}

QString XtreamService::generateMovieStreamUrl(const QString &streamId) const
{
    return XtreamStreamUrls(*m_account).generateMovieStreamUrl(streamId);
}

QString XtreamService::generateSeriesStreamUrl(const QString &episodeId) const
{
    return XtreamStreamUrls(*m_account).generateSeriesStreamUrl(episodeId);
}

namespace {

constexpr qint64 kSeriesInfoMs = 20'000;

QCoro::Task<std::vector<Episode>> runGetSeriesEpisodes(std::shared_ptr<const XtreamAccount> account, QString seriesId)
{
    zlog(QStringLiteral("🎞️ Buscando episódios da série: %1").arg(seriesId));
    try {
        const QString url =
            account->actionUrl(QStringLiteral("get_series_info"), {{QStringLiteral("series_id"), seriesId}});
        const HttpResponse response =
            co_await XtreamService::request(url, XtreamService::userAgentHeaders(), kSeriesInfoMs);
        if (response.status != 200) {
            zlog(QStringLiteral("❌ Erro HTTP ao buscar episódios: %1").arg(response.status));
            co_return std::vector<Episode>{};
        }
        const QString body = response.body();
        zlog(QStringLiteral("📥 Resposta episódios recebida (%1 caracteres)").arg(body.size()));
        const xtream::Json data = XtreamService::safeJsonDecode(body);
        if (!data.is_object()) {
            zlog(QStringLiteral("❌ Resposta não é um Map"));
            co_return std::vector<Episode>{};
        }
        co_return XtreamEpisodes(XtreamStreamUrls(*account)).episodesFromAnswer(data, seriesId);
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro buscar episódios: %1").arg(account->mask(failureText(e))));
        co_return std::vector<Episode>{};
    }
}

} // namespace

QCoro::Task<std::vector<Episode>> XtreamService::getSeriesEpisodes(QString seriesId)
{
    return runGetSeriesEpisodes(m_account, std::move(seriesId));
}

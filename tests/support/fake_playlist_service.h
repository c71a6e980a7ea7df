#pragma once

// A playlist source whose answers a test sets: categories and items per type,
// and operations that raise, which a real server cannot make the Xtream
// client do (it turns every failure into an empty answer).

#include "core/failure.h"
#include "services/i_playlist_service.h"

#include <QString>

#include <optional>
#include <vector>

namespace test {

class FakePlaylistService : public IPlaylistService {
public:
    std::vector<Category> liveCategories;
    std::vector<Channel> channels;
    std::optional<QString> categoriesRaise; // the live category query throws AppException with this text
    std::optional<QString> itemsRaise;      // the live list query throws AppException with this text

    QCoro::Task<bool> testConnection() override { co_return true; }
    QCoro::Task<std::optional<UserInfo>> getUserInfo() override { co_return std::nullopt; }

    QCoro::Task<ListOutcome<Category>> fetchLiveCategories() override
    {
        if (categoriesRaise)
            throw AppException(*categoriesRaise);
        co_return ListOutcome<Category>{liveCategories, std::nullopt};
    }
    QCoro::Task<ListOutcome<Category>> fetchMovieCategories() override { co_return {}; }
    QCoro::Task<ListOutcome<Category>> fetchSeriesCategories() override { co_return {}; }

    QCoro::Task<ListOutcome<Channel>> fetchLiveStreams(std::optional<QString>) override
    {
        if (itemsRaise)
            throw AppException(*itemsRaise);
        co_return ListOutcome<Channel>{channels, std::nullopt};
    }
    QCoro::Task<ListOutcome<VodItem>> fetchMovies(std::optional<QString>) override { co_return {}; }
    QCoro::Task<ListOutcome<SeriesItem>> fetchSeries(std::optional<QString>) override { co_return {}; }

    QString generateLiveStreamUrl(const QString &id) const override { return QStringLiteral("http://fake/live/") + id; }
    QString generateMovieStreamUrl(const QString &id) const override { return QStringLiteral("http://fake/movie/") + id; }
    QString generateSeriesStreamUrl(const QString &id) const override { return QStringLiteral("http://fake/series/") + id; }
    QCoro::Task<std::vector<Episode>> getSeriesEpisodes(QString) override { co_return {}; }
    QCoro::Task<std::vector<EpgProgram>> getEpgForChannel(QString) override { co_return {}; }

    std::function<QString(const QString &)> masker() const override
    {
        return [](const QString &text) { return text; };
    }
};

} // namespace test

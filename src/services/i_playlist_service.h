#pragma once

#include "models/epg_program.h"
#include "models/playlist_models.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct XtreamAccount;
struct CatchupAccountState;

// A list query's items (or categories), and why they are empty when the query
// failed (the status, the transport or time-out failure, an unreadable answer).
// A server that really has no items gives an empty list without a failure.
template <typename T>
struct ListOutcome {
    std::vector<T> items;
    std::optional<QString> failure; // masked
};

// The abstract playlist source. Every operation completes with a value (false,
// nothing or an empty list on failure) and never with an error.
class IPlaylistService {
public:
    virtual ~IPlaylistService() = default;

    virtual QCoro::Task<bool> testConnection() = 0;
    virtual QCoro::Task<std::optional<UserInfo>> getUserInfo() = 0;

    // The category queries, telling a failure from an account without categories.
    virtual QCoro::Task<ListOutcome<Category>> fetchLiveCategories() = 0;
    virtual QCoro::Task<ListOutcome<Category>> fetchMovieCategories() = 0;
    virtual QCoro::Task<ListOutcome<Category>> fetchSeriesCategories() = 0;

    // The list queries, telling a failure from an empty catalogue.
    virtual QCoro::Task<ListOutcome<Channel>> fetchLiveStreams(std::optional<QString> categoryId = std::nullopt) = 0;
    virtual QCoro::Task<ListOutcome<VodItem>> fetchMovies(std::optional<QString> categoryId = std::nullopt) = 0;
    virtual QCoro::Task<ListOutcome<SeriesItem>> fetchSeries(std::optional<QString> categoryId = std::nullopt) = 0;

    // Stream addresses, series episodes and the programme guide.
    virtual QString generateLiveStreamUrl(const QString &streamId) const = 0;
    virtual QString generateMovieStreamUrl(const QString &streamId) const = 0;
    virtual QString generateSeriesStreamUrl(const QString &episodeId) const = 0;
    virtual QCoro::Task<std::vector<Episode>> getSeriesEpisodes(QString seriesId) = 0;
    virtual QCoro::Task<std::vector<EpgProgram>> getEpgForChannel(QString channelId) = 0;
    // A channel's whole table from the panel (get_simple_data_table), for a
    // channel the full guide does not cover; empty when there is none.
    virtual QCoro::Task<std::vector<EpgProgram>> getChannelGuideTable(QString streamId)
    {
        Q_UNUSED(streamId);
        co_return std::vector<EpgProgram>{};
    }
    // The account the full guide (xmltv.php) is fetched with; none for a
    // source without one.
    virtual std::shared_ptr<const XtreamAccount> guideAccount() const { return nullptr; }

    // What catch-up knows of the account (the panel's time zone once
    // getUserInfo() has answered, the address form that worked); none for a
    // source without an archive.
    virtual std::shared_ptr<CatchupAccountState> catchupState() const { return nullptr; }

    // Masks the account's password in a text (log lines, player messages).
    // The function stays usable after the service is gone.
    virtual std::function<QString(const QString &)> masker() const = 0;
};

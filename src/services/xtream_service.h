#pragma once

#include "core/http_client.h"
#include "models/epg_program.h"
#include "services/i_playlist_service.h"
#include "services/xtream_json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// One account on one Xtream server: its server address, its credentials and
// the player API base address computed once from them. Immutable; shared by
// the service and its operations in flight, so an operation may outlive the
// service that started it.
struct XtreamAccount {
    QString baseUrl;    // as configured
    QString username;
    QString password;
    QString scheme;     // lower case
    QString host;       // lower case; an IPv6 address in brackets
    int port = 0;       // the written port, or 443 (https) / 80
    QString baseApiUrl; // "{scheme}://{host}:{port}/player_api.php?username={u}&password={p}"

    // "{scheme}://{host}:{port}"
    QString serverRoot() const;

    // "{baseApiUrl}&action={action}" followed by "&{name}={value}" for each
    // parameter, values percent-encoded.
    QString actionUrl(const QString &action, const QList<QPair<QString, QString>> &params = {}) const;

    // A text with the password replaced by its mask, for log lines.
    QString mask(const QString &text) const;

    // A query value or path segment: percent-encoded, unreserved characters kept.
    static QString encode(const QString &value);
};

// The player API client of one account. Asynchronous operations complete with
// their failure value (false, nothing, an empty list) and never with an error.
class XtreamService : public IPlaylistService {
public:
    // Throws AppException "Erro ao construir URL: {error}" for an unusable URL.
    XtreamService(const QString &baseUrl, const QString &username, const QString &password);
    ~XtreamService() override;

    const QString &baseUrl() const { return m_account->baseUrl; }
    const QString &username() const { return m_account->username; }
    const QString &password() const { return m_account->password; }
    const QString &baseApiUrl() const { return m_account->baseApiUrl; }
    std::shared_ptr<const XtreamAccount> account() const { return m_account; }

    QCoro::Task<bool> testConnection() override;
    QCoro::Task<std::optional<UserInfo>> getUserInfo() override;

    // The plain queries (the tools' and the tests'): the items, an empty
    // list for a failure.
    QCoro::Task<std::vector<Category>> getLiveCategories();
    QCoro::Task<std::vector<Category>> getMovieCategories();
    QCoro::Task<std::vector<Category>> getSeriesCategories();
    // The same queries (same requests and log lines), telling a failure from an account without categories.
    QCoro::Task<ListOutcome<Category>> fetchLiveCategories() override;
    QCoro::Task<ListOutcome<Category>> fetchMovieCategories() override;
    QCoro::Task<ListOutcome<Category>> fetchSeriesCategories() override;

    QCoro::Task<std::vector<Channel>> getLiveStreams(std::optional<QString> categoryId = std::nullopt);
    QCoro::Task<std::vector<VodItem>> getMovies(std::optional<QString> categoryId = std::nullopt);
    QCoro::Task<std::vector<SeriesItem>> getSeries(std::optional<QString> categoryId = std::nullopt);
    // The same queries (same requests and log lines), telling a failure from an empty catalogue.
    QCoro::Task<ListOutcome<Channel>> fetchLiveStreams(std::optional<QString> categoryId = std::nullopt) override;
    QCoro::Task<ListOutcome<VodItem>> fetchMovies(std::optional<QString> categoryId = std::nullopt) override;
    QCoro::Task<ListOutcome<SeriesItem>> fetchSeries(std::optional<QString> categoryId = std::nullopt) override;

    // Stream addresses and series episodes (xtream_stream_urls.cpp, xtream_episodes.cpp)
    QString generateLiveStreamUrl(const QString &streamId) const override;
    QString generateMovieStreamUrl(const QString &streamId) const override;
    QString generateSeriesStreamUrl(const QString &episodeId) const override;
    QCoro::Task<std::vector<Episode>> getSeriesEpisodes(QString seriesId) override;

    // Programme guide (xtream_epg.cpp)
    QCoro::Task<std::vector<EpgProgram>> getEpgForChannel(QString channelId) override;
    QCoro::Task<std::vector<EpgProgram>> getChannelGuideTable(QString streamId) override;
    std::shared_ptr<const XtreamAccount> guideAccount() const override { return m_account; }
    std::shared_ptr<CatchupAccountState> catchupState() const override { return m_catchup; }

    std::function<QString(const QString &)> masker() const override
    {
        return [account = m_account](const QString &text) { return account->mask(text); };
    }

    // GET of a player API address with headers and a time limit (product
    // time). Throws HttpError or TimeoutException; callers turn them into
    // their failure value.
    static QCoro::Task<HttpResponse> request(QString url, HttpHeaders headers, qint64 timeoutMs,
                                             std::shared_ptr<HttpBodyObserver> bodyObserver = {});

    // The tolerant whole-answer decoder.
    static xtream::Json safeJsonDecode(const QString &text) { return xtream::safeJsonDecode(text); }

    static HttpHeaders userAgentHeaders();

private:
    static std::shared_ptr<const XtreamAccount> buildAccount(const QString &baseUrl, const QString &username,
                                                             const QString &password);
    static QString buildBaseApiUrl(const QString &baseUrl, const QString &username, const QString &password);

    std::shared_ptr<const XtreamAccount> m_account;
    // Filled by getUserInfo()'s answer (server_info) and by catch-up's starts.
    std::shared_ptr<CatchupAccountState> m_catchup;
};

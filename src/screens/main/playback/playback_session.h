#pragma once

// Playback of the main screen: from a tapped item to video, through a ladder
// of attempts (each with its own time limit, each retry after its own delay),
// the player area's states (idle, preparing, waiting to retry, playing), the
// give-up dialog, and the release of the player.
//
// Every start takes a new generation. An attempt, retry timer or seek that
// wakes up for an older generation changes nothing, so a newer start always
// supersedes an older one still waiting.
//
// After the first frame, a stream that drops or stalls is recovered in place
// (the same player reopens the same address, its last picture on screen
// under the "Reconectando..." overlay): live channels for as long as the
// viewer stays, up to five minutes, on-demand content in up to six attempts
// from where it was. Giving up shows the controls' error view.

#include "catalogue/content_item.h"
#include "media/media_player.h"
#include "playback/playback_controls.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class BrowsingUnit;
class ClockTimer;
class ContinueWatchingUnit;
class ResumeUnit;

// What one start plays, complete: the session needs nothing else to open
// it, and retries play the same request.
struct PlaybackRequest {
    QString url;
    QString title;       // shown with the player and named in the log
    QString description; // the line under the title
    QString contentId;
    bool live = false;
    // A programme of the channel's archive (catch-up): played as a stream
    // without its own length; nothing of it is remembered.
    bool catchup = false;
    std::optional<Channel> channel;
    std::optional<SeriesItem> series;
    std::optional<Episode> episode;
    qint64 startMs = 0;
};

// What a tap on a series, or on a stored entry, needs from the series
// feature: its chooser opened, an episode entry reopened, and the catalogue
// item behind a stored entry.
struct SeriesRoutes {
    std::function<QCoro::Task<void>(SeriesItem)> open;
    std::function<QCoro::Task<void>(ContentRecord)> resumeEntry;
    std::function<std::optional<ContentItem>(const QString &id, const QString &type)> findOriginal;
};

// What the player area shows comes from here: QML binds to these
// properties, each group announced by its own signal when it changes.
class PlaybackUnit : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(PlaybackSession)
    QML_UNCREATABLE("reached through the screen's state")
    Q_PROPERTY(bool preparing READ isVideoLoading NOTIFY preparingChanged)
    Q_PROPERTY(QString title READ currentTitle NOTIFY infoChanged)
    Q_PROPERTY(QString description READ currentDescription NOTIFY infoChanged)
    Q_PROPERTY(MediaPlayer *player READ videoController NOTIFY playerChanged)
    Q_PROPERTY(PlaybackControls *controls READ controlsController NOTIFY playerChanged)
    Q_PROPERTY(bool active READ hasActivePlayer NOTIFY playerChanged)
    Q_PROPERTY(bool fullScreen READ fullScreen NOTIFY fullScreenChanged)
    Q_PROPERTY(bool retrying READ isRetrying NOTIFY retryChanged)
    Q_PROPERTY(int retryCount READ retryCount NOTIFY retryChanged)
    Q_PROPERTY(int retryDelaySeconds READ retryDelaySeconds NOTIFY retryChanged)
    Q_PROPERTY(bool reconnecting READ isReconnecting NOTIFY reconnectChanged)
    Q_PROPERTY(int reconnectAttempt READ reconnectAttempt NOTIFY reconnectChanged)

public:
    // The browser gives the account's service and the tab; a movie's start is
    // recorded in the continue list and asks resume for its saved position.
    PlaybackUnit(const BrowsingUnit &browser, ResumeUnit &resume, ContinueWatchingUnit &continueWatching,
                 QObject *parent = nullptr);
    ~PlaybackUnit() override;
    // Series items and stored entries are handed to the series feature.
    void setSeriesRoutes(SeriesRoutes routes) { m_series = std::move(routes); }

    // The last attempt index: one start makes at most six attempts.
    static constexpr int kLastAttempt = 5;
    static constexpr qint64 kSettleMs = 1000;

    // Entry point for a tap on any catalogue or special-list item.
    QCoro::Task<void> playContent(ContentItem item);
    QCoro::Task<void> playOriginalContent(ContentItem item);
    QCoro::Task<void> startPlaybackWithPosition(ContentItem item, qint64 startMs);
    // A start on its way that first asks the viewer (the resume question):
    // earlier starts stop, and the preparing panel shows with the request's
    // title and line. abandonPrepare() takes the panel away again when the
    // question closes without an answer.
    void prepare(const PlaybackRequest &request);
    void abandonPrepare();
    // Plays request: earlier starts stop, then its attempts follow.
    QCoro::Task<void> play(PlaybackRequest request);
    // The address playing changed in place (a catch-up seek): retries and
    // recoveries open the new one.
    void replaceAddress(const QString &url);
    static qint64 calculateTimeoutDuration(int attempt, bool live);
    static qint64 calculateRetryDelay(int attempt);
    void handleFinalError(const QString &title);
    void initializeControlsController(const std::optional<Episode> &episode, const std::optional<SeriesItem> &series,
                                      bool live);
    QCoro::Task<void> stopPlayer();
    // Releases the controls and the player; waitUntilClosed also waits (briefly)
    // until the player's connection to the server is closed.
    QCoro::Task<void> disposeVideoControllers(bool waitUntilClosed = false);
    void dispose();
    void testVideoPlayer();

    void setPlayerFactory(MediaPlayerFactory factory) { m_factory = std::move(factory); }
    // The address the self-test plays: TEST_VIDEO_URL of .env, or a public sample.
    static QString testVideoUrl();

    quint64 generation() const { return m_generation; }
    bool isWaitingForRetry() const;

    // Recovery after the first frame.
    bool isReconnecting() const { return m_recovery.active; }
    int reconnectAttempt() const { return m_recovery.attempt; }
    // The delay before reopen number attempt (1-based): at once, then 1, 2
    // and 4 s, then every 5 s.
    static qint64 reconnectDelay(int attempt);
    static constexpr qint64 kLiveRecoveryLimitMs = 5 * 60'000;
    static constexpr int kOnDemandReconnectAttempts = 6;
    // The error view's Enter: the content that failed starts again.
    Q_INVOKABLE void restartCurrent();
    // The player's close button.
    Q_INVOKABLE void stop() { stopPlayer(); }

    MediaPlayer *videoController() const { return m_videoController; }
    PlaybackControls *controlsController() const { return m_controlsController; }
    bool isVideoLoading() const { return m_isVideoLoading; }
    int retryCount() const { return m_retryCount; }
    bool isRetrying() const { return m_isRetrying; }
    // Controls exist and their player has opened its stream.
    bool hasActivePlayer() const;
    bool fullScreen() const { return m_controlsController && m_controlsController->isFullScreen(); }
    int retryDelaySeconds() const { return int(calculateRetryDelay(m_retryCount) / 1000); }
    const QString &currentTitle() const { return m_currentTitle; }
    const QString &currentDescription() const { return m_currentDescription; }
    // What the player area holds, by id, from its start until the player is
    // closed: the content, and the channel's id when it is a channel (empty
    // otherwise). The guide and zapping follow the channel by its id.
    const QString &currentContentId() const { return m_currentContentId; }
    const QString &currentChannelId() const { return m_currentChannelId; }

signals:
    void preparingChanged();
    // The title, the line under it, or the content they stand for.
    void infoChanged();
    // The player or its controls came or went, or the player opened its stream.
    void playerChanged();
    void fullScreenChanged();
    void retryChanged();
    void reconnectChanged();
    // A start's first attempt begins; request is what it plays.
    void started(const PlaybackRequest &request);
    // The stream plays: after its first frame, and again after a recovery.
    void playing(const PlaybackRequest &request);
    // The viewer closes the player: the start under way is dropped...
    void stopping();
    // ...and the player is closed.
    void stopped();
    // An episode's controls are up: its end is watched from here on.
    void episodeStarted(const SeriesItem &series, const Episode &episode);
    // The player and its controls were let go (a new attempt, a failure, a stop).
    void playerReleased();
    // "Conteúdo Indisponível": every attempt to open title failed.
    void offline(const QString &title);
    // A message bar: red for an error, green otherwise.
    void notice(const QString &message, bool error);

private:
    // What QML reads, as last announced: notify() compares and signals the groups that changed.
    struct View {
        bool preparing = false;
        QString title, description, contentId;
        const MediaPlayer *player = nullptr;
        const PlaybackControls *controls = nullptr;
        bool active = false;
        bool fullScreen = false;
        bool retrying = false;
        int retryCount = 0;
        bool reconnecting = false;
        int reconnectAttempt = 0;
    };
    View view() const;
    // After every change of what the player area shows.
    void notify();
    View m_shown;

    // Marks a new start (preparing panel, attempt count 0) and returns its generation.
    quint64 beginStart();
    // One attempt of the current start; schedules the next one or gives up.
    QCoro::Task<void> startPlaybackWithRetryAndPosition(PlaybackRequest request, quint64 generation);
    void retryWithDelay(PlaybackRequest request, quint64 generation);
    // The title and line shown with the player, and what they stand for.
    void showContentInfo(const PlaybackRequest &request);

    struct Recovery {
        bool active = false;
        int attempt = 0;          // reopens made in this recovery
        qint64 startedAt = 0;     // product time of the first loss
        qint64 resumeAtMs = 0;    // on-demand: where playback was
        qint64 lastOpenAt = -1;   // product time of the last reopen
        qint64 recoveredAt = -1;  // product time of the last success
        QString reason;
    };
    // The stream that plays dropped or stalled.
    void onStreamLost(const QString &reason, quint64 generation);
    void scheduleReconnect(quint64 generation);
    QCoro::Task<void> reconnect(quint64 generation);
    void giveUpRecovery(QString reason); // a copy: the recovery it ends holds the text
    void cancelRecovery();
    void watchStream(MediaPlayer *player, quint64 generation);

    MediaPlayer *m_videoController = nullptr;
    PlaybackControls *m_controlsController = nullptr;
    bool m_isVideoLoading = false;
    int m_retryCount = 0;
    bool m_isRetrying = false;
    std::unique_ptr<ClockTimer> m_retryTimer;
    QString m_currentStreamUrl;
    std::optional<PlaybackRequest> m_playingRequest; // what plays (or failed while playing)
    Recovery m_recovery;
    std::unique_ptr<ClockTimer> m_reconnectTimer;
    static inline const QString kIdleTitle = QStringLiteral("Nenhum conteúdo selecionado");
    static inline const QString kIdleDescription = QStringLiteral("Selecione um conteúdo para reproduzir");
    QString m_currentTitle = kIdleTitle;
    QString m_currentDescription = kIdleDescription;
    QString m_currentContentId;
    QString m_currentChannelId;

    MediaPlayer *createPlayer(const QString &url);
    // Stops the timers, releases the controls and takes the player out of the state.
    MediaPlayer *detachControllers();
    // Engine texts may carry the stream address: the password never reaches the log.
    QString masked(const QString &text) const;

    const BrowsingUnit &m_browser;
    ResumeUnit &m_resume;
    ContinueWatchingUnit &m_continue;
    SeriesRoutes m_series;
    bool m_disposed = false;
    MediaPlayerFactory m_factory;
    quint64 m_generation = 0;
    QElapsedTimer m_sinceStart; // wall time of the current start, for the log
    bool m_playSelfTestUrl = false;
    // The viewer's volume carries over from one player to the next.
    int m_volume = 100;
    bool m_muted = false;
};

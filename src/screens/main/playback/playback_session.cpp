// Playback: from a tapped item to video through the ladder of attempts, the
// player area's states, the give-up dialog and the release of the player.
// Recovery after the first frame lives in playback_recovery.cpp.

#include "playback/playback_session.h"

#include "playback/playback_session.h"
#include "catalogue/catalogue_browser.h"
#include "library/continue_watching.h"
#include "library/resume_positions.h"

#include "core/clock.h"
#include "core/env_config.h"
#include "core/failure.h"
#include "core/log.h"
#include "media/mpv_player.h"
#include "services/xtream_service.h"

#include <QGuiApplication>

using namespace content;

namespace {

// Turns a chosen catalogue item into a PlaybackRequest and opens it in repeated attempts until a
// first frame shows or the attempts run out. A new start goes through beginStart(), which raises
// m_generation; coroutines and timers carry the number they began with and drop out once it no
// longer matches. An attempt releases the old player, opens a new one under a time limit, seeks if
// asked, then builds the controls and hands the stream to the recovery code. State changes reach
// listeners through notify(), which compares snapshots and emits only what differs.
constexpr qint64 kLiveTimeoutBaseMs = 30'000;
constexpr qint64 kOnDemandTimeoutBaseMs = 25'000;
constexpr qint64 kTimeoutStepMs = 5'000;
// How long a start waits for the previous stream's connection to close:
// accounts allow one connection, and panels refuse a second one.
constexpr qint64 kPreviousStreamCloseMs = 300;

// The case numbers are the positions of the alternatives in the ContentItem variant, so reordering
// that variant means reordering these cases.
QString kindName(const ContentItem &item)
{
    switch (item.index()) {
    case 0: return QStringLiteral("Channel");
    case 1: return QStringLiteral("VodItem");
    case 2: return QStringLiteral("SeriesItem");
    case 3: return QStringLiteral("Episode");
    default: return QStringLiteral("ContentRecord");
    }
}

} // namespace

bool PlaybackUnit::hasActivePlayer() const
{
    // Controls are built only near the end of a successful attempt, so a player that is still
    // opening does not count as active, even though m_videoController is already set.
    return m_controlsController && m_controlsController->player() && m_controlsController->player()->isInitialized();
}

PlaybackUnit::View PlaybackUnit::view() const
{
    View v;
    v.preparing = m_isVideoLoading;
    v.title = m_currentTitle;
    v.description = m_currentDescription;
    v.contentId = m_currentContentId;
    v.player = m_videoController;
    v.controls = m_controlsController;
    v.active = hasActivePlayer();
    v.fullScreen = fullScreen();
    v.retrying = m_isRetrying;
    v.retryCount = m_retryCount;
    v.reconnecting = m_recovery.active;
    v.reconnectAttempt = m_recovery.attempt;
    return v;
}

void PlaybackUnit::notify()
{
    if (m_disposed)
        return;
    // The new snapshot is stored before any signal goes out, so a slot that calls notify() again
    // compares against the current state instead of repeating the same change.
    const View before = std::exchange(m_shown, view());
    const View &now = m_shown;
    if (before.preparing != now.preparing)
        emit preparingChanged();
    if (before.title != now.title || before.description != now.description || before.contentId != now.contentId)
        emit infoChanged();
    if (before.player != now.player || before.controls != now.controls || before.active != now.active)
        emit playerChanged();
    if (before.fullScreen != now.fullScreen)
        emit fullScreenChanged();
    if (before.retrying != now.retrying || before.retryCount != now.retryCount)
        emit retryChanged();
    if (before.reconnecting != now.reconnecting || before.reconnectAttempt != now.reconnectAttempt)
        emit reconnectChanged();
}

PlaybackUnit::PlaybackUnit(const BrowsingUnit &browser, ResumeUnit &resume, ContinueWatchingUnit &continueWatching,
                           QObject *parent)
    : QObject(parent), m_browser(browser), m_resume(resume), m_continue(continueWatching)
{
}

PlaybackUnit::~PlaybackUnit() = default;

// The limit grows with the attempt: live gets 30 s on attempt 0 and 50 s on attempt 4, on demand
// 25 s and 45 s. An attempt outside 0 to 4 falls back to the base.
qint64 PlaybackUnit::calculateTimeoutDuration(int attempt, bool live)
{
    const qint64 base = live ? kLiveTimeoutBaseMs : kOnDemandTimeoutBaseMs;
    if (attempt >= 0 && attempt <= 4)
        return base + kTimeoutStepMs * attempt;
    return base;
}

// Takes the retry count after it was raised, so the first failure asks for attempt 1 and waits 3
// s, the second 5 s. Any number not listed also waits 3 s.
qint64 PlaybackUnit::calculateRetryDelay(int attempt)
{
    switch (attempt) {
    case 1: return 3'000;
    case 2: return 5'000;
    case 3: return 8'000;
    case 4: return 12'000;
    default: return 3'000;
    }
}

QString PlaybackUnit::testVideoUrl()
{
    // A value made only of spaces is trimmed to nothing and counts as not configured.
    const QString configured = EnvConfig::value(QStringLiteral("TEST_VIDEO_URL")).value_or(QString()).trimmed();
    if (!configured.isEmpty())
        return configured;
    return QStringLiteral("https://commondatastorage.googleapis.com/gtv-videos-bucket/sample/BigBuckBunny.mp4");
}

QString PlaybackUnit::masked(const QString &text) const
{
    // The masker belongs to the playlist service; with no service the text comes back unchanged.
    const auto &service = m_browser.playlistService();
    return service ? service->masker()(text) : text;
}

bool PlaybackUnit::isWaitingForRetry() const { return m_retryTimer && m_retryTimer->isActive(); }

// ---- from a tap to a request

QCoro::Task<void> PlaybackUnit::playContent(ContentItem item)
{
    // The unit may be destroyed while a step below is suspended; this pointer then turns null,
    // while a bare this would dangle.
    QPointer<PlaybackUnit> self(this);
    std::exception_ptr failure;
    try {
        // A saved record is not playable itself. An episode entry is resumed through the series
        // unit; any other is looked up by id and type, and the item found is what gets played or
        // opened.
        if (isSpecialRecord(item)) {
            const ContentRecord &record = std::get<ContentRecord>(item);
            const QString type = recordText(record, "type").value_or(QString());
            if (type == kSeries && recordFlag(record, "isEpisode")) {
                co_await m_series.resumeEntry(record);
                co_return;
            }
            const QString id = recordText(record, "id").value_or(QString());
            std::optional<ContentItem> found = m_series.findOriginal(id, type);
            if (!found) {
                emit notice(QStringLiteral("Conteúdo não encontrado"), true);
                co_return;
            }
            if (const auto *series = std::get_if<SeriesItem>(&*found)) {
                co_await m_series.open(*series);
                co_return;
            }
            co_await playOriginalContent(std::move(*found));
            co_return;
        }
        // A series has no single stream to start, so choosing one opens it instead.
        if (const auto *series = std::get_if<SeriesItem>(&item)) {
            co_await m_series.open(*series);
            co_return;
        }
        co_await playOriginalContent(std::move(item));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    const QString error = masked(failureText(failure));
    zlog(QStringLiteral("❌ Erro ao reproduzir conteúdo: %1").arg(error));
    if (!self || self->m_disposed)
        co_return;
    // Needed when the failure came after beginStart(), for instance from a missing playlist
    // service: without it the player area would stay in its loading state.
    m_isVideoLoading = false;
    notify();
    emit notice(QStringLiteral("Erro ao reproduzir: %1").arg(error), true);
}

QCoro::Task<void> PlaybackUnit::playOriginalContent(ContentItem item)
{
    const QString contentId = getContentId(item);
    const std::optional<qint64> saved = m_resume.loadVideoPosition(contentId);

    // Only a movie with a saved position asks the viewer. This coroutine ends as soon as the
    // dialog is requested, so both callbacks hold their own copy of the item and start playback
    // later. Anything else starts from 0 here.
    if (saved && getContentType(item) == kMovie) {
        const qint64 savedMs = *saved;
        m_resume.showContinueDialog(
            getContentName(item), savedMs, [this, item, savedMs] { startPlaybackWithPosition(item, savedMs); },
            [this, item] { startPlaybackWithPosition(item, 0); });
        co_return;
    }
    co_await startPlaybackWithPosition(std::move(item), 0);
}

// Supersedes whatever was starting or playing: older coroutines and timers fail their generation
// check from here on. The old player is not released here; the first attempt does that. Callers
// must pass the returned number on to the attempt loop.
quint64 PlaybackUnit::beginStart()
{
    ++m_generation;
    cancelRecovery();
    m_playingRequest.reset();
    m_sinceStart.start();
    m_isVideoLoading = true;
    m_retryCount = 0;
    m_isRetrying = false;
    notify();
    return m_generation;
}

QCoro::Task<void> PlaybackUnit::startPlaybackWithPosition(ContentItem item, qint64 startMs)
{
    // Read and cleared in one step, so the flag applies to this start alone and cannot leak into
    // the next one.
    const bool selfTest = std::exchange(m_playSelfTestUrl, false);
    const quint64 generation = beginStart();
    PlaybackRequest request;
    request.startMs = startMs;
    request.contentId = getContentId(item);

    // For items that can't be played. The loading flag is cleared without a notify() because the
    // release that follows ends with one.
    const auto reject = [this](const QString &message) {
        emit notice(message, true);
        m_isVideoLoading = false;
        // Back to idle: a start this one superseded lets go of its player too.
        disposeVideoControllers();
    };
    // Checked at the moment an address is needed, so the self-test, which brings its own, works
    // without a playlist service.
    const auto service = [this] {
        if (!m_browser.playlistService())
            throw AppException(QStringLiteral("Serviço de playlist indisponível"));
        return m_browser.playlistService();
    };

    if (const auto *channel = std::get_if<Channel>(&item)) {
        request.channel = *channel;
        if (selfTest && !channel->url.isEmpty()) {
            request.url = channel->url;
        } else {
            if (!channel->streamId || channel->streamId->isEmpty()) {
                reject(QStringLiteral("Stream ID não disponível para este conteúdo"));
                co_return;
            }
            request.url = service()->generateLiveStreamUrl(*channel->streamId);
        }
        request.live = true;
        request.title = channel->name;
        // Opened from the live tab, the line under the title names the kind.
        request.description = m_browser.getCurrentType() == kLive ? QStringLiteral("Canal Ao Vivo")
                                                                           : getContentDescription(item);
    } else if (const auto *movie = std::get_if<VodItem>(&item)) {
        request.url = service()->generateMovieStreamUrl(movie->streamId);
        request.live = false;
        request.title = movie->name;
        request.description = getContentDescription(item);
    } else {
        reject(QStringLiteral("Tipo de conteúdo não suportado: %1").arg(kindName(item)));
        co_return;
    }

    m_currentStreamUrl = request.url;
    showContentInfo(request);
    // Runs before the video opens, so an on-demand item is recorded even if every attempt then
    // fails. Live channels are not recorded.
    if (!request.live)
        m_continue.saveToContinueWatching(item, startMs);
    emit started(request);
    co_await startPlaybackWithRetryAndPosition(std::move(request), generation);
}

// Shows the title and the loading state, and supersedes earlier starts, without opening anything.
// Follow it with play() to start the video, or abandonPrepare() to leave the loading state.
void PlaybackUnit::prepare(const PlaybackRequest &request)
{
    beginStart();
    m_currentStreamUrl = request.url;
    showContentInfo(request);
}

// Ends only the loading state; the title and description that prepare() set stay on show.
void PlaybackUnit::abandonPrepare()
{
    m_isVideoLoading = false;
    notify();
}

// Leaves the title and description alone, so they stay as prepare() set them. It begins a new
// generation of its own, replacing the one prepare() opened.
QCoro::Task<void> PlaybackUnit::play(PlaybackRequest request)
{
    const quint64 generation = beginStart();
    m_currentStreamUrl = request.url;
    emit started(request);
    co_await startPlaybackWithRetryAndPosition(std::move(request), generation);
}

// Does not touch the player now running. The new address is used when the next retry is scheduled,
// which copies m_currentStreamUrl, or by restartCurrent(), which copies m_playingRequest.
void PlaybackUnit::replaceAddress(const QString &url)
{
    m_currentStreamUrl = url;
    if (m_playingRequest)
        m_playingRequest->url = url;
}

void PlaybackUnit::showContentInfo(const PlaybackRequest &request)
{
    m_currentTitle = request.title;
    m_currentDescription = request.description;
    m_currentContentId = request.contentId;
    // Empty for anything but a live channel, which also clears the id left by an earlier one.
    m_currentChannelId = request.channel ? request.channel->id : QString();
    notify();
}

// ---- the attempt loop

QCoro::Task<void> PlaybackUnit::startPlaybackWithRetryAndPosition(PlaybackRequest request, quint64 generation)
{
    QPointer<PlaybackUnit> self(this);
    // Asked again after each wait in the attempt, since a stop, a newer start or destruction can
    // happen while it is suspended. The order matters: self is tested before any member is read.
    const auto stale = [&] { return !self || self->m_disposed || generation != m_generation; };
    if (stale())
        co_return;

    const int attempt = m_retryCount;
    zlog(QStringLiteral("🎬 Tentativa %1/%2: %3").arg(attempt).arg(kLastAttempt).arg(request.title));
    QString error;
    bool seekFailed = false;
    try {
        // Waits for the previous connection to close, within a bound, before the new one opens. It
        // also clears m_isRetrying, so the retrying state shows only during the delay between
        // attempts.
        co_await disposeVideoControllers(true);
        if (stale())
            co_return;
        MediaPlayer *player = createPlayer(request.url);
        player->setLive(request.live);
        // Tells a player deleted during a wait from one still alive; the raw pointer could not.
        QPointer<MediaPlayer> guard(player);
        m_videoController = player;
        // Its opening (and a reopen's) shows in the player area.
        QObject::connect(player, &MediaPlayer::stateChanged, this, &PlaybackUnit::notify);
        notify();

        const qint64 limitMs = calculateTimeoutDuration(m_retryCount, request.live);
        try {
            co_await Clock::instance().timeout(player->initialize(), limitMs);
        } catch (const TimeoutException &) {
            throw AppException(QStringLiteral("Tempo esgotado: o vídeo não abriu em %1 segundos").arg(limitMs / 1000));
        }
        if (stale())
            co_return;
        if (!guard)
            throw AppException(QStringLiteral("O reprodutor foi descartado"));
        if (player->hasError())
            throw AppException(player->errorDescription());
        if (!player->isInitialized())
            throw AppException(QStringLiteral("O reprodutor não foi inicializado"));
        // The division drops the fraction, so a duration of 999 ms counts as zero and fails the
        // attempt. Live streams are exempt from this check.
        if (!request.live && player->durationMs() / 1000 == 0)
            throw AppException(QStringLiteral("Duração zero: conteúdo offline"));
        zlog(QStringLiteral("🎞️ Primeiro quadro em %1 ms").arg(m_sinceStart.elapsed()));

        co_await Clock::instance().sleep(kSettleMs);
        if (stale())
            co_return;
        if (!guard)
            throw AppException(QStringLiteral("O reprodutor foi descartado"));

        // A start position below one second is not worth a seek: 900 / 1000 gives 0, and the video
        // simply plays from the beginning.
        if (!request.live && request.startMs / 1000 > 0) {
            zlog(QStringLiteral("⏩ Indo para %1 s").arg(request.startMs / 1000));
            try {
                // The seek gets the full limit again, separate from the opening. A first on-demand
                // attempt may thus spend up to 25 s opening and another 25 s seeking.
                co_await Clock::instance().timeout(player->seekTo(request.startMs), limitMs);
            } catch (...) {
                seekFailed = true;
                throw;
            }
            if (stale())
                co_return;
            if (!guard)
                throw AppException(QStringLiteral("O reprodutor foi descartado"));
        }

        initializeControlsController(request.episode, request.series, request.live);
        emit playing(request);
        m_isVideoLoading = false;
        m_isRetrying = false;
        // Must be set before the check for a lost stream below, because onStreamLost() returns at
        // once when there is no playing request.
        m_playingRequest = request;
        watchStream(player, generation);
        notify();
        zlog(QStringLiteral("✅ Reproduzindo: %1").arg(request.title));
        // The stream may have dropped or stalled before watchStream() connected its signals, and
        // those signals won't come again for this loss. The player's own state is read once to
        // catch that case.
        if (player->hasDropped() || player->hasStalled())
            onStreamLost(QStringLiteral("a transmissão parou"), generation);
        co_return;
    } catch (const std::exception &e) {
        // Only the text leaves the handler: co_await is not allowed inside a catch block, and the
        // failure path has to await the release of the player.
        error = failureText(e);
    }

    // The failure path.
    if (stale())
        co_return;
    zlog(QStringLiteral("❌ Tentativa %1 falhou: %2").arg(attempt).arg(masked(error)));
    co_await disposeVideoControllers();
    if (stale())
        co_return;
    // Attempts count from 0, so the stream is opened kLastAttempt + 1 times in all before giving
    // up.
    if (m_retryCount >= kLastAttempt) {
        handleFinalError(request.title);
        co_return;
    }
    // Raised before the retry is scheduled, because both the delay and the next time limit are
    // read from it. After the first on-demand failure the wait is 3 s and the next limit 30 s.
    ++m_retryCount;
    // A stream that opened but cannot seek plays from the start on the retries.
    if (seekFailed)
        request.startMs = 0;
    retryWithDelay(std::move(request), generation);
}

void PlaybackUnit::retryWithDelay(PlaybackRequest request, quint64 generation)
{
    // Has to come after the failed player's release, which sets this flag to false.
    m_isRetrying = true;
    notify();
    const qint64 delayMs = calculateRetryDelay(m_retryCount);
    zlog(QStringLiteral("⏳ Nova tentativa em %1 segundos").arg(delayMs / 1000));
    // Picks up an address that replaceAddress() set while the failed attempt was running.
    request.url = m_currentStreamUrl;
    m_retryTimer = Clock::instance().createTimer();
    m_retryTimer->setSingleShot(true);
    // The timer is also the context object, so releasing it drops the connection. The generation
    // check covers a newer start made before the old timer is released.
    QObject::connect(m_retryTimer.get(), &ClockTimer::timeout, m_retryTimer.get(),
                     [this, request = std::move(request), generation] {
                         if (generation == m_generation && !m_disposed)
                             startPlaybackWithRetryAndPosition(request, generation);
                     });
    m_retryTimer->start(delayMs);
}

// The failed player is already released when this runs. The state goes back to idle before the
// signals, so their listeners see a unit that is no longer loading.
void PlaybackUnit::handleFinalError(const QString &title)
{
    zlog(QStringLiteral("💥 Todas as tentativas falharam: %1").arg(title));
    m_isVideoLoading = false;
    m_isRetrying = false;
    m_retryCount = 0;
    notify();
    emit offline(title);
    emit notice(QStringLiteral("%1 está temporariamente offline. Tente outro conteúdo.").arg(title), true);
}

void PlaybackUnit::initializeControlsController(const std::optional<Episode> &episode,
                                                const std::optional<SeriesItem> &series, bool live)
{
    // The controls need a live player; throwing here makes the attempt fail and go down the retry
    // path.
    if (!m_videoController)
        throw AppException(QStringLiteral("Nenhum reprodutor para os controles"));
    PlaybackControlsSettings settings;
    const QColor accent = m_browser.providerColor();
    settings.playedColor = accent;
    settings.handleColor = accent;
    settings.placeholderColor = accent;
    settings.isLive = live;
    m_controlsController = new PlaybackControls(m_videoController, std::move(settings), this);
    QObject::connect(m_controlsController, &PlaybackControls::fullScreenChanged, this, &PlaybackUnit::notify);
    // Emitted only for an episode whose series is known, and ahead of the playing signal of the
    // same start.
    if (series && episode)
        emit episodeStarted(*series, *episode);
}

// ---- stopping and releasing

MediaPlayer *PlaybackUnit::createPlayer(const QString &url)
{
    MediaPlayer *player = nullptr;
    // An installed factory replaces the mpv player completely; the parent, volume and mute below
    // are applied either way.
    if (m_factory) {
        player = m_factory(url);
    } else {
        MpvOptions options;
        const QString platform = QGuiApplication::platformName();
        // Without a GUI application, or on the offscreen and minimal platforms, there is nothing
        // to draw on, so the engine runs without video output.
        const bool canDraw = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                             && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
        options.video = canDraw ? MpvOptions::Video::Render : MpvOptions::Video::None;
        options.audio = true;
        if (const auto &service = m_browser.playlistService()) {
            options.scrub = service->masker();
        }
        player = new MpvPlayer(url, std::move(options));
    }
    player->setParent(this);
    // Volume and mute carry over from the previous player, where detachControllers() read them.
    player->setVolume(m_volume);
    player->setMuted(m_muted);
    return player;
}

// Cuts the unit loose from its player without waiting and returns that player, or null; the caller
// must dispose and delete it. Recovery and the retry timer are stopped as well, so neither can
// reopen a stream that is being released.
MediaPlayer *PlaybackUnit::detachControllers()
{
    cancelRecovery();
    m_resume.stopPositionMonitoring();
    // Sent while m_videoController and m_controlsController are still set, so listeners can still
    // reach them.
    emit playerReleased();
    if (m_retryTimer) {
        // May be the timer whose timeout is running right now.
        m_retryTimer->stop();
        m_retryTimer.release()->deleteLater();
    }
    if (PlaybackControls *controls = std::exchange(m_controlsController, nullptr)) {
        controls->dispose();
        controls->deleteLater();
    }
    MediaPlayer *player = std::exchange(m_videoController, nullptr);
    // A player that never opened is not asked for its volume, so the last values from one that did
    // are kept.
    if (player && player->isInitialized()) {
        m_volume = player->volume();
        m_muted = player->isMuted();
    }
    return player;
}

QCoro::Task<void> PlaybackUnit::disposeVideoControllers(bool waitUntilClosed)
{
    QPointer<PlaybackUnit> self(this);
    if (MediaPlayer *player = detachControllers()) {
        // dispose() returns at once; the engine is torn down off this thread.
        QPointer<MediaPlayer> guard(player);
        co_await player->dispose();
        // Taken before the player is scheduled for deletion, so that there is still something to
        // wait on below.
        QCoro::Task<void> closing = player->closed();
        if (guard)
            guard->deleteLater();
        if (!self)
            co_return;
        if (waitUntilClosed) {
            // The next stream's request goes once this one's connection is
            // closed, or after a short bound.
            try {
                // Running out of time and a failed close are treated alike: the next start goes
                // ahead after 300 ms at most.
                co_await Clock::instance().timeout(std::move(closing), kPreviousStreamCloseMs);
            } catch (...) {
            }
            if (!self)
                co_return;
        }
    }
    m_isRetrying = false;
    if (!m_disposed)
        notify();
}

QCoro::Task<void> PlaybackUnit::stopPlayer()
{
    QPointer<PlaybackUnit> self(this);
    ++m_generation; // anything still waiting for an earlier start stops here
    m_playingRequest.reset();
    // The player area goes idle at once, whatever the start was doing.
    m_isVideoLoading = false;
    m_isRetrying = false;
    // Sent before the release, while the player is still attached.
    emit stopping();
    co_await disposeVideoControllers();
    // The release may have suspended, and the unit may be gone or disposed by now; the idle texts
    // below need it alive.
    if (!self || self->m_disposed)
        co_return;
    m_currentTitle = kIdleTitle;
    m_currentDescription = kIdleDescription;
    m_currentContentId.clear();
    m_currentChannelId.clear();
    m_isVideoLoading = false;
    m_isRetrying = false;
    m_retryCount = 0;
    notify();
    emit stopped();
    zlog(QStringLiteral("⏹️ Player fechado"));
}

void PlaybackUnit::dispose()
{
    // Set first, so that notify() emits nothing during the teardown. Nothing is awaited here: the
    // player is told to dispose and is deleted later by the event loop.
    m_disposed = true;
    ++m_generation;
    m_playingRequest.reset();
    if (MediaPlayer *player = detachControllers()) {
        player->dispose();
        player->deleteLater();
    }
    m_isRetrying = false;
}

void PlaybackUnit::testVideoPlayer()
{
    Channel channel;
    channel.id = QStringLiteral("test-001");
    channel.name = QStringLiteral("Vídeo de Teste (Big Buck Bunny)");
    channel.url = testVideoUrl();
    channel.group = QStringLiteral("Teste");
    channel.category = QStringLiteral("Teste");
    channel.isLive = false;
    channel.streamType = QStringLiteral("video");
    channel.streamId = QStringLiteral("test-001");
    zlog(QStringLiteral("🧪 Teste do player: %1").arg(channel.url));
    // Works because a QCoro task runs at once up to its first real suspension:
    // startPlaybackWithPosition() reads the flag before playContent() returns here. Clearing it
    // afterwards covers a start that ended before reaching that point.
    m_playSelfTestUrl = true;
    playContent(std::move(channel));
    m_playSelfTestUrl = false;
}

/*
 * Joins the main screen's units: it builds them on one another, connects their signals and turns
 * row actions from the list into playback. Playback signals go to the zapping, guide, catch-up,
 * series and resume units, and then refreshLive() redraws the panel and banner; changes of lists,
 * favourites or the continue list go through refreshLists(), which ends in refreshLive() too. The
 * units share one preferences pointer, which stays null until initState() runs, so they are given
 * a function that reads it. dispose() shuts the units down once, whether called directly or by the
 * destructor.
 */
#include "player_screen_state.h"

#include "app/app_shell.h"

#include "core/failure.h"
#include "core/log.h"
#include "core/preferences_store.h"
#include "services/xtream_service.h"

#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

using namespace content;


namespace {
constexpr int kErrorSnackMs = 5'000;
constexpr int kSuccessSnackMs = 3'000;
} // namespace

// The units refer to one another, so the order in which they are built matters. m_playback takes
// m_resume by reference while m_resume needs the player of m_playback; the function passed to
// m_resume breaks that circle by looking the player up only when called. The preferences are
// passed the same way because m_prefs is filled in later, by initializePreferences().
PlayerScreenState::PlayerScreenState(QObject *parent)
    : QObject(parent), m_favorites([this] { return m_prefs; }),
      m_continue(m_favorites, [this] { return m_prefs; }), m_locks([this] { return m_prefs; }),
      m_browsing(m_favorites, m_continue, m_locks),
      m_contentModel(new ContentListModel(this)), m_selectorModel(new SelectorListModel(this)),
      m_resume([this] { return m_playback.videoController(); }, [this] { return m_prefs; }),
      m_playback(m_browsing, m_resume, m_continue),
      m_series(m_browsing, m_playback, m_resume, m_continue, [this] { return m_prefs; }),
      m_guide(m_browsing, m_playback), m_zapping(m_playback, m_browsing, *m_contentModel, m_guide),
      m_numbers(m_playback, m_browsing),
      m_guideGrid(m_browsing, m_playback, [this] {
          // The full guide's cache lives beside the preferences store.
          return m_prefs ? QFileInfo(m_prefs->path()).absolutePath() : QString();
      }),
      m_sleepTimer(m_playback),
      m_catchup(m_browsing, m_playback)
{
    m_contentModel->setFavoriteTest([this](const ContentItem &item) { return m_favorites.isFavorite(&item); });
    m_contentModel->setNumberLookup([this](const ContentItem &item) {
        // A live entry stored in a special list is a record, not a Channel, yet carries its
        // channel's number; everything else gets 0.
        const bool channel = std::holds_alternative<Channel>(item)
                             || (isSpecialRecord(item) && getContentType(item) == kLive);
        return channel ? m_numbers.numberOf(getContentId(item)) : 0;
    });

    // What plays: the guide, zapping and position memory follow the session.
    connect(&m_playback, &PlaybackUnit::started, this, [this](const PlaybackRequest &request) {
        // The units take in the new request before refreshLive(), so the panel and banner are not
        // redrawn from the previous content. If the content isn't in the list on screen, rowOf()
        // gives a negative row and no row is announced.
        m_zapping.playbackStarted(request);
        m_guide.playbackStarted(request);
        m_catchup.playbackStarted(request);
        refreshLive();
        if (const int row = m_contentModel->rowOf(request.contentId); row >= 0)
            emit playingRowChanged(row);
    });
    connect(&m_playback, &PlaybackUnit::stopped, this, [this] {
        // Each unit drops what it holds of the closed content first; refreshLive() comes last so
        // that it shows the state after all of them.
        m_sleepTimer.playbackStopped();
        m_series.endSeries();
        m_catchup.playbackStopped();
        m_guide.playbackStopped();
        m_zapping.playbackStopped();
        refreshLive();
    });
    // This signal comes again after a recovery, so monitoring can be started more than once for
    // the same content.
    connect(&m_playback, &PlaybackUnit::playing, this, [this](const PlaybackRequest &request) {
        // Live channels and catch-up programmes keep no position.
        if (!request.live && !request.catchup)
            m_resume.startPositionMonitoring(request.contentId);
    });

    // A release also happens between two attempts of one start, not just when the viewer closes
    // the player.
    connect(&m_playback, &PlaybackUnit::playerReleased, this, [this] { m_guide.stopEpgAutoUpdate(); });
    // An episode: its end is watched for the next one; closing the player drops the prompt at once.
    connect(&m_playback, &PlaybackUnit::episodeStarted, this,
            [this](const SeriesItem &series, const Episode &episode) { m_series.setupEpisodeEndListener(series, episode); });
    connect(&m_playback, &PlaybackUnit::stopping, this, [this] { m_series.setNextEpisodePromptShown(false); });
    // A tap on a series, or on a stored entry, goes to the series feature.
    m_playback.setSeriesRoutes({
        [this](SeriesItem series) { return m_series.playSeriesContent(std::move(series)); },
        [this](ContentRecord record) { return m_series.playSeriesFromContinueWatching(std::move(record)); },
        [this](const QString &id, const QString &type) { return m_series.findOriginalContent(id, type); },
    });

    // Dialogs and message bars.
    connect(&m_resume, &ResumeUnit::continueDialog, this, &PlayerScreenState::continueDialog);
    connect(&m_series, &SeriesUnit::nextEpisodeDialog, this, &PlayerScreenState::nextEpisodeDialog);
    connect(&m_series, &SeriesUnit::nextEpisodeDialogWithdrawn, this, &PlayerScreenState::nextEpisodeDialogWithdrawn);
    connect(&m_playback, &PlaybackUnit::offline, this, &PlayerScreenState::offlineDialog);
    // One handler for all the units' messages, so the colour and duration are decided in
    // showError() and showSuccess() alone.
    const auto notice = [this](const QString &message, bool error) {
        error ? showError(message) : showSuccess(message);
    };
    connect(&m_favorites, &FavoritesUnit::notice, this, notice);
    connect(&m_playback, &PlaybackUnit::notice, this, notice);
    connect(&m_series, &SeriesUnit::notice, this, notice);
    connect(&m_locks, &CategoryLocks::notice, this, notice);
    connect(&m_catchup, &CatchupUnit::notice, this, notice);

    // Hidden and locked categories: the selectors and lists follow them.
    connect(&m_locks, &CategoryLocks::choicesChanged, &m_browsing, &BrowsingUnit::locksChanged);
    connect(&m_locks, &CategoryLocks::relocked, &m_browsing, &BrowsingUnit::relocked);
    // The TV guide lists every channel it may: an open one closes when the locks close again.
    connect(&m_locks, &CategoryLocks::relocked, &m_guideGrid, &GuideGridUnit::close);

    connect(&m_browsing, &BrowsingUnit::tabSwitched, this, [this] { m_series.clearSeriesSelection(); });
    connect(&m_browsing, &BrowsingUnit::listLoaded, this, &PlayerScreenState::releaseHeapWhenSettled);

    // The lists on screen.
    connect(&m_browsing, &BrowsingUnit::listsChanged, this, &PlayerScreenState::refreshLists);
    // The continue list is told first, then the favourite marks are renewed, and the rows are
    // rebuilt last, since the list on screen may itself depend on the favourites.
    connect(&m_favorites, &FavoritesUnit::favoritesChanged, this, [this](const QString &type) {
        m_continue.favoritesChanged(type);
        m_contentModel->refreshFavorites();
        refreshLists();
    });
    connect(&m_continue, &ContinueWatchingUnit::listChanged, this, &PlayerScreenState::refreshLists);

    // The guide panel and the zapping banner.
    connect(&m_playback, &PlaybackUnit::infoChanged, this, &PlayerScreenState::refreshLive);
    // One start can raise several of these signals, so refreshLive() has to give the same result
    // when run repeatedly.
    connect(&m_playback, &PlaybackUnit::playerChanged, this, &PlayerScreenState::refreshLive);
    connect(&m_playback, &PlaybackUnit::preparingChanged, this, &PlayerScreenState::refreshLive);
    connect(&m_guide, &GuideUnit::programmesChanged, this, &PlayerScreenState::refreshLive);
    // "Assistir do início" on the panel, and the grid's catch-up starts.
    connect(m_guide.panel(), &GuidePanel::startOverRequested, this, [this] {
        // startOver() may have nothing to offer, and then the request is dropped. Otherwise the
        // result is a local copy whose parts can be moved into the catch-up unit.
        if (auto startOver = m_guide.startOver())
            m_catchup.play(std::move(startOver->channel), std::move(startOver->programme), std::move(startOver->guide));
    });
    m_guideGrid.setCatchupRoute([this](Channel channel, EpgProgram programme, std::vector<EpgProgram> schedule) {
        m_catchup.play(std::move(channel), std::move(programme), std::move(schedule));
    });
    AppShell::prepareForCatalogues();
}

PlayerScreenState::~PlayerScreenState() { dispose(); }

void PlayerScreenState::releaseHeapWhenSettled()
{
    // Loads that follow one another (category after category) reuse the
    // freed blocks of the one before; they go back only once loads stop.
    constexpr qint64 kSettleMs = 5000;
    // The timer is made once and started anew by each loaded list. With lists arriving at 0, 3 and
    // 6 s, the heap is released once, at 11 s.
    if (!m_heapRelease) {
        m_heapRelease = Clock::instance().createTimer();
        m_heapRelease->setSingleShot(true);
        // The release runs on a pool thread to keep it off this one. The inner function captures
        // nothing, so it can still run after this object is gone.
        connect(m_heapRelease.get(), &ClockTimer::timeout, this,
                [] { QThreadPool::globalInstance()->start([] { AppShell::releaseFreedHeap(); }); });
    }
    m_heapRelease->start(kSettleMs);
}

void PlayerScreenState::setApprovalJson(const QString &json)
{
    // Setting the same text again neither resets the browser's approval nor signals a change.
    if (json == m_approvalJson)
        return;
    m_approvalJson = json;
    // Unreadable text leaves this empty object in place, and it is handed on like any other
    // approval; m_approvalJson still keeps the text as received.
    Json approval = Json::object();
    try {
        approval = Json::parse(json.toStdString());
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Resposta de aprovação ilegível: %1").arg(QString::fromUtf8(e.what())));
    }
    m_browsing.setApproval(std::move(approval));
    emit approvalJsonChanged();
}

void PlayerScreenState::setApprovalData(Json approval)
{
    m_browsing.setApproval(std::move(approval));
    // The text is taken from the browser's copy because approval was moved away on the line
    // before.
    m_approvalJson = QString::fromStdString(m_browsing.approval().dump());
    emit approvalJsonChanged();
}

void PlayerScreenState::initState()
{
    if (m_initialized)
        return;
    m_initialized = true;
    initializePreferences();
}

void PlayerScreenState::initializePreferences()
{
    // If the store can't be opened, m_prefs stays null and the loading below goes on regardless,
    // so code that asks for the preferences must accept null.
    try {
        m_prefs = &PreferencesStore::instance();
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Armazenamento indisponível: %1").arg(failureText(e)));
    }
    m_continue.loadAllContinueWatching();
    m_favorites.loadAllFavorites();
    m_locks.load();
    // Browsing starts last because it is built on the continue list, favourites and locks loaded
    // just above.
    m_browsing.initializeFromApprovalData();
}

void PlayerScreenState::dispose()
{
    if (m_disposed)
        return;
    // Set before the units shut down, so a signal one of them raises meanwhile finds
    // refreshLists() and refreshLive() already closed.
    m_disposed = true;
    m_locks.dispose();
    m_browsing.dispose();
    m_playback.dispose();
    m_guide.dispose();
    m_zapping.dispose();
    m_numbers.dispose();
    m_guideGrid.dispose();
    m_sleepTimer.dispose();
    m_catchup.dispose();
    m_resume.stopPositionMonitoring();
    m_series.dispose();
}

void PlayerScreenState::toggleFavoriteAt(int row)
{
    const ContentItem *item = m_contentModel->itemAt(row);
    // Entries of the special lists are stored records, not catalogue items, and can't be toggled
    // from here.
    if (!item || isSpecialRecord(*item))
        return;
    m_favorites.toggleFavorite(*item);
}

void PlayerScreenState::activateAt(int row)
{
    const ContentItem *item = m_contentModel->itemAt(row);
    if (!item)
        return;
    zlog(QStringLiteral("👆 Selecionado: %1").arg(getContentName(*item)));
    emit contentActivated(row);
    // Activating what already plays enlarges it instead of starting it over. While it is still
    // being prepared there may be no controls yet, and then only playerRequested goes out.
    if (isPlayingAt(row)) {
        if (PlaybackControls *controls = m_playback.controlsController())
            controls->setFullScreen(true);
        emit playerRequested(true);
        return;
    }
    // playContent() takes its item by value, so the coroutine keeps its own copy even if the list
    // changes while it waits.
    m_playback.playContent(*item);
}

bool PlayerScreenState::isPlayingAt(int row) const
{
    const ContentItem *item = m_contentModel->itemAt(row);
    // The empty check keeps an item without an id from matching when nothing plays.
    if (!item || m_playback.currentContentId().isEmpty() || getContentId(*item) != m_playback.currentContentId())
        return false;
    // A matching id isn't enough: with neither controls nor a preparing panel, a tap has to start
    // the item, not ask for full screen.
    return m_playback.controlsController() || m_playback.isVideoLoading();
}

// Announces the playing row again for the list now on screen, where it may have another position
// or be absent; absent means no signal.
void PlayerScreenState::followPlaying()
{
    if (!m_playback.controlsController() && !m_playback.isVideoLoading())
        return;
    if (const int row = m_contentModel->rowOf(m_playback.currentContentId()); row >= 0)
        emit playingRowChanged(row);
}

void PlayerScreenState::togglePauseAt(int row, bool orPlay)
{
    // While the item is still being prepared the key does nothing, even with orPlay, so a second
    // press can't restart it.
    if (isPlayingAt(row)) {
        if (PlaybackControls *controls = m_playback.controlsController())
            controls->togglePause();
        return;
    }
    if (orPlay)
        activateAt(row);
}

void PlayerScreenState::testVideoPlayer() { m_playback.testVideoPlayer(); }

void PlayerScreenState::refreshLists()
{
    if (m_disposed)
        return;
    // The list is fetched once so that the model gets the rows computed from the very list it
    // shows.
    const ContentListPtr source = m_browsing.currentSource();
    m_contentModel->show(source, m_browsing.filterRows(source));
    // Numbers are refreshed after the new list is in place, and the model rereads them only if
    // they changed.
    if (m_numbers.refresh())
        m_contentModel->refreshNumbers();
    m_selectorModel->setSelectors(m_browsing.selectors());
    // Zapping moves through the list on screen; the guide finds the playing channel in the loaded lists.
    refreshLive();
}

void PlayerScreenState::refreshLive()
{
    if (m_disposed)
        return;
    m_guide.refreshPanel();
    m_zapping.refresh();
}

void PlayerScreenState::showError(const QString &message) { emit snackBar(message, QStringLiteral("red"), kErrorSnackMs); }

void PlayerScreenState::showSuccess(const QString &message)
{
    emit snackBar(message, QStringLiteral("green"), kSuccessSnackMs);
}

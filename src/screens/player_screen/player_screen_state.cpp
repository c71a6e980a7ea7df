/*
 * Builds the main screen's units, connects their signals and passes the screen's calls on to them.
 * Changes in the lists lead to refreshLists and changes in playback or the guide to refreshLive,
 * which hand the models and the live panels their current content. Start-up opens the store before
 * the stored lists are read through it, and then starts browsing. Closing runs once, whether the
 * screen or the destructor asks for it, and from then on both refreshes do nothing.
 */
#include "player_screen_state.h"

#include "app/app_shell.h"

#include "core/failure.h"
#include "core/log.h"
#include "core/preferences_store.h"
#include "services/xtream_service.h"

#include <QPointer>
#include <QThreadPool>

using namespace content;

const QString PlayerScreenState::kFavoritesCategoryId = QStringLiteral("favorites_special");
const QString PlayerScreenState::kContinueCategoryId = QStringLiteral("continue_special");

namespace {
constexpr int kErrorSnackMs = 5'000;
constexpr int kSuccessSnackMs = 3'000;
} // namespace

PlayerScreenState::PlayerScreenState(QObject *parent)
    : QObject(parent), m_browsing(*this), m_favorites(*this), m_continue(*this, m_favorites),
      m_contentModel(new ContentListModel(this)), m_selectorModel(new SelectorListModel(this)), m_playback(*this),
      m_resume(*this), m_series(*this), m_guide(*this), m_zapping(*this)
{
    // The model is given a function and not a copy of the ids, so each answer reflects the
    // favourites at the moment of asking.
    m_contentModel->setFavoriteTest([this](const ContentItem &item) { return m_favorites.isFavorite(&item); });

    // What plays: the guide, zapping and position memory follow the session.
    connect(&m_playback, &PlaybackUnit::started, this, [this](const PlaybackRequest &request) {
        m_zapping.playbackStarted(request);
        m_guide.playbackStarted(request);
        // Comes last so that the refresh sees the request both units have just taken over.
        refreshLive();
    });
    connect(&m_playback, &PlaybackUnit::stopped, this, [this] {
        m_guide.playbackStopped();
        m_zapping.playbackStopped();
        refreshLive();
    });
    connect(&m_playback, &PlaybackUnit::playing, this, [this](const PlaybackRequest &request) {
        // Live requests are left out. For the others the position is watched under the request's
        // contentId.
        if (!request.live)
            m_resume.startPositionMonitoring(request.contentId);
    });

    // The lists on screen.
    connect(&m_browsing, &BrowsingUnit::listsChanged, this, &PlayerScreenState::refreshLists);
    connect(&m_favorites, &FavoritesUnit::favoritesChanged, this, [this](const QString &type) {
        // Continue-watching tiles carry a favourite mark, so their built list must be forgotten
        // before refreshLists fetches it. In the other order the old mark would stay on screen.
        m_continue.favoritesChanged(type);
        m_contentModel->refreshFavorites();
        refreshLists();
    });
    connect(&m_continue, &ContinueWatchingUnit::listChanged, this, &PlayerScreenState::refreshLists);

    // The guide panel and the zapping banner.
    connect(&m_playback, &PlaybackUnit::infoChanged, this, &PlayerScreenState::refreshLive);
    connect(&m_playback, &PlaybackUnit::playerChanged, this, &PlayerScreenState::refreshLive);
    connect(&m_playback, &PlaybackUnit::preparingChanged, this, &PlayerScreenState::refreshLive);
    connect(&m_guide, &GuideUnit::programmesChanged, this, &PlayerScreenState::refreshLive);
    AppShell::prepareForCatalogues();
}

// Covers a screen destroyed without being closed first. After an earlier dispose() this does
// nothing.
PlayerScreenState::~PlayerScreenState() { dispose(); }

void PlayerScreenState::releaseHeapWhenSettled()
{
    // Loads that follow one another (category after category) reuse the
    // freed blocks of the one before; they go back only once loads stop.
    constexpr qint64 kSettleMs = 5000;
    // The timer is created on first use and then kept, so the connection is made only once.
    if (!m_heapRelease) {
        m_heapRelease = Clock::instance().createTimer();
        m_heapRelease->setSingleShot(true);
        // The release runs on a pool thread, which keeps its duration off the thread that draws
        // the screen.
        connect(m_heapRelease.get(), &ClockTimer::timeout, this,
                [] { QThreadPool::globalInstance()->start([] { AppShell::releaseFreedHeap(); }); });
    }
    // Each call starts the wait again: loads ending at 0 s and 3 s lead to one release at 8 s.
    m_heapRelease->start(kSettleMs);
}

void PlayerScreenState::setApprovalJson(const QString &json)
{
    // Texts are compared, not their meaning, so the same JSON with other spacing counts as a
    // change.
    if (json == m_approvalJson)
        return;
    m_approvalJson = json;
    Json approval = Json::object();
    try {
        approval = Json::parse(json.toStdString());
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Resposta de aprovação ilegível: %1").arg(QString::fromUtf8(e.what())));
    }
    // Unreadable text, or valid JSON such as [1] that is not an object, leaves an empty object, so
    // readers can look up keys without checking the kind. The text itself is kept as it was
    // received.
    m_approvalData = approval.is_object() ? std::move(approval) : Json::object();
    emit approvalJsonChanged();
}

void PlayerScreenState::setApprovalData(Json approval)
{
    m_approvalData = approval.is_object() ? std::move(approval) : Json::object();
    // The text is made from the accepted object, so the two agree: passing a number gives "{}".
    // Unlike setApprovalJson, this announces a change on every call.
    m_approvalJson = QString::fromStdString(m_approvalData.dump());
    emit approvalJsonChanged();
}

void PlayerScreenState::initState()
{
    if (m_initialized)
        return;
    // Set before the work begins, so a call arriving during start-up is ignored too.
    m_initialized = true;
    initializePreferences();
}

// Start-up goes on without a store: m_prefs stays null, reading the stored lists then fails with a
// log line, and browsing still begins.
void PlayerScreenState::initializePreferences()
{
    try {
        m_prefs = &PreferencesStore::instance();
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Armazenamento indisponível: %1").arg(failureText(e)));
    }
    m_continue.loadAllContinueWatching();
    m_favorites.loadAllFavorites();
    // The task is not awaited, so this method can return while the catalogue is still loading.
    m_browsing.initializeFromApprovalData();
}

void PlayerScreenState::dispose()
{
    if (m_disposed)
        return;
    // Set before the units are stopped, so a signal sent while they stop finds refreshLists and
    // refreshLive already inactive.
    m_disposed = true;
    m_playback.dispose();
    stopEpgAutoUpdate();
    m_resume.stopPositionMonitoring();
    m_series.endSeries();
    // An opening still waiting for its chooser ends without a choice.
    m_series.chooser()->close();
}

void PlayerScreenState::toggleFavoriteAt(int row)
{
    const ContentItem *item = m_contentModel->itemAt(row);
    // Rows without an item and special records are passed over silently, so neither reaches the
    // stored favourites.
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
    m_playback.playContent(*item);
}

void PlayerScreenState::testVideoPlayer() { m_playback.testVideoPlayer(); }

void PlayerScreenState::clearSeriesSelection() { m_series.clearSeriesSelection(); }

void PlayerScreenState::refreshLists()
{
    if (m_disposed)
        return;
    // The source is fetched once and used for both arguments, because the filter returns indices
    // into that very list. Rows 1 and 3 mean its second and fourth items, and no filter means the
    // whole list.
    const ContentListPtr source = m_browsing.currentSource();
    m_contentModel->show(source, m_browsing.filterRows(source));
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

void PlayerScreenState::showContentOfflineDialog(const QString &title) { emit offlineDialog(title); }

// ---- resume, series and guide panel: the entry points playback calls

QCoro::Task<void> PlayerScreenState::playSeriesFromContinueWatching(ContentRecord record)
{
    return m_series.playSeriesFromContinueWatching(std::move(record));
}

QCoro::Task<void> PlayerScreenState::playSeriesContent(SeriesItem series)
{
    return m_series.playSeriesContent(std::move(series));
}

// ---- stored lists

QStringList readStoredTextList(PreferencesStore *prefs, const QString &key)
{
    // Throwing, instead of returning an empty list, stops toggleFavorite and
    // saveToContinueWatching before they write.
    if (!prefs)
        throw StoreError(QStringLiteral("store not ready"));
    const StoreValue<QStringList> stored = prefs->getStringList(key);
    // A value of another kind is not treated as empty, since a caller would then append to nothing
    // and overwrite it. Only an absent key gives an empty list.
    if (stored.wrongType())
        throw StoreError(QStringLiteral("'%1' holds a %2, not a list of texts").arg(key, prefs->typeOf(key)));
    return stored.valueOr({});
}

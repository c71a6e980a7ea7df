// The live guide panel: loading a channel's guide, the programme on air and
// its 30 s refresh on the Clock, and what the panel shows.

#include "live/guide_panel.h"

#include "live/guide_panel.h"
#include "catalogue/catalogue_browser.h"
#include "playback/playback_session.h"

#include "core/clock.h"
#include "core/failure.h"
#include "core/log.h"
#include "services/catchup/catchup_address.h"
#include "services/xtream_service.h"

#include <QPointer>

using namespace content;

namespace {
} // namespace

// The comparison covers every field, so a step in currentProgress alone is enough to notify QML.
void GuidePanel::setView(GuidePanelView view)
{
    if (view == m_view)
        return;
    m_view = std::move(view);
    emit changed();
}

// The panel is a child of this unit, so Qt deletes it along with the unit.
GuideUnit::GuideUnit(const BrowsingUnit &browser, const PlaybackUnit &playback, QObject *parent)
    : QObject(parent), m_browser(browser), m_playback(playback), m_panel(new GuidePanel(this))
{
}

void GuideUnit::dispose()
{
    // Loads waiting on the service test this flag when they resume and return before touching the
    // kept guides.
    m_disposed = true;
    stopEpgAutoUpdate();
}

GuideUnit::~GuideUnit() = default;

// The pointer leads into the cache: it holds only until clear() or until a load replaces or erases
// this channel's entry.
const std::vector<EpgProgram> *GuideUnit::cachedPrograms(const QString &channelId) const
{
    const auto it = m_epgCache.find(channelId);
    return it == m_epgCache.end() ? nullptr : &it->second;
}

void GuideUnit::playbackStarted(const PlaybackRequest &request)
{
    // Clearing comes before the load, so the previous channel's programmes are gone while the new
    // guide is fetched. A timer still running from that channel finds nothing to update and idles
    // until the load restarts it.
    clear();
    if (request.channel)
        loadEpgForChannel(*request.channel);
    else
        stopEpgAutoUpdate();
}

void GuideUnit::playbackStopped()
{
    stopEpgAutoUpdate();
    clear();
}

// The channel is taken by value because the coroutine outlives the call: a reference could dangle
// once the load is suspended.
QCoro::Task<void> GuideUnit::loadEpgForChannel(Channel channel)
{
    // Held for the whole load: the screen may drop its service meanwhile.
    const std::shared_ptr<IPlaylistService> service = m_browser.playlistService();
    if (!service) {
        zlog(QStringLiteral("❌ Serviço de playlist não disponível"));
        co_return;
    }
    // Becomes null if the unit is destroyed during the wait. After the co_await it must be tested
    // before any member is used; id, channel and service live in the coroutine's own frame and
    // stay valid.
    QPointer<GuideUnit> self(this);
    const QString id = channel.id;
    zlog(QStringLiteral("📡 Carregando EPG para: %1 (ID: %2)").arg(channel.name, id));
    ++m_loadsUnderWay;
    m_isLoadingEpg = true;
    emit programmesChanged();

    std::exception_ptr failure;
    try {
        std::vector<EpgProgram> programs = co_await service->getEpgForChannel(id);
        // Returns without loadEnded(), since there is no unit left to update or it has been
        // disposed.
        if (!self || self->m_disposed)
            co_return;
        if (!programs.empty()) {
            const size_t count = programs.size();
            m_epgCache[id] = std::move(programs);
            // Runs before the timer starts, so the programme on air is known at once rather than
            // after the first 30 s tick. It also creates the map entry that is read for the log
            // line below.
            updateCurrentEpg(id);
            startEpgAutoUpdate();
            zlog(QStringLiteral("✅ EPG carregado: %1 programas para %2").arg(count).arg(channel.name));
            if (const std::optional<EpgProgram> &onAir = m_currentPrograms[id]) {
                zlog(QStringLiteral("📺 No ar: %1 (%2) - %3%")
                         .arg(onAir->title, onAir->timeRange())
                         .arg(onAir->progress() * 100, 0, 'f', 1));
            }
        } else {
            zlog(QStringLiteral("⚠️ Nenhum dado EPG encontrado para: %1").arg(channel.name));
            // An empty guide drops both entries, so an older guide of this channel cannot stay on
            // the panel.
            m_epgCache.erase(id);
            m_currentPrograms.erase(id);
        }
        loadEnded();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->m_disposed)
        co_return;
    // The failure text passes through the service's masker before it is logged. From here on a
    // failed load ends like an empty one.
    zlog(QStringLiteral("❌ Erro ao carregar EPG para %1: %2").arg(channel.name, service->masker()(failureText(failure))));
    m_epgCache.erase(id);
    m_currentPrograms.erase(id);
    loadEnded();
}

void GuideUnit::loadEnded()
{
    // Loading while any load is still under way: a late load of a channel
    // started earlier does not end the newer one's.
    m_loadsUnderWay = std::max(0, m_loadsUnderWay - 1);
    // With A started and then B the count is 2; when A ends it is 1 and loading stays true, and
    // when B ends it is 0. The signal goes out either way, because the programmes may have changed
    // even if the flag did not.
    m_isLoadingEpg = m_loadsUnderWay > 0;
    emit programmesChanged();
}

// Looks only in the kept guide. When nothing is on air the channel keeps an entry holding nullopt,
// so later ticks go on looking for it and pick up the next programme once it has begun.
void GuideUnit::updateCurrentEpg(const QString &channelId)
{
    const auto it = m_epgCache.find(channelId);
    if (it == m_epgCache.end() || it->second.empty()) {
        m_currentPrograms[channelId] = std::nullopt;
        return;
    }
    const qint64 now = Clock::instance().nowMs();
    std::optional<EpgProgram> onAir;
    for (const EpgProgram &program : it->second) {
        // Both bounds are exclusive, and the first match wins if programmes overlap.
        if (program.start.toMSecsSinceEpoch() < now && now < program.end.toMSecsSinceEpoch()) {
            onAir = program;
            break;
        }
    }
    if (onAir)
        zlog(QStringLiteral("🔄 EPG Atualizado: %1 (%2)").arg(onAir->title, onAir->timeRange()));
    else
        zlog(QStringLiteral("🔄 EPG Atualizado: Nenhum programa no ar"));
    m_currentPrograms[channelId] = std::move(onAir);
}

void GuideUnit::startEpgAutoUpdate()
{
    // Stopping the old timer first leaves one timer at most, and the next tick comes a full
    // interval after this call.
    stopEpgAutoUpdate();
    m_epgTimer = Clock::instance().createTimer();
    m_epgTimer->setSingleShot(false);
    // The timer is its own context object, so the connection ends with it.
    connect(m_epgTimer.get(), &ClockTimer::timeout, m_epgTimer.get(), [this] {
        if (m_currentPrograms.empty() || m_disposed)
            return;
        // The ids are copied first because updateCurrentEpg() writes to the map being walked.
        std::vector<QString> ids;
        for (const auto &entry : m_currentPrograms)
            ids.push_back(entry.first);
        for (const QString &id : ids)
            updateCurrentEpg(id);
        emit programmesChanged();
    });
    m_epgTimer->start(kRefreshMs);
}

void GuideUnit::stopEpgAutoUpdate()
{
    if (m_epgTimer) {
        // May be stopped from inside its own tick.
        m_epgTimer->stop();
        // Releasing the pointer makes isRefreshing() false at once, while the timer object itself
        // is deleted later by the event loop.
        m_epgTimer.release()->deleteLater();
    }
}

// Neither stops the timer nor emits a signal; callers that need these do them separately.
void GuideUnit::clear()
{
    m_epgCache.clear();
    m_currentPrograms.clear();
}

std::optional<Channel> GuideUnit::findCurrentChannel() const
{
    const QString &id = m_playback.currentChannelId();
    // Without this test, an empty id could match a channel whose own id is empty.
    if (id.isEmpty())
        return std::nullopt;
    for (const ContentList *list : m_browser.loadedLists(kLive)) {
        for (const ContentItem &item : list->items) {
            const auto *channel = std::get_if<Channel>(&item);
            // Returns a copy, so the result does not depend on the browser's lists staying loaded.
            if (channel && channel->id == id)
                return *channel;
        }
    }
    return std::nullopt;
}

GuidePanelView GuideUnit::buildEpgInfo()
{
    if (m_playback.currentContentId().isEmpty() || !m_playback.hasActivePlayer()
        || m_browser.getCurrentType() != kLive) {
        // Forgetting the last line lets the same text be logged again when the panel comes back.
        m_lastLine.clear();
        return {};
    }
    const std::optional<Channel> channel = findCurrentChannel();
    if (!channel) {
        logOnce(QStringLiteral("❌ Canal atual não encontrado para EPG"));
        return {};
    }
    const auto programIt = m_currentPrograms.find(channel->id);
    const std::optional<EpgProgram> onAir =
        programIt != m_currentPrograms.end() ? programIt->second : std::optional<EpgProgram>();
    const auto guideIt = m_epgCache.find(channel->id);
    const std::vector<EpgProgram> *guide = guideIt != m_epgCache.end() ? &guideIt->second : nullptr;
    // With neither a programme on air nor a kept guide the panel stays hidden, even while a load
    // is under way.
    if (!onAir && (!guide || guide->empty())) {
        m_lastLine.clear();
        return {};
    }
    logOnce(QStringLiteral("📺 EPG de %1: no ar %2, %3 programas carregados")
                .arg(channel->name, onAir ? onAir->title : QStringLiteral("Nenhum"))
                .arg(guide ? guide->size() : 0));
    GuidePanelView view = buildCompactEpg(onAir, guide, m_isLoadingEpg);
    // hasCurrent is set only when onAir holds a value, so the order of these tests guards the
    // dereference. It is false while loading, which also withholds the start-over offer.
    view.startOver = view.hasCurrent && view.currentIsNow
                     && catchup::isPlayable(*channel, *onAir, Clock::instance().now());
    return view;
}

std::optional<GuideUnit::StartOver> GuideUnit::startOver() const
{
    const std::optional<Channel> channel = findCurrentChannel();
    if (!channel)
        return std::nullopt;
    const auto programIt = m_currentPrograms.find(channel->id);
    if (programIt == m_currentPrograms.end() || !programIt->second)
        return std::nullopt;
    const EpgProgram &onAir = *programIt->second;
    // Tested again at the moment of the request: the kept programme is refreshed every 30 s and
    // may have ended since the last tick.
    if (!onAir.isNow() || !catchup::isPlayable(*channel, onAir, Clock::instance().now()))
        return std::nullopt;
    const auto guideIt = m_epgCache.find(channel->id);
    std::vector<EpgProgram> guide = guideIt != m_epgCache.end() ? guideIt->second : std::vector<EpgProgram>{};
    return StartOver{*channel, onAir, std::move(guide)};
}

GuidePanelView GuideUnit::buildCompactEpg(const std::optional<EpgProgram> &onAir, const std::vector<EpgProgram> *guide,
                                          bool loading)
{
    GuidePanelView view;
    view.shown = true;
    view.badge = onAir.has_value();
    // Loading takes precedence over the programme on air, and that over the "no programme" text.
    // The badge above depends on onAir alone, so it can show together with the loading text.
    if (loading) {
        view.loading = true;
    } else if (onAir) {
        view.hasCurrent = true;
        view.currentTitle = onAir->title;
        view.currentStart = formatTime(onAir->start);
        // A programme that ended after the last lookup keeps its title here but loses the live
        // mark, and its progress becomes 0.
        view.currentIsNow = onAir->isNow();
        view.currentProgress = view.currentIsNow ? onAir->progress() : 0.0;
    } else if (guide && !guide->empty()) {
        view.noProgram = true;
    }
    if (guide && !loading) {
        for (const EpgProgram &program : *guide) {
            // Takes the first future programme in the guide's order, which is the next one only if
            // the guide is sorted by start time.
            if (!program.isFuture())
                continue;
            view.hasNext = true;
            view.nextTitle = program.title;
            view.nextStart = formatTime(program.start);
            view.nextEnd = formatTime(program.end);
            view.nextDescription = program.description.value_or(QString());
            break;
        }
    }
    return view;
}

QString GuideUnit::formatTime(const QDateTime &time) { return time.toLocalTime().toString(QStringLiteral("HH:mm")); }

// Tests the programmes directly instead of reading m_currentPrograms, so the titles do not wait
// for the next tick.
GuideUnit::Titles GuideUnit::titlesFor(const QString &channelId) const
{
    Titles titles;
    const auto it = m_epgCache.find(channelId);
    if (it == m_epgCache.end())
        return titles;
    for (const EpgProgram &program : it->second) {
        if (titles.onAir.isEmpty() && program.isNow())
            titles.onAir = program.title;
        if (titles.next.isEmpty() && program.isFuture())
            titles.next = program.title;
    }
    return titles;
}

void GuideUnit::refreshPanel() { m_panel->setView(buildEpgInfo()); }

void GuideUnit::logOnce(const QString &line)
{
    // Only a repeat of the latest line is dropped; two lines that alternate are logged each time.
    if (line == m_lastLine)
        return;
    m_lastLine = line;
    zlog(line);
}

// Zapping through the channels of the list on screen, with its banner.

#include "live/zapping.h"
#include "catalogue/catalogue_browser.h"
#include "catalogue/list_models.h"
#include "live/guide_panel.h"
#include "playback/playback_session.h"

#include "core/clock.h"
#include "core/log.h"

using namespace content;

// Steps through the live channels of the list on screen and opens only the one the viewer settles
// on. Each zap stores a pending row and content id, shows them through ZapBanner and restarts a
// pause timer, whose timeout runs openPending to hand the item to playback. Playback reports back
// through playbackStarted and playbackStopped, which drop the pending choice and keep m_currentId,
// the id zapping starts from. The list can change between these steps, so rows are found again by
// id before use.
void ZapBanner::setView(View view)
{
    if (view == m_view)
        return;
    m_view = std::move(view);
    emit changed();
}

ZappingUnit::ZappingUnit(PlaybackUnit &playback, const BrowsingUnit &browser, const ContentListModel &model,
                         const GuideUnit &guide, QObject *parent)
    : QObject(parent), m_playback(playback), m_browser(browser), m_model(model), m_guide(guide),
      m_banner(new ZapBanner(this))
{
}

void ZappingUnit::dispose()
{
    m_disposed = true;
    playbackStopped();
}

ZappingUnit::~ZappingUnit() = default;

bool ZappingUnit::playbackActive() const
{
    const PlaybackUnit &playback = m_playback;
    // Loading counts as active, so zapping on works before the first channel has a controller.
    return playback.isVideoLoading() || playback.videoController() || playback.controlsController();
}

bool ZappingUnit::canZap() const
{
    return !m_currentId.isEmpty() && m_playback.currentChannelId() == m_currentId && playbackActive()
           && m_browser.getCurrentType() == kLive && m_model.rowCount() > 0;
}

bool ZappingUnit::isChannelRow(int row) const
{
    const ContentItem *item = m_model.itemAt(row);
    if (!item)
        return false;
    if (std::holds_alternative<Channel>(*item))
        return true;
    return isSpecialRecord(*item) && recordText(std::get<ContentRecord>(*item), "type").value_or(QString()) == kLive;
}

// Only channel rows are compared, and the first match wins if an id appears twice.
std::optional<int> ZappingUnit::rowOf(const QString &contentId) const
{
    if (contentId.isEmpty())
        return std::nullopt;
    const ContentListModel *model = &m_model;
    for (int row = 0, count = model->rowCount(); row < count; ++row) {
        if (isChannelRow(row) && getContentId(*model->itemAt(row)) == contentId)
            return row;
    }
    return std::nullopt;
}

void ZappingUnit::zap(int step)
{
    if (step == 0 || !canZap())
        return;
    const int count = m_model.rowCount();
    // From the pending choice, else from the channel playing; a channel not in
    // the list starts from its ends.
    std::optional<int> from;
    // The pending row number may be stale if the list changed since the last press, so the id is
    // looked up again; if it is gone, the playing channel is the base.
    if (m_pendingRow)
        from = rowOf(m_pendingId);
    if (!from)
        from = rowOf(m_currentId);
    // Stepping down from -1 lands on row 0, and stepping up from count lands on count - 1.
    int row = from.value_or(step > 0 ? -1 : count);
    const int direction = step > 0 ? 1 : -1;
    bool found = false;
    // At most one full circle, so a list without channel rows ends the loop with nothing chosen.
    for (int i = 0; i < count && !found; ++i) {
        // Adding count keeps the remainder from going negative: with 5 rows, up from row 0 gives
        // -1, then 4.
        row = ((row + direction) % count + count) % count;
        found = isChannelRow(row);
    }
    if (!found)
        return;
    m_pendingRow = row;
    m_pendingId = getContentId(*m_model.itemAt(row));
    showBanner(row);

    dropTimer(m_pauseTimer);
    m_pauseTimer = Clock::instance().createTimer();
    m_pauseTimer->setSingleShot(true);
    QObject::connect(m_pauseTimer.get(), &ClockTimer::timeout, m_pauseTimer.get(), [this] { openPending(); });
    m_pauseTimer->start(kOpenPauseMs);
}

void ZappingUnit::openPending()
{
    dropTimer(m_pauseTimer);
    if (!m_pendingRow)
        return;
    // Cleared before the checks, so no early return leaves a choice pending.
    const QString id = std::exchange(m_pendingId, QString());
    m_pendingRow.reset();
    // Back on the channel already playing: nothing to open.
    if (id == m_currentId || !playbackActive() || m_disposed)
        return;
    // If the channel left the list during the pause, nothing opens and playback goes on.
    const std::optional<int> row = rowOf(id);
    if (!row)
        return;
    ContentItem item = *m_model.itemAt(*row);
    zlog(QStringLiteral("📺 Canal %1: %2").arg(*row + 1).arg(getContentName(item)));
    m_playback.playContent(std::move(item));
}

void ZappingUnit::playbackStarted(const PlaybackRequest &request)
{
    // Must come before m_currentId is set, because it clears it; a start without a channel
    // therefore leaves zapping off.
    playbackStopped();
    if (!request.channel)
        return;
    m_currentId = request.channel->id;
    // Restarting the same channel must not push it into m_previousChannel. After A then B, the
    // pair is B and A; going back to A makes it A and B, so previousChannel toggles.
    if (!m_lastChannel || m_lastChannel->id != request.channel->id) {
        m_previousChannel = std::exchange(m_lastChannel, *request.channel);
    }
}

void ZappingUnit::previousChannel()
{
    if (m_disposed || !m_lastChannel)
        return;
    const bool onLast = m_playback.currentChannelId() == m_lastChannel->id && playbackActive();
    const std::optional<Channel> &target = onLast ? m_previousChannel : m_lastChannel;
    // A channel of a category locked since it was watched waits for the PIN in its list.
    if (!target || m_browser.hiddenByLocks(kLive, ContentItem(*target)))
        return;
    zlog(QStringLiteral("↩️ Canal anterior: %1").arg(target->name));
    m_playback.playContent(*target);
}

void ZappingUnit::playbackStopped()
{
    // m_lastChannel is kept, so previousChannel can bring it back after a stop.
    m_currentId.clear();
    // A start from elsewhere (or a stop) drops the choice still pending.
    m_pendingRow.reset();
    m_pendingId.clear();
    dropTimer(m_pauseTimer);
}

void ZappingUnit::showBanner(int row)
{
    const ContentItem *item = m_model.itemAt(row);
    if (!item)
        return;
    // Kept apart from the pending id, which is cleared at opening while the banner stays up and
    // refresh still needs its titles.
    m_bannerId = getContentId(*item);
    const GuideUnit::Titles titles = m_guide.titlesFor(m_bannerId);
    ZapBanner::View view;
    view.shown = true;
    view.number = row + 1;
    view.name = getContentName(*item);
    view.onAirTitle = titles.onAir;
    view.nextTitle = titles.next;
    m_banner->setView(std::move(view));

    dropTimer(m_bannerTimer);
    m_bannerTimer = Clock::instance().createTimer();
    m_bannerTimer->setSingleShot(true);
    QObject::connect(m_bannerTimer.get(), &ClockTimer::timeout, m_bannerTimer.get(), [this] {
        dropTimer(m_bannerTimer);
        m_banner->setView({});
    });
    m_bannerTimer->start(kBannerMs);
}

void ZappingUnit::refresh()
{
    // canZap is computed on each read; m_canZap only remembers the last value announced, so the
    // signal fires on changes alone.
    if (const bool can = canZap(); can != m_canZap) {
        m_canZap = can;
        emit canZapChanged();
    }
    if (!m_banner->shown())
        return;
    // Only the titles are renewed; number and name stay as they were at the press.
    ZapBanner::View view = m_banner->view();
    const GuideUnit::Titles titles = m_guide.titlesFor(m_bannerId);
    view.onAirTitle = titles.onAir;
    view.nextTitle = titles.next;
    m_banner->setView(std::move(view));
}

/*
 * Runs the TV guide grid: channel rows against a time axis, with one focused row, time and
 * programme. open() sets the clock, the groups and the time span, fills the rows through
 * showGroup() and then starts a guide refresh. Key and pointer moves change the focus, scroll the
 * view where needed, and rebuild the info texts before focusChanged is emitted. Rows hold indices
 * into m_source, so the two are replaced together. The view moves in half hours, while the rows'
 * programmes cover a wider span that moves in whole blocks.
 */
#include "guide_grid.h"

#include "catalogue/catalogue_browser.h"
#include "live/channel_numbers.h"
#include "playback/playback_session.h"

#include "core/clock.h"
#include "core/log.h"
#include "services/guide/guide_service.h"
#include "services/i_playlist_service.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>

#include <algorithm>
#include <utility>

using guide::StoredProgramme;

// ---- GuideGridUnit

namespace {

// Rounds down to a multiple of step, also before the epoch: C++ gives % the sign of the dividend,
// so -10 with step 30 leaves r = -10 and yields -10 + 10 - 30 = -30, where plain ms - r would
// round up to 0.
qint64 floorTo(qint64 ms, qint64 step)
{
    const qint64 r = ms % step;
    return r < 0 ? ms - r - step : ms - r;
}

QString localText(qint64 ms, const char *format)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QLatin1String(format));
}

// Rounds to the nearest whole unit of 1024 * 1024 bytes by adding half a unit first: 1.5 units
// become 2, 1.4 become 1.
QString megabytes(qint64 bytes)
{
    return QString::number((bytes + 512 * 1024) / (1024 * 1024));
}

// The key that joins a channel to its programmes; the channel's own id stands in when it has no
// stream id. Rows and the refresh must both build it here, or they would not match.
QString channelStreamId(const Channel &c) { return c.streamId.value_or(c.id); }

} // namespace

GuideGridUnit::GuideGridUnit(BrowsingUnit &browser, PlaybackUnit &playback, std::function<QString()> cacheFolder,
                             QObject *parent)
    : QObject(parent), m_browser(browser), m_playback(playback), m_cacheFolder(std::move(cacheFolder)),
      m_model(new GuideChannelModel([this](const GuideRow &row) { return cellsOf(row); },
                                    [this](const GuideRow &row) { return rowLoading(row); }, this))
{
    // A list that arrives while the guide is open (the live list read for it) fills its rows.
    connect(&m_browser, &BrowsingUnit::listLoaded, this, [this] {
        // Only an empty grid is filled, so a list loaded later does not move the focus of someone
        // already browsing.
        if (m_open && m_model->rows().empty())
            showGroup(m_groupIndex, {});
    });
}

GuideGridUnit::~GuideGridUnit() { dispose(); }

// May run more than once, as the destructor calls it too. The flag is set before the service goes,
// so that open(), refresh() and a resumed runRefresh() do no further work.
void GuideGridUnit::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    ++m_generation;
    m_nowTimer.reset();
    m_service.reset();
}

// Creates the service on first use and keeps it across close() and open(), so the cache file is
// not opened until the guide is needed.
guide::GuideService &GuideGridUnit::service()
{
    if (!m_service) {
        QString folder = m_cacheFolder ? m_cacheFolder() : QString();
        if (folder.isEmpty())
            folder = QDir::tempPath();
        QDir().mkpath(folder);
        m_service = std::make_unique<guide::GuideService>(folder + QStringLiteral("/guide.sqlite"));
        connect(m_service.get(), &guide::GuideService::progress, this, [this](const guide::GuideProgress &p) {
            m_busy = true;
            m_progressText = progressLine(p);
            // -1 means the share is unknown: the total size was not given, or the stage is not the
            // download. A known share is clamped, since more bytes than announced may arrive.
            m_progressValue = p.stage == guide::GuideProgress::Stage::Downloading && p.totalBytes > 0
                                  ? std::clamp(double(p.receivedBytes) / double(p.totalBytes), 0.0, 1.0)
                                  : -1.0;
            emit statusChanged();
        });
        // New guide data makes the coverage noted so far stale. The focused programme is a copy,
        // so it is looked up again at the same row and time.
        connect(m_service.get(), &guide::GuideService::guideChanged, this, [this] {
            m_covered.clear();
            m_model->programmesChanged();
            if (m_focusRow >= 0)
                focusRowAtTime(m_focusRow, m_focusTimeMs);
        });
    }
    return *m_service;
}

// Null until service() has run once; callers must check.
const guide::GuideStore *GuideGridUnit::store() const { return m_service ? &m_service->store() : nullptr; }

void GuideGridUnit::open()
{
    if (m_disposed || m_open)
        return;
    service();
    m_open = true;
    // Set before the groups and rows are built: the block, the view start and the first focus time
    // all derive from it.
    m_nowMs = Clock::instance().nowMs();
    m_nowTimer = Clock::instance().createTimer(this);
    connect(m_nowTimer.get(), &ClockTimer::timeout, this, &GuideGridUnit::tickNow);
    m_nowTimer->start(kNowTickMs);
    zlog(QStringLiteral("📺 Guia de programação aberto"));

    // The live list: read now when the live tab has not been shown yet.
    const content::ContentListPtr all = m_browser.allContent(content::kLive);
    // The rows may stay empty for now; the listLoaded handler fills them when the list arrives.
    if ((!all || all->items.empty()) && m_browser.hasCategories(content::kLive) && !m_browser.isLoading())
        m_browser.loadAllContentForType(content::kLive);

    buildGroups();
    m_blockStartMs = blockFor(floorTo(m_nowMs, kHalfHourMs));
    m_viewStartMs = floorTo(m_nowMs, kHalfHourMs);
    showGroup(0, m_playback.currentChannelId());
    // Started before the view draws its rows: while the full guide comes,
    // no row asks the panel for its own table.
    runRefresh(false);
    emit viewChanged();
    emit nowChanged();
    emit openChanged();
}

// Stops the clock and drops the queued row requests, but keeps the service, the rows and the
// focus. A refresh already under way goes on and still stores its result state.
void GuideGridUnit::close()
{
    if (!m_open)
        return;
    m_open = false;
    m_nowTimer.reset();
    m_fallbackQueue.clear();
    emit openChanged();
}

void GuideGridUnit::refresh()
{
    if (!m_disposed)
        runRefresh(true);
}

// Asks the service for the full guide and shows its progress. A call made while another is running
// returns at once, even a forced one, so m_refreshing must be cleared on the way out for later
// refreshes to work.
QCoro::Task<void> GuideGridUnit::runRefresh(bool force)
{
    const std::shared_ptr<IPlaylistService> source = m_browser.playlistService();
    std::shared_ptr<const XtreamAccount> account = source ? source->guideAccount() : nullptr;
    if (!account || m_refreshing)
        co_return;
    const content::ContentListPtr all = m_browser.allContent(content::kLive);
    if (!all || all->items.empty()) {
        // Nothing to match the guide against yet: the cache is kept as it is.
        co_return;
    }
    std::vector<guide::LiveChannelKey> live;
    live.reserve(all->items.size());
    // The longest archive of any channel, since one refresh serves them all: with channels of 0, 3
    // and 7 days, 7 is passed on.
    int archiveDays = 0;
    for (const ContentItem &item : all->items) {
        if (const Channel *c = std::get_if<Channel>(&item)) {
            live.push_back({channelStreamId(*c), c->epgChannelId.value_or(QString()), c->name});
            archiveDays = std::max(archiveDays, c->archiveDays);
        }
    }
    // The unit can be destroyed while the coroutine is suspended, so self is tested before any
    // member is touched after the co_await.
    QPointer<GuideGridUnit> self(this);
    m_refreshing = true;
    m_busy = true;
    m_errorText.clear();
    m_progressText = QStringLiteral("Atualizando guia…");
    m_progressValue = -1;
    emit statusChanged();
    const guide::GuideRefresh result = co_await service().refresh(std::move(account), std::move(live), archiveDays, force);
    if (!self || m_disposed)
        co_return;
    m_refreshing = false;
    m_busy = false;
    m_progressText.clear();
    m_progressValue = -1;
    if (result.outcome == guide::GuideRefresh::Outcome::Failed)
        m_errorText = QStringLiteral("Guia indisponível: %1").arg(result.reason);
    emit statusChanged();
    // The rows the full guide does not cover now ask for their tables.
    m_model->programmesChanged();
    // A focus on an empty stretch may have a programme by now; one that already has a programme is
    // left alone.
    if (m_focusRow >= 0 && !m_focus)
        focusRowAtTime(m_focusRow, m_focusTimeMs);
}

// ---- groups and rows

void GuideGridUnit::buildGroups()
{
    m_groups.clear();
    // Entry 0 has an empty category id, which showGroup() takes as no filter; open() relies on it
    // being first.
    m_groups.push_back({QString(), QStringLiteral("Todos")});
    for (const Category &c : m_browser.categories(content::kLive)) {
        // Hidden, or locked while locked: no group of its own.
        if (!m_browser.categoryShut(content::kLive, c.id) && !m_browser.categoryHidden(content::kLive, c))
            m_groups.push_back({c.id, c.name});
    }
    m_groupNames.clear();
    for (const Group &g : m_groups)
        m_groupNames.append(g.name);
    emit groupsChanged();
}

// Passes a copy of the focused stream id, because showGroup() replaces the rows the id comes from.
// If the channel is in the new group too, it stays focused.
void GuideGridUnit::selectGroup(int index)
{
    if (index < 0 || index >= int(m_groups.size()) || index == m_groupIndex)
        return;
    const GuideRow *row = m_model->rowAt(m_focusRow);
    showGroup(index, row ? row->streamId : QString());
}

// Rebuilds the rows for one group from the current live list. The index is clamped, and a channel
// to keep that is not in the group leaves the focus on the first row.
void GuideGridUnit::showGroup(int index, const QString &keepStreamId)
{
    m_groupIndex = std::clamp(index, 0, std::max(0, int(m_groups.size()) - 1));
    const QString categoryId = m_groupIndex < int(m_groups.size()) ? m_groups[size_t(m_groupIndex)].categoryId : QString();
    m_source = m_browser.allContent(content::kLive);
    std::vector<GuideRow> rows;
    if (m_source) {
        rows.reserve(categoryId.isEmpty() ? m_source->items.size() : 64);
        int position = 0;
        for (int i = 0; i < int(m_source->items.size()); ++i) {
            const Channel *c = std::get_if<Channel>(&m_source->items[size_t(i)]);
            if (!c)
                continue;
            // Counted before the filters, so a channel keeps its position in every group: the 12th
            // channel of the list is passed as 12 even when it is the first row of its category.
            ++position;
            if ((!categoryId.isEmpty() && c->categoryId.value_or(QString()) != categoryId)
                || m_browser.hiddenByLocks(content::kLive, m_source->items[size_t(i)]))
                continue;
            // The number a remote types for it, as the lists show it.
            const QString number = QString::number(ChannelNumberIndex::numberFor(*c, position));
            rows.push_back({c->id, channelStreamId(*c), number, c->name,
                            c->logo.toOptional().value_or(QString()), i});
        }
    }
    m_fallbackQueue.clear();
    m_model->setRows(std::move(rows));
    emit groupsChanged();
    // The channel kept: the one focused before, or the one playing.
    int kept = 0;
    if (!keepStreamId.isEmpty()) {
        const auto &all = m_model->rows();
        const auto it = std::find_if(all.begin(), all.end(), [&](const GuideRow &r) {
            // Callers pass either kind of id: selectGroup() a stream id, open() the playing
            // channel's id.
            return r.streamId == keepStreamId || r.channelId == keepStreamId;
        });
        if (it != all.end())
            kept = int(it - all.begin());
    }
    const int row = m_model->rowCount() == 0 ? -1 : kept;
    if (m_focusTimeMs == 0 || !m_open)
        m_focusTimeMs = m_nowMs;
    if (row < 0)
        setFocus(-1, m_nowMs, std::nullopt);
    else
        focusRowAtTime(row, m_focus || m_focusRow >= 0 ? m_focusTimeMs : m_nowMs);
}

// ---- focus and view

std::optional<StoredProgramme> GuideGridUnit::programmeAt(const QString &streamId, qint64 timeMs) const
{
    // A window of one millisecond finds what is on at that instant. If several entries overlap
    // there, the last one returned wins.
    const std::vector<StoredProgramme> list = programmes(streamId, timeMs, timeMs + 1);
    if (list.empty())
        return std::nullopt;
    return list.back();
}

// The left limit of the time axis: the longest archive among all live channels, at least one day.
// It does not depend on the group, so switching groups leaves the limit unchanged.
qint64 GuideGridUnit::earliestMs() const
{
    int days = 1;
    if (m_source) {
        for (const ContentItem &item : m_source->items) {
            if (const Channel *c = std::get_if<Channel>(&item))
                days = std::max(days, c->archiveDays);
        }
    }
    return floorTo(m_nowMs - days * kDayMs, kHalfHourMs);
}

// With three-hour blocks, a view at 14:00 (counted from the epoch) gives 15:30, floored to 15:00,
// less one block: the span starts at 12:00, two hours before the view.
qint64 GuideGridUnit::blockFor(qint64 viewStartMs)
{
    // The view starts between 1.5 h and 4.5 h into the rows' span, so a step
    // that moves the span on still shows what the rows held.
    return floorTo(viewStartMs + kBlockMs / 2, kBlockMs) - kBlockMs;
}

qint64 GuideGridUnit::latestMs() const { return m_nowMs + kDaysAhead * kDayMs; }

void GuideGridUnit::setViewStart(qint64 startMs)
{
    // The upper bound leaves room for a full view, so its right edge does not pass the latest
    // time. Both bounds are half hours, which keeps the start on the grid.
    startMs = std::clamp(floorTo(startMs, kHalfHourMs), earliestMs(), floorTo(latestMs(), kHalfHourMs) - kSpanMs);
    if (startMs == m_viewStartMs)
        return;
    m_viewStartMs = startMs;
    const qint64 block = blockFor(startMs);
    if (block != m_blockStartMs) {
        // A step into the next block still shows programmes the rows hold:
        // they read the new span row by row. A jump reads them all at once.
        const bool stillHeld = startMs >= m_blockStartMs && startMs + kSpanMs <= m_blockStartMs + 3 * kBlockMs;
        m_blockStartMs = block;
        if (stillHeld && m_focusRow >= 0)
            m_model->programmesChangedByRow(m_focusRow, m_pageRows + 4); // the rows shown and cached
        else
            m_model->programmesChanged();
    }
    emit viewChanged();
}

// The members are set before updateInfo(), which reads them, and the signal comes last so that
// listeners find texts matching the new focus. The view is not scrolled here.
void GuideGridUnit::setFocus(int row, qint64 timeMs, std::optional<StoredProgramme> programme)
{
    m_focusRow = row;
    m_focusTimeMs = timeMs;
    m_focus = std::move(programme);
    updateInfo();
    emit focusChanged();
}

void GuideGridUnit::focusRowAtTime(int row, qint64 timeMs)
{
    const GuideRow *r = m_model->rowAt(row);
    if (!r)
        return;
    setFocus(row, timeMs, programmeAt(r->streamId, timeMs));
}

// Scrolls when too little of the focus is visible: its start must lie before the view's last half
// hour, or, if it began earlier, more than half an hour of it must remain. Going right leaves half
// an hour of lead, so a start at 23:10 puts the view at 22:30; going left, 18:40 puts it at 18:30.
void GuideGridUnit::keepFocusInView()
{
    const qint64 start = std::max(m_focus ? m_focus->startMs : m_focusTimeMs, earliestMs());
    const qint64 stop = m_focus ? m_focus->stopMs : m_focusTimeMs + kHalfHourMs;
    const qint64 viewEnd = m_viewStartMs + kSpanMs;
    const bool startShown = start >= m_viewStartMs && start < viewEnd - kHalfHourMs;
    const bool tailShown = start < m_viewStartMs && stop > m_viewStartMs + kHalfHourMs;
    if (!startShown && !tailShown)
        setViewStart(start > m_viewStartMs ? floorTo(start, kHalfHourMs) - kHalfHourMs : floorTo(start, kHalfHourMs));
    // Up and Down keep a time the view shows.
    m_focusTimeMs = std::clamp(std::max(start, m_viewStartMs), m_viewStartMs, m_viewStartMs + kSpanMs - 1);
}

// Hands the focus time on unchanged, so a run of Up and Down stays in one column instead of
// drifting to each programme's start. At the first or last row a further step does nothing.
void GuideGridUnit::moveChannel(int step)
{
    const int count = m_model->rowCount();
    if (count == 0 || step == 0)
        return;
    const int row = std::clamp(m_focusRow + step, 0, count - 1);
    if (row != m_focusRow)
        focusRowAtTime(row, m_focusTimeMs);
}

void GuideGridUnit::movePage(int step) { moveChannel(step * std::max(1, m_pageRows)); }

void GuideGridUnit::setPageRows(int rows)
{
    rows = std::max(1, rows);
    if (rows == m_pageRows)
        return;
    m_pageRows = rows;
    emit pageRowsChanged();
}

// Moves to the neighbouring programme, searched within two days of the focused one. Without a
// focused programme the search is skipped and the step is half an hour, which picks up whatever is
// on there.
void GuideGridUnit::moveProgramme(int step)
{
    const GuideRow *row = m_model->rowAt(m_focusRow);
    if (!row || step == 0)
        return;
    std::optional<StoredProgramme> target;
    if (m_focus && step > 0) {
        for (StoredProgramme &p : programmes(row->streamId, m_focus->stopMs, m_focus->stopMs + 2 * kDayMs)) {
            // The later start and the different id keep the step from landing on the focused
            // programme again, or on one overlapping it that began earlier.
            if (p.startMs > m_focus->startMs && p.id != m_focus->id) {
                target = std::move(p);
                break;
            }
        }
    } else if (m_focus) {
        std::vector<StoredProgramme> before = programmes(row->streamId, m_focus->startMs - 2 * kDayMs, m_focus->startMs);
        // Walked from the end, so the nearest earlier programme is found first.
        for (auto it = before.rbegin(); it != before.rend(); ++it) {
            if (it->startMs < m_focus->startMs && it->id != m_focus->id) {
                target = std::move(*it);
                break;
            }
        }
    }
    qint64 time;
    if (target) {
        if (target->stopMs <= earliestMs() || target->startMs >= latestMs())
            return;
        time = target->startMs;
    } else {
        // No programme that way: half an hour of the row's empty time.
        if (step > 0)
            time = m_focus ? m_focus->stopMs : floorTo(m_focusTimeMs, kHalfHourMs) + kHalfHourMs;
        else
            time = floorTo((m_focus ? m_focus->startMs : m_focusTimeMs) - 1, kHalfHourMs);
        if (time < earliestMs() || time >= latestMs())
            return;
        target = programmeAt(row->streamId, time);
    }
    // Set directly, not through setFocus(), because keepFocusInView() has to adjust the view and
    // the focus time before listeners are told.
    m_focusTimeMs = time;
    m_focus = std::move(target);
    keepFocusInView();
    updateInfo();
    emit focusChanged();
}

void GuideGridUnit::moveDay(int step)
{
    if (step == 0 || m_focusRow < 0)
        return;
    const qint64 time = std::clamp(m_focusTimeMs + step * kDayMs, earliestMs(), latestMs() - 1);
    // The view shifts by the distance the focus really moved: if the limit cuts the day to five
    // hours, the view moves five hours as well.
    setViewStart(m_viewStartMs + (time - m_focusTimeMs));
    focusRowAtTime(m_focusRow, time);
}

void GuideGridUnit::goNow()
{
    // Read first, since the limits used by setViewStart() are computed from m_nowMs.
    m_nowMs = Clock::instance().nowMs();
    emit nowChanged();
    setViewStart(m_nowMs);
    if (m_focusRow >= 0)
        focusRowAtTime(m_focusRow, m_nowMs);
}

void GuideGridUnit::scrollTime(int halfHours)
{
    if (halfHours != 0)
        setViewStart(m_viewStartMs + halfHours * kHalfHourMs);
}

// Focuses what lies under a given point of the grid. With the view starting at 20:00, a programme
// that began at 19:30 gives a focus time of 20:00.
void GuideGridUnit::focusAt(int row, double timeMs)
{
    const GuideRow *r = m_model->rowAt(row);
    if (!r)
        return;
    std::optional<StoredProgramme> programme = programmeAt(r->streamId, qint64(timeMs));
    // On a programme, Up and Down then keep its start (or the view's, when it began before).
    const qint64 time = programme ? std::max(programme->startMs, m_viewStartMs) : qint64(timeMs);
    setFocus(row, time, std::move(programme));
}

// Acts on the focused programme and tells the caller what is left to do: "catchup" and "play" have
// already started and closed the guide, "details" and "choose" leave the next step to the caller,
// and an empty text means nothing happened.
QString GuideGridUnit::activate()
{
    if (!m_focus)
        return {};
    // Read afresh, as m_nowMs is only as recent as the last tick and the programme may have ended
    // since.
    const qint64 now = Clock::instance().nowMs();
    const bool onAir = m_focus->startMs <= now && now < m_focus->stopMs;
    const GuideRow *row = m_model->rowAt(m_focusRow);
    const bool archive = row && m_catchupRoute && archived(channelOf(*row), *m_focus);
    if (!onAir) {
        if (archive && m_focus->stopMs <= now && startCatchup(*m_focus))
            return QStringLiteral("catchup");
        return QStringLiteral("details");
    }
    if (archive)
        return QStringLiteral("choose");
    return playLive() ? QStringLiteral("play") : QString();
}

bool GuideGridUnit::playLive()
{
    const GuideRow *row = m_model->rowAt(m_focusRow);
    if (!row || !m_source || row->channelIndex < 0 || row->channelIndex >= int(m_source->items.size()))
        return false;
    // A copy, taken before close() emits its signal, so what is played does not depend on m_source
    // afterwards.
    const ContentItem item = m_source->items[size_t(row->channelIndex)];
    zlog(QStringLiteral("👆 Selecionado: %1").arg(content::getContentName(item)));
    close();
    m_playback.playContent(item);
    return true;
}

// Time alone can turn the focused programme from future to current to past, so the texts are
// rebuilt and focusChanged is emitted although the focus has not moved.
void GuideGridUnit::tickNow()
{
    m_nowMs = Clock::instance().nowMs();
    emit nowChanged();
    updateInfo();
    emit focusChanged();
}

// ---- texts

void GuideGridUnit::updateInfo()
{
    Info info;
    const GuideRow *row = m_model->rowAt(m_focusRow);
    if (row)
        info.channel = row->name;
    if (m_focus) {
        info.title = m_focus->title;
        if (!m_focus->subTitle.isEmpty())
            info.title += QStringLiteral(" — ") + m_focus->subTitle;
        info.when = dayName(m_focus->startMs, m_nowMs) + QStringLiteral(", ") + timeRange(m_focus->startMs, m_focus->stopMs);
        info.category = m_focus->category;
        if (m_focus->hasDescription) {
            // Negative ids mark programmes whose descriptions are held in memory; the others are
            // read from the store when focused.
            if (m_focus->id < 0)
                info.description = m_fallbackDescriptions.value(m_focus->id);
            else if (const guide::GuideStore *s = store())
                info.description = s->description(m_focus->id);
        }
        const qint64 now = Clock::instance().nowMs();
        // The end is exclusive, as in activate(): a programme ending at 21:00 is past at 21:00
        // sharp, and the one starting then is on.
        info.state = m_focus->stopMs <= now  ? QStringLiteral("past")
                     : m_focus->startMs > now ? QStringLiteral("future")
                                              : QStringLiteral("now");
    } else if (row) {
        info.title = rowLoading(*row) ? QStringLiteral("Carregando...") : QStringLiteral("Sem informação de programação");
        info.when = dayName(m_focusTimeMs, m_nowMs) + QStringLiteral(", ") + localText(m_focusTimeMs, "HH:mm");
    }
    m_info = std::move(info);
}

QString GuideGridUnit::dayLabel() const { return dayName(m_viewStartMs, m_nowMs); }

QString GuideGridUnit::dayName(qint64 ms, qint64 nowMs)
{
    const QDate day = QDateTime::fromMSecsSinceEpoch(ms).date();
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
    if (day == today)
        return QStringLiteral("Hoje");
    if (day == today.addDays(1))
        return QStringLiteral("Amanhã");
    static const char *const kWeekdays[] = {"seg", "ter", "qua", "qui", "sex", "sáb", "dom"};
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, hence the -1. Yesterday has no word of
    // its own and takes this form too.
    return QStringLiteral("%1 %2").arg(QString::fromUtf8(kWeekdays[day.dayOfWeek() - 1]), day.toString(QStringLiteral("dd/MM")));
}

QString GuideGridUnit::timeRange(qint64 startMs, qint64 stopMs)
{
    return localText(startMs, "HH:mm") + QStringLiteral(" – ") + localText(stopMs, "HH:mm");
}

// Matches keywords anywhere in the lowercased category, and the first genre in the table wins:
// "Filme infantil" gets the film colour, so the order of the rows matters.
QString GuideGridUnit::genreColor(const QString &category)
{
    if (category.isEmpty())
        return {};
    struct Genre {
        const char *const keys[4];
        const char *color;
    };
    static const Genre kGenres[] = {
        {{"filme", "movie", "cinema", nullptr}, "#5E35B1"},
        {{"esporte", "sport", "futebol", "football"}, "#2E7D32"},
        {{"notícia", "noticia", "news", "jornal"}, "#1565C0"},
        {{"infantil", "kids", "criança", "children"}, "#EF6C00"},
        {{"série", "serie", "series", "novela"}, "#00838F"},
        {{"document", "ciência", "natureza", "nature"}, "#6D4C41"},
        {{"música", "musica", "music", "show"}, "#AD1457"},
        {{"entret", "variedade", "reality", "entertain"}, "#9E9D24"},
    };
    const QString lower = category.toLower();
    for (const Genre &g : kGenres) {
        for (const char *key : g.keys) {
            if (key && lower.contains(QString::fromUtf8(key)))
                return QString::fromLatin1(g.color);
        }
    }
    static const char *const kOthers[] = {"#455A64", "#4E342E", "#37474F", "#283593", "#00695C", "#558B2F"};
    // Hashing the lowercased text gives one category the same colour in every cell, whatever its
    // letter case.
    return QString::fromLatin1(kOthers[qHash(lower) % (sizeof kOthers / sizeof *kOthers)]);
}

QString GuideGridUnit::progressLine(const guide::GuideProgress &p)
{
    // The count uses Brazilian digit grouping whatever the system locale: 12345 is shown as
    // 12.345.
    if (p.stage == guide::GuideProgress::Stage::Processing)
        return QStringLiteral("Processando… %1 programas").arg(QLocale(QLocale::Portuguese, QLocale::Brazil).toString(p.programmes));
    if (p.totalBytes > 0)
        return QStringLiteral("Baixando guia… %1 MB de %2 MB").arg(megabytes(p.receivedBytes), megabytes(p.totalBytes));
    return QStringLiteral("Baixando guia… %1 MB").arg(megabytes(p.receivedBytes));
}

// The TV guide's programmes: what a row shows, from the full guide's cache
// or, for a channel it does not cover, from the panel's per-channel table.

#include "guide/guide_grid.h"

#include "catalogue/catalogue_browser.h"
#include "services/guide/guide_service.h"
#include "services/i_playlist_service.h"

#include <QPointer>

#include <algorithm>
#include <utility>

using guide::StoredProgramme;

// The store's answer is kept per channel in m_covered, which is mutable so this const method can
// fill it. A null or empty store gives false without keeping it, so a channel is asked about again
// once the store holds a guide.
bool GuideGridUnit::covered(const QString &streamId) const
{
    const guide::GuideStore *s = store();
    if (!s || s->isEmpty())
        return false;
    const auto it = m_covered.constFind(streamId);
    if (it != m_covered.cend())
        return *it;
    const bool yes = s->covers(streamId);
    m_covered.insert(streamId, yes);
    return yes;
}

std::vector<StoredProgramme> GuideGridUnit::programmes(const QString &streamId, qint64 fromMs, qint64 toMs) const
{
    // The two sources never mix: a covered channel is read from the store alone, even if a table
    // was fetched for it before.
    if (covered(streamId))
        return store()->programmes(streamId, fromMs, toMs);
    std::vector<StoredProgramme> out;
    const auto it = m_fallback.constFind(streamId);
    if (it == m_fallback.cend())
        return out;
    for (const StoredProgramme &p : *it) {
        // Any overlap counts, with open ends: for a span from 20:00, a programme of 19:30–20:00 is
        // left out and one of 19:30–20:01 is in.
        if (p.stopMs > fromMs && p.startMs < toMs)
            out.push_back(p);
    }
    return out;
}

std::vector<GuideCell> GuideGridUnit::cellsOf(const GuideRow &row)
{
    const qint64 from = m_blockStartMs;
    const qint64 to = from + 3 * kBlockMs;
    const std::vector<StoredProgramme> list = programmes(row.streamId, from, to);
    // An empty span of a channel whose table is already here also comes this way;
    // requestFallback() ignores it because the channel stays in m_fallbackAsked.
    if (list.empty() && m_open && !m_refreshing && !covered(row.streamId))
        requestFallback(row.streamId);
    std::vector<GuideCell> cells;
    cells.reserve(list.size());
    const Channel *channel = channelOf(row);
    for (const StoredProgramme &p : list)
        cells.push_back({p.id, p.startMs, p.stopMs, p.title, genreColor(p.category), archived(channel, p)});
    return cells;
}

bool GuideGridUnit::rowLoading(const GuideRow &row) const
{
    if (covered(row.streamId))
        return false;
    // fetchFallback() stores even an empty table, which is what ends the loading state of a
    // channel without programmes.
    return m_refreshing || (m_fallbackAsked.contains(row.streamId) && !m_fallback.contains(row.streamId));
}

void GuideGridUnit::requestFallback(const QString &streamId)
{
    const std::shared_ptr<IPlaylistService> source = m_browser.playlistService();
    if (!source || m_fallbackAsked.contains(streamId))
        return;
    m_fallbackAsked.insert(streamId);
    m_fallbackQueue.push_back(streamId);
    // Only the rows asked for last are worth fetching: older ones scrolled away.
    constexpr size_t kQueueMax = 32;
    // The 33rd waiting channel pushes out the oldest. Taking that one out of m_fallbackAsked too
    // lets its row ask again when it is next read.
    while (m_fallbackQueue.size() > kQueueMax) {
        m_fallbackAsked.remove(m_fallbackQueue.front());
        m_fallbackQueue.pop_front();
    }
    // Queued because cellsOf() calls this in the middle of a row's read: no fetch starts, and no
    // row changes, until that read has returned.
    QMetaObject::invokeMethod(this, &GuideGridUnit::pumpFallback, Qt::QueuedConnection);
}

void GuideGridUnit::pumpFallback()
{
    while (m_fetching < kFallbackAtOnce && !m_fallbackQueue.empty() && !m_disposed) {
        // Taken from the back, so the row asked for last is fetched first.
        QString next = m_fallbackQueue.back();
        m_fallbackQueue.pop_back();
        ++m_fetching;
        fetchFallback(std::move(next));
    }
}

// The id is taken by value so that the coroutine holds its own copy across the co_await, after
// pumpFallback()'s local is gone.
QCoro::Task<void> GuideGridUnit::fetchFallback(QString streamId)
{
    const std::shared_ptr<IPlaylistService> source = m_browser.playlistService();
    const quint64 generation = m_generation;
    QPointer<GuideGridUnit> self(this);
    std::vector<EpgProgram> table;
    if (source)
        table = co_await source->getChannelGuideTable(streamId);
    // The unit may have been destroyed during the wait, so self is tested before any member is
    // read.
    if (!self || m_disposed || generation != m_generation)
        co_return;
    --m_fetching;
    std::vector<StoredProgramme> kept;
    kept.reserve(table.size());
    for (EpgProgram &p : table) {
        if (!p.start.isValid() || !p.end.isValid() || p.end <= p.start)
            continue;
        StoredProgramme s;
        // Ids count down from -1: unique among the table programmes, and never 0, which
        // focusedId() returns when no programme has the focus.
        s.id = m_nextFallbackId--;
        s.startMs = p.start.toMSecsSinceEpoch();
        s.stopMs = p.end.toMSecsSinceEpoch();
        s.title = p.title;
        s.category = p.category.value_or(QString());
        if (p.description && !p.description->isEmpty()) {
            s.hasDescription = true;
            m_fallbackDescriptions.insert(s.id, *p.description);
        }
        if (p.hasArchive && !*p.hasArchive)
            m_notArchived.insert(s.id); // the panel's table says its archive lacks it
        kept.push_back(std::move(s));
    }
    std::sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.startMs < b.startMs; });
    m_fallback.insert(streamId, std::move(kept));
    if (const std::optional<int> row = m_model->rowOf(streamId)) {
        m_model->rowProgrammesChanged(*row);
        // A focus that had only a time on this row can now land on a programme.
        if (*row == m_focusRow && !m_focus)
            focusRowAtTime(*row, m_focusTimeMs);
    }
    pumpFallback();
}


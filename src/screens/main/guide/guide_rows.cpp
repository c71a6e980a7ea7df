/*
 * Serves channel rows and their programme cells as two list models that work as a pair. The
 * channel model reads a row's cells through a callback when they are first asked for and keeps
 * them until they are marked stale. A cells model listens for cellsChanged, pulls its row's cells
 * again through cellsAt(), and turns the difference into removals, insertions or data changes.
 * Rows must be marked stale before that signal goes out, because the listeners read during it and
 * would otherwise get the kept cells.
 */
#include "guide_rows.h"

#include "guide_grid.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>

// ---- GuideCellModel

int GuideCellModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_cells.size());
}

QVariant GuideCellModel::data(const QModelIndex &index, int role) const
{
    if (index.row() < 0 || index.row() >= int(m_cells.size()))
        return {};
    const GuideCell &c = m_cells[size_t(index.row())];
    switch (role) {
    case IdRole:
        // Ids and times go out as doubles, the number type of QML; whole numbers stay exact up to
        // 2^53, far above today's milliseconds since 1970.
        return double(c.id);
    case StartRole:
        return double(c.startMs);
    case StopRole:
        return double(c.stopMs);
    case TitleRole:
        return c.title;
    case TimesRole:
        return GuideGridUnit::timeRange(c.startMs, c.stopMs);
    case ColorRole:
        return c.color;
    case CatchupRole:
        return c.catchup;
    default:
        return {};
    }
}

QHash<int, QByteArray> GuideCellModel::roleNames() const
{
    return {{IdRole, "programmeId"}, {StartRole, "startMs"}, {StopRole, "stopMs"},      {TitleRole, "title"},
            {TimesRole, "times"},    {ColorRole, "genreColor"}, {CatchupRole, "catchup"}};
}

void GuideCellModel::setChannels(GuideChannelModel *channels)
{
    if (channels == m_channels)
        return;
    // Without this the former channel model would go on triggering rereads here.
    QObject::disconnect(m_watch);
    m_channels = channels;
    if (channels) {
        m_watch = connect(channels, &GuideChannelModel::cellsChanged, this, [this](int first, int last) {
            if (m_row >= first && m_row <= last)
                reread();
        });
    }
    reread();
    emit channelsChanged();
}

void GuideCellModel::setRow(int row)
{
    if (row == m_row)
        return;
    m_row = row;
    reread();
    emit rowChanged();
}

void GuideCellModel::reread()
{
    // No channel model, or a row out of range such as the initial -1, gives an empty list. The
    // conditional makes a copy, so setCells() does not depend on the channel model's kept cells
    // while its signals run.
    const std::vector<GuideCell> *cells = m_channels ? m_channels->cellsAt(m_row) : nullptr;
    setCells(cells ? *cells : std::vector<GuideCell>{});
}

void GuideCellModel::setCells(const std::vector<GuideCell> &cells)
{
    if (cells == m_cells)
        return;
    const int before = int(m_cells.size());
    const int after = int(cells.size());
    // Later: the old cells from `k` on are the new ones' first.
    const auto slidLater = [&](int k) {
        // With old cells A B C D and new ones C D E, k is 2 and kept is 2: the old C D must equal
        // the first two new cells.
        const int kept = before - k;
        return kept > 0 && kept <= after && std::equal(m_cells.begin() + k, m_cells.end(), cells.begin());
    };
    // Earlier: the old cells' first are the new ones from `k` on.
    const auto slidEarlier = [&](int k) {
        const int kept = after - k;
        return kept > 0 && kept <= before && std::equal(cells.begin() + k, cells.end(), m_cells.begin());
    };
    std::optional<int> later, earlier;
    if (before > 0 && after > 0) {
        // Whole cells are compared, so a cell whose title or catch-up flag changed does not match.
        // Pure growth or shrinking fits here too: A B to A B C is "later" with k = 0, and A B C to
        // A B is "earlier" with k = 0.
        const auto at = std::find(m_cells.begin(), m_cells.end(), cells.front());
        if (at != m_cells.end() && slidLater(int(at - m_cells.begin())))
            later = int(at - m_cells.begin());
        if (!later) {
            const auto from = std::find(cells.begin(), cells.end(), m_cells.front());
            if (from != cells.end() && slidEarlier(int(from - cells.begin())))
                earlier = int(from - cells.begin());
        }
    }
    if (later) {
        // A B C D to C D E: rows 0 to 1 are removed, then row 2 is inserted. The insertion's row
        // numbers count from the list as it is after the removal.
        const int k = *later, kept = before - k;
        if (k > 0) {
            beginRemoveRows({}, 0, k - 1);
            m_cells.erase(m_cells.begin(), m_cells.begin() + k);
            endRemoveRows();
        }
        if (after > kept) {
            beginInsertRows({}, kept, after - 1);
            m_cells.insert(m_cells.end(), cells.begin() + kept, cells.end());
            endInsertRows();
        }
    } else if (earlier) {
        // C D E to B C D: k is 1 and kept is 2, so row 2 is removed and B is inserted at row 0.
        // The tail goes first, while the kept cells still start at row 0.
        const int k = *earlier, kept = after - k;
        if (before > kept) {
            beginRemoveRows({}, kept, before - 1);
            m_cells.erase(m_cells.begin() + kept, m_cells.end());
            endRemoveRows();
        }
        if (k > 0) {
            beginInsertRows({}, 0, k - 1);
            m_cells.insert(m_cells.begin(), cells.begin(), cells.begin() + k);
            endInsertRows();
        }
    } else {
        // Another row, or the same one read anew: the items there take the
        // new cells, so none is made or destroyed but the difference.
        const int common = std::min(before, after);
        // Starts as an empty range and widens with each unequal cell. If rows 1 and 4 differ, one
        // dataChanged covers 1 to 4, including the equal rows between them.
        int first = common, last = -1;
        for (int i = 0; i < common; ++i) {
            if (!(m_cells[size_t(i)] == cells[size_t(i)])) {
                first = std::min(first, i);
                last = i;
                m_cells[size_t(i)] = cells[size_t(i)];
            }
        }
        if (last >= first)
            emit dataChanged(index(first), index(last));
        if (after < before) {
            beginRemoveRows({}, after, before - 1);
            m_cells.erase(m_cells.begin() + after, m_cells.end());
            endRemoveRows();
        } else if (after > before) {
            beginInsertRows({}, before, after - 1);
            m_cells.insert(m_cells.end(), cells.begin() + before, cells.end());
            endInsertRows();
        }
    }
    if (before != after)
        emit countChanged();
}

// ---- GuideChannelModel

GuideChannelModel::GuideChannelModel(ProgrammesOf programmes, LoadingOf loading, QObject *parent)
    : QAbstractListModel(parent), m_programmes(std::move(programmes)), m_loading(std::move(loading))
{
}

GuideChannelModel::~GuideChannelModel() = default;

int GuideChannelModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant GuideChannelModel::data(const QModelIndex &index, int role) const
{
    const GuideRow *row = rowAt(index.row());
    if (!row)
        return {};
    switch (role) {
    case NumberRole:
        return row->number;
    case NameRole:
        return row->name;
    case LogoRole:
        return row->logo;
    case StreamIdRole:
        return row->streamId;
    // Asked anew each time rather than kept, so a view learns of a change only through the
    // dataChanged that rowsChanged() sends.
    case LoadingRole:
        return m_loading(*row);
    default:
        return {};
    }
}

QHash<int, QByteArray> GuideChannelModel::roleNames() const
{
    return {{NumberRole, "number"}, {NameRole, "name"}, {LogoRole, "logo"}, {StreamIdRole, "streamId"},
            {LoadingRole, "loading"}};
}

const std::vector<GuideCell> *GuideChannelModel::cellsAt(int row) const
{
    const GuideRow *r = rowAt(row);
    if (!r)
        return nullptr;
    // The list is empty after setRows() and is sized at the first read; new entries start stale,
    // so each row is still read only when asked for. The returned pointer lasts until the rows are
    // set again.
    if (m_cells.size() != m_rows.size())
        m_cells.resize(m_rows.size());
    RowCells &cells = m_cells[size_t(row)];
    if (cells.stale) {
        cells.cells = m_programmes(*r);
        cells.stale = false;
    }
    return &cells.cells;
}

void GuideChannelModel::markStale()
{
    for (RowCells &cells : m_cells)
        cells.stale = true;
}

void GuideChannelModel::setRows(std::vector<GuideRow> rows)
{
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    // Pending rows and kept cells go by row number, which means nothing once the rows are
    // replaced.
    m_pendingRows.clear();
    m_cells.clear();
    m_rows = std::move(rows);
    m_rowOf.clear();
    m_rowOf.reserve(qsizetype(m_rows.size()));
    // If two rows share a stream id, the later one wins, and rowOf() finds only that one.
    for (int i = 0; i < int(m_rows.size()); ++i)
        m_rowOf.insert(m_rows[size_t(i)].streamId, i);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

const GuideRow *GuideChannelModel::rowAt(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? &m_rows[size_t(row)] : nullptr;
}

std::optional<int> GuideChannelModel::rowOf(const QString &streamId) const
{
    const auto it = m_rowOf.constFind(streamId);
    return it != m_rowOf.cend() ? std::optional<int>(*it) : std::nullopt;
}

// The cells models of the rows shown read their cells again; a row without
// one reads them when it gets one.
void GuideChannelModel::rowsChanged(int first, int last)
{
    // The cells are read before the loading state is announced: that read may ask for a channel's
    // table, which turns its loading state on.
    emit cellsChanged(first, last);
    emit dataChanged(index(first), index(last), {LoadingRole});
}

void GuideChannelModel::programmesChanged()
{
    m_pendingRows.clear();
    markStale();
    if (!m_rows.empty())
        rowsChanged(0, int(m_rows.size()) - 1);
}

void GuideChannelModel::rowProgrammesChanged(int row)
{
    if (!rowAt(row))
        return;
    // A row beyond the end of m_cells has never been read, so there is nothing to mark.
    if (size_t(row) < m_cells.size())
        m_cells[size_t(row)].stale = true;
    rowsChanged(row, row);
}

void GuideChannelModel::programmesChangedByRow(int around, int reach)
{
    const int count = int(m_rows.size());
    if (count == 0)
        return;
    // With 20 rows, around 5 and reach 2, the window is rows 3 to 7. Rows 0 to 2 and 8 to 19 are
    // announced now, and the window is queued as 5, 4, 6, 3, 7.
    around = std::clamp(around, 0, count - 1);
    const int first = std::max(0, around - reach);
    const int last = std::min(count - 1, around + reach);
    // Rows pending from a shift before are read at once.
    const std::deque<int> earlier = std::exchange(m_pendingRows, {});
    // Rows that fall inside the new window are skipped here because they are queued again below.
    for (int row : earlier) {
        if (row < first || row > last)
            rowProgrammesChanged(row);
    }
    // Rows in the window are marked too: their cells models keep the old cells until their turn,
    // but a model set to such a row meanwhile reads fresh ones.
    markStale();
    if (first > 0)
        rowsChanged(0, first - 1);
    if (last < count - 1)
        rowsChanged(last + 1, count - 1);
    for (int d = 0; d <= reach; ++d) {
        if (around - d >= first)
            m_pendingRows.push_back(around - d);
        if (d > 0 && around + d <= last)
            m_pendingRows.push_back(around + d);
    }
    QMetaObject::invokeMethod(this, &GuideChannelModel::rereadPendingRow, Qt::QueuedConnection);
}

void GuideChannelModel::rereadPendingRow()
{
    // The list can be empty here: setRows() or programmesChanged() may have cleared it after this
    // call was queued.
    if (m_pendingRows.empty())
        return;
    const int row = m_pendingRows.front();
    // Taken off before the row is announced, so the queue is already up to date if a listener
    // changes it.
    m_pendingRows.pop_front();
    rowProgrammesChanged(row);
    if (!m_pendingRows.empty())
        QMetaObject::invokeMethod(this, &GuideChannelModel::rereadPendingRow, Qt::QueuedConnection);
}

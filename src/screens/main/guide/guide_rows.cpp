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

void GuideCellModel::setCells(std::vector<GuideCell> cells)
{
    stale = false;
    if (cells == m_cells)
        return;
    const int before = int(m_cells.size());
    const int after = int(cells.size());
    // Later: the old cells from `k` on are the new ones' first.
    const auto slidLater = [&](int k) {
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
        const int k = *later, kept = before - k;
        if (k > 0) {
            beginRemoveRows({}, 0, k - 1);
            m_cells.erase(m_cells.begin(), m_cells.begin() + k);
            endRemoveRows();
        }
        if (after > kept) {
            beginInsertRows({}, kept, after - 1);
            m_cells.insert(m_cells.end(), std::make_move_iterator(cells.begin() + kept), std::make_move_iterator(cells.end()));
            endInsertRows();
        }
    } else if (earlier) {
        const int k = *earlier, kept = after - k;
        if (before > kept) {
            beginRemoveRows({}, kept, before - 1);
            m_cells.erase(m_cells.begin() + kept, m_cells.end());
            endRemoveRows();
        }
        if (k > 0) {
            beginInsertRows({}, 0, k - 1);
            m_cells.insert(m_cells.begin(), std::make_move_iterator(cells.begin()), std::make_move_iterator(cells.begin() + k));
            endInsertRows();
        }
    } else {
        beginResetModel();
        m_cells = std::move(cells);
        endResetModel();
    }
    if (before != after)
        emit countChanged();
}

// ---- GuideChannelModel

GuideChannelModel::GuideChannelModel(ProgrammesOf programmes, LoadingOf loading, QObject *parent)
    : QAbstractListModel(parent), m_programmes(std::move(programmes)), m_loading(std::move(loading))
{
}

GuideChannelModel::~GuideChannelModel() = default; // the cells' models are children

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
    case ProgrammesRole:
        return QVariant::fromValue(cellsAt(index.row()));
    case LoadingRole:
        return m_loading(*row);
    default:
        return {};
    }
}

QHash<int, QByteArray> GuideChannelModel::roleNames() const
{
    return {{NumberRole, "number"},   {NameRole, "name"},           {LogoRole, "logo"},
            {StreamIdRole, "streamId"}, {ProgrammesRole, "programmes"}, {LoadingRole, "loading"}};
}

GuideCellModel *GuideChannelModel::cellsAt(int row) const
{
    const GuideRow *r = rowAt(row);
    if (!r)
        return nullptr;
    if (m_cells.size() != m_rows.size())
        m_cells.resize(m_rows.size(), nullptr);
    GuideCellModel *&cells = m_cells[size_t(row)];
    if (!cells)
        cells = new GuideCellModel(const_cast<GuideChannelModel *>(this));
    if (cells->stale)
        cells->setCells(m_programmes(*r));
    return cells;
}

void GuideChannelModel::dropCells()
{
    // Delegates may still hold them until the reset is through.
    for (GuideCellModel *cells : m_cells) {
        if (cells)
            cells->deleteLater();
    }
    m_cells.clear();
}

void GuideChannelModel::markStale()
{
    for (GuideCellModel *cells : m_cells) {
        if (cells)
            cells->stale = true;
    }
}

void GuideChannelModel::setRows(std::vector<GuideRow> rows)
{
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_pendingRows.clear();
    dropCells();
    m_rows = std::move(rows);
    m_rowOf.clear();
    m_rowOf.reserve(qsizetype(m_rows.size()));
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

// A row's delegate reads its cells again through data() when told its
// programmes changed; a row without one reads them when it gets one.
void GuideChannelModel::programmesChanged()
{
    m_pendingRows.clear();
    markStale();
    if (!m_rows.empty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {ProgrammesRole, LoadingRole});
}

void GuideChannelModel::rowProgrammesChanged(int row)
{
    if (!rowAt(row))
        return;
    if (size_t(row) < m_cells.size() && m_cells[size_t(row)])
        m_cells[size_t(row)]->stale = true;
    emit dataChanged(index(row), index(row), {ProgrammesRole, LoadingRole});
}

void GuideChannelModel::programmesChangedByRow(int around, int reach)
{
    const int count = int(m_rows.size());
    if (count == 0)
        return;
    around = std::clamp(around, 0, count - 1);
    const int first = std::max(0, around - reach);
    const int last = std::min(count - 1, around + reach);
    // Rows pending from a shift before are read at once.
    const std::deque<int> earlier = std::exchange(m_pendingRows, {});
    for (int row : earlier) {
        if (row < first || row > last)
            rowProgrammesChanged(row);
    }
    markStale();
    if (first > 0)
        emit dataChanged(index(0), index(first - 1), {ProgrammesRole, LoadingRole});
    if (last < count - 1)
        emit dataChanged(index(last + 1), index(count - 1), {ProgrammesRole, LoadingRole});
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
    if (m_pendingRows.empty())
        return;
    const int row = m_pendingRows.front();
    m_pendingRows.pop_front();
    rowProgrammesChanged(row);
    if (!m_pendingRows.empty())
        QMetaObject::invokeMethod(this, &GuideChannelModel::rereadPendingRow, Qt::QueuedConnection);
}

/*
 * Turns a shared content list, and a separate set of selectors, into flat Qt models that views
 * read by role. The content model keeps a pointer to the list plus optional row indices, so
 * filtering swaps the indices and copies no items. Reads go through one row-to-item lookup, and
 * favourite and number values are worked out at read time, so a change in them needs only a data
 * signal. The selector model holds its own copies and updates rows in place while their ids keep
 * the same order.
 */
#include "catalogue/list_models.h"

using namespace content;

// ---- ContentListModel

ContentListModel::ContentListModel(QObject *parent) : QAbstractListModel(parent) {}

void ContentListModel::show(ContentListPtr list, std::optional<std::vector<int>> rows)
{
    // The list is compared by pointer and the rows by value. Stopping here spares attached views a
    // reset, which would invalidate their persistent indexes.
    if (list == m_list && rows == m_rows)
        return;
    // Taken before the members change; countChanged goes out after the reset ends, so its handlers
    // already read the new count.
    const int before = rowCount();
    beginResetModel();
    m_list = std::move(list);
    m_rows = std::move(rows);
    endResetModel();
    if (rowCount() != before)
        emit countChanged();
}

// Content records carry their own isFavorite, so for them this rereads the same value until a new
// list is shown.
void ContentListModel::refreshFavorites()
{
    const int n = rowCount();
    if (n > 0)
        emit dataChanged(index(0), index(n - 1), {FavoriteRole});
}

void ContentListModel::refreshNumbers()
{
    const int n = rowCount();
    if (n > 0)
        emit dataChanged(index(0), index(n - 1), {NumberRole});
}

// Returns a row of the shown, possibly filtered, list, not an index into items. It scans linearly,
// and the first of duplicate ids wins.
int ContentListModel::rowOf(const QString &contentId) const
{
    if (contentId.isEmpty())
        return -1;
    for (int row = 0, n = rowCount(); row < n; ++row) {
        if (getContentId(*itemAt(row)) == contentId)
            return row;
    }
    return -1;
}

int ContentListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_list)
        return 0;
    // Absent rows mean the whole list; present but empty rows mean that nothing matched, so the
    // count is 0.
    return m_rows ? int(m_rows->size()) : int(m_list->items.size());
}

QString ContentListModel::kindAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return data(index(row), KindRole).toString();
}

const ContentItem *ContentListModel::itemAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    // With rows {2, 5, 9}, row 1 gives items[5]. The stored indices are not checked, so they must
    // belong to this very list.
    const size_t i = m_rows ? size_t((*m_rows)[size_t(row)]) : size_t(row);
    return &m_list->items[i];
}

QVariant ContentListModel::data(const QModelIndex &index, int role) const
{
    const ContentItem *item = itemAt(index.row());
    if (!item)
        return {};
    const bool special = isSpecialRecord(*item);
    const auto *series = std::get_if<SeriesItem>(item);
    switch (role) {
    case KindRole:
        return special ? QStringLiteral("special") : series ? QStringLiteral("series") : QStringLiteral("normal");
    case Qt::DisplayRole:
    case NameRole:
        // A record without a name shows as empty here, while getContentName would give its
        // fallback text.
        if (special)
            return recordText(std::get<ContentRecord>(*item), "name").value_or(QString());
        return getContentName(*item);
    case SubtitleRole:
        if (special)
            return recordText(std::get<ContentRecord>(*item), "description").value_or(QString());
        // Leaves out the rating that getContentDescription adds: a year of 2019 gives "Série •
        // 2019".
        if (series)
            return series->year ? QStringLiteral("Série • %1").arg(*series->year) : QStringLiteral("Série");
        return getContentDescription(*item);
    case IconRole:
        return getContentIcon(*item);
    case ImageRole:
        return getContentCover(*item);
    case FavoriteRole:
        if (special)
            return recordFlag(std::get<ContentRecord>(*item), "isFavorite");
        return m_isFavorite ? m_isFavorite(*item) : false;
    case EpisodeRole:
        return special && recordFlag(std::get<ContentRecord>(*item), "isEpisode");
    case ContentIdRole:
        return getContentId(*item);
    case ContentTypeRole:
        return getContentType(*item);
    case NumberRole:
        return m_numberOf ? m_numberOf(*item) : 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> ContentListModel::roleNames() const
{
    return {
        {KindRole, "kind"},       {NameRole, "name"},         {SubtitleRole, "subtitle"},
        {IconRole, "icon"},       {ImageRole, "image"},       {FavoriteRole, "favorite"},
        {EpisodeRole, "episode"}, {ContentIdRole, "contentId"}, {ContentTypeRole, "contentType"},
        {NumberRole, "number"},
    };
}

// ---- SelectorListModel

SelectorListModel::SelectorListModel(QObject *parent) : QAbstractListModel(parent) {}

// Ids are compared position by position, so {a, b} becoming {b, a} resets the model, while a
// changed count or selection signals just its own row.
void SelectorListModel::setSelectors(std::vector<Selector> selectors)
{
    const bool sameIds = selectors.size() == m_selectors.size()
                         && std::equal(selectors.begin(), selectors.end(), m_selectors.begin(),
                                       [](const Selector &a, const Selector &b) { return a.id == b.id; });
    if (!sameIds) {
        beginResetModel();
        m_selectors = std::move(selectors);
        endResetModel();
        return;
    }
    for (size_t i = 0; i < selectors.size(); ++i) {
        if (selectors[i] == m_selectors[i])
            continue;
        m_selectors[i] = std::move(selectors[i]);
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

int SelectorListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_selectors.size());
}

QVariant SelectorListModel::data(const QModelIndex &index, int role) const
{
    if (index.row() < 0 || index.row() >= rowCount())
        return {};
    const Selector &s = m_selectors[size_t(index.row())];
    switch (role) {
    case SelectorIdRole:
        return s.id;
    case Qt::DisplayRole:
    case ChipNameRole:
        return s.chipName;
    case ListNameRole:
        return s.listName;
    case CountRole:
        return s.count;
    case LoadingRole:
        return s.loading;
    case SelectedRole:
        return s.selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> SelectorListModel::roleNames() const
{
    return {{SelectorIdRole, "selectorId"}, {ChipNameRole, "chipName"}, {ListNameRole, "listName"},
            {CountRole, "count"},           {LoadingRole, "loading"},   {SelectedRole, "selected"}};
}

QString SelectorListModel::idAt(int row) const
{
    return row >= 0 && size_t(row) < m_selectors.size() ? m_selectors[size_t(row)].id : QString();
}

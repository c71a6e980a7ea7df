#pragma once

// List models the main screen's QML reads: the shown content list (one row per
// visible item, tiles built only as they scroll into view) and the category
// selectors of the current tab.

#include "catalogue/content_item.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The shown list: a loaded list (or a small list of content records) and,
// while a search is active, the indices of its matching items.
class ContentListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS // reached through the screen's state
    // The rows shown, for the item count and the loading line over a list.
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "normal", "series" or "special"
        NameRole,
        SubtitleRole,
        IconRole,      // standard icon name of the item (trailing icon)
        ImageRole,     // picture address, empty when none
        FavoriteRole,  // the heart (normal and series tiles); isFavorite of a record
        EpisodeRole,   // isEpisode of a record
        ContentIdRole,
        ContentTypeRole,
        NumberRole,    // a live channel's number, 0 for anything else
    };

    explicit ContentListModel(QObject *parent = nullptr);

    using FavoriteTest = std::function<bool(const ContentItem &)>;
    void setFavoriteTest(FavoriteTest test) { m_isFavorite = std::move(test); }
    using NumberLookup = std::function<int(const ContentItem &)>;
    void setNumberLookup(NumberLookup lookup) { m_numberOf = std::move(lookup); }

    // Shows list, filtered by rows when given. A list equal to the shown one
    // with the same rows changes nothing.
    void show(content::ContentListPtr list, std::optional<std::vector<int>> rows);
    // The hearts changed: visible rows read them again.
    void refreshFavorites();
    // The channel numbers changed: visible rows read them again.
    void refreshNumbers();
    // The row showing the content id, -1 when none does.
    int rowOf(const QString &contentId) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const ContentItem *itemAt(int row) const;
    // The row's tile kind ("normal", "series" or "special"); empty outside the rows.
    Q_INVOKABLE QString kindAt(int row) const;
    const content::ContentListPtr &list() const { return m_list; }

signals:
    void countChanged();

private:
    content::ContentListPtr m_list;
    std::optional<std::vector<int>> m_rows;
    FavoriteTest m_isFavorite;
    NumberLookup m_numberOf;
};

// One category selector: "Todos", "❤️ Favoritos", "⏱️ Continuar" or a category.
struct Selector {
    QString id;
    QString chipName;
    QString listName;
    int count = -1; // -1: no badge
    bool loading = false;
    bool selected = false;
    bool operator==(const Selector &) const = default;
};

class SelectorListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS // reached through the screen's state
public:
    enum Role { SelectorIdRole = Qt::UserRole + 1, ChipNameRole, ListNameRole, CountRole, LoadingRole, SelectedRole };

    explicit SelectorListModel(QObject *parent = nullptr);

    // Same ids in the same order: the changed rows are updated in place, so
    // the views keep their scroll position; otherwise the model is reset.
    void setSelectors(std::vector<Selector> selectors);
    const std::vector<Selector> &selectors() const { return m_selectors; }
    // The row's selector id; empty outside the rows.
    Q_INVOKABLE QString idAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<Selector> m_selectors;
};

#pragma once

// The catalogue on the main screen: the playlist service built from the
// approval answer, the loading chain (account, categories, lists), the tabs,
// the selectors, the search and the error view's automatic retries.

#include "catalogue/category_locks.h"
#include "catalogue/content_item.h"
#include "catalogue/list_models.h"

#include "core/clock.h"
#include "models/playlist_models.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class ContinueWatchingUnit;
class FavoritesUnit;
class IPlaylistService;

// Loading, tabs, selection and search. QML binds to these properties, each
// group announced by its own signal when it changes.
class BrowsingUnit : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CatalogueBrowser)
    QML_UNCREATABLE("reached through the screen's state")
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool loadingContent READ isLoadingContent NOTIFY loadingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY statusChanged)
    Q_PROPERTY(QString playlistType READ playlistType NOTIFY statusChanged)
    Q_PROPERTY(bool connected READ isConnected NOTIFY statusChanged)
    Q_PROPERTY(QStringList tabs READ tabs CONSTANT)
    Q_PROPERTY(int tabIndex READ tabIndex WRITE selectTab NOTIFY tabChanged)
    Q_PROPERTY(QString currentType READ getCurrentType NOTIFY tabChanged)
    Q_PROPERTY(bool hasCategories READ hasCurrentCategories NOTIFY tabChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE search NOTIFY searchChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY searchChanged)
    Q_PROPERTY(QString providerName READ providerName NOTIFY providerChanged)
    Q_PROPERTY(QColor providerColor READ providerColor NOTIFY providerChanged)
    Q_PROPERTY(QString selectedCategoryId READ selectedCategory NOTIFY selectionChanged)
    Q_PROPERTY(QString appBarTitle READ getAppBarTitle NOTIFY selectionChanged)
    Q_PROPERTY(QString emptyStateMessage READ getEmptyStateMessage NOTIFY selectionChanged)
    Q_PROPERTY(int autoRetrySeconds READ autoRetrySeconds NOTIFY autoRetryChanged)

public:
    using Json = nlohmann::ordered_json;

    // The special selectors' ids.
    static inline const QString kFavoritesCategoryId = QStringLiteral("favorites_special");
    static inline const QString kContinueCategoryId = QStringLiteral("continue_special");
    // "Categorias ocultas": shows the hidden categories after it, or hides them again.
    static inline const QString kHiddenCategoryId = QStringLiteral("hidden_special");

    // The stored lists are shown through the favourites and the continue
    // list; the locks decide what stays out of them while locked.
    BrowsingUnit(const FavoritesUnit &favorites, const ContinueWatchingUnit &continueWatching, CategoryLocks &locks)
        : m_favorites(favorites), m_continue(continueWatching), m_locks(locks)
    {
    }

    // The management server's approval answer: the account and the provider.
    void setApproval(Json approval);
    const Json &approval() const { return m_approval; }
    // The screen closes: loads still under way end without a trace, the countdown stops.
    void dispose();

    QCoro::Task<void> initializeFromApprovalData();
    void setupProviderColors();
    QCoro::Task<void> testConnection();
    QCoro::Task<void> loadCategories();
    void initializeCategoryStructures();
    void onTabChanged();
    QString getCurrentType() const;
    QCoro::Task<void> loadAllContentForType(QString type);
    QCoro::Task<void> loadCategoryContent(QString categoryId, QString type);
    void onSearchChanged();

    // The list shown for the current tab and selection, before the search.
    content::ContentListPtr currentSource() const;
    // The indices the search keeps, none when there is no search.
    std::optional<std::vector<int>> filterRows(const content::ContentListPtr &list) const;
    // The shown list (search applied through filterRows), as items.
    std::vector<ContentItem> getCurrentContent() const;
    // The loaded lists of a type, where a special-list entry or the playing
    // channel is looked up: all content first, then the selected category's.
    std::vector<const content::ContentList *> loadedLists(const QString &type) const;

    QString getEmptyStateMessage() const;
    QString getAppBarTitle() const;

    // Selectors, by id: "all", "favorites_special", "continue_special" or a category id.
    Q_INVOKABLE void select(const QString &selectorId);
    Q_INVOKABLE void clearSearch() { search(QString()); }
    // The category list's keys on a category: H hides or shows it, B locks or unlocks it.
    Q_INVOKABLE void toggleHidden(const QString &selectorId);
    Q_INVOKABLE void toggleLock(const QString &selectorId);
    // Hidden or locked categories, or the lock state, changed: the lists follow.
    void locksChanged();
    // The locked categories closed again: one that is shown gives way to "Todos".
    void relocked();
    // Whether a category of the current tab is locked (opening it asks for the PIN).
    bool isCategoryLocked(const QString &categoryId) const;
    // What the locks keep out while locked, for the views that list items
    // outside the shown list (the TV guide, channel numbers).
    bool hiddenByLocks(const QString &type, const ContentItem &item) const;
    bool categoryShut(const QString &type, const QString &categoryId) const;
    // Whether the viewer hid a category (its group stays out of the TV guide too).
    bool categoryHidden(const QString &type, const Category &category) const;
    // The error view's "Tentar Novamente" (and its automatic retries).
    Q_INVOKABLE void retry() { initializeFromApprovalData(); }
    // A tab chosen on screen, and text typed in the search field.
    void selectTab(int index);
    void search(const QString &text);

    void selectAll();
    void selectFavorites();
    void selectContinue();
    void selectCategory(const QString &categoryId);
    std::vector<Selector> selectors() const;
    bool showsHiddenCategories() const { return m_showHidden; }

    // What the screen shows.
    bool isLoading() const { return m_isLoading; }
    bool isLoadingContent() const { return m_isLoadingContent; }
    const QString &errorMessage() const { return m_errorMessage; }
    const QString &playlistType() const { return m_playlistType; }
    bool isConnected() const { return m_isConnected; }
    const QStringList &tabs() const { return m_tabs; }
    int tabIndex() const { return m_tabIndex; }
    const QString &searchText() const { return m_searchText; }
    const QString &searchQuery() const { return m_searchQuery; }
    const QString &providerName() const { return m_providerName; }
    const QColor &providerColor() const { return m_providerColor; }
    const std::optional<QString> &selectedCategoryId() const { return m_selectedCategoryId; }
    QString selectedCategory() const { return m_selectedCategoryId.value_or(QString()); }
    bool hasCategories(const QString &type) const;
    // The categories of a type, as the server listed them.
    const std::vector<Category> &categories(const QString &type) const;
    bool hasCurrentCategories() const { return hasCategories(getCurrentType()); }
    // Whether a category's list is being read; nothing for an unknown category.
    std::optional<bool> categoryLoading(const QString &categoryId) const;

    // Changes from the screen. False when nothing changed (or the tab does not exist).
    bool setTabIndex(int index);
    bool setSearchText(const QString &text);
    // Opening a series shows the list's loading state meanwhile.
    void setLoadingContent(bool loading);

    // While the error view is shown it retries by itself: the whole seconds
    // until then, 0 when no retry is due.
    int autoRetrySeconds() const { return m_autoRetrySeconds; }

    // The playlist source and the loaded lists. Tests and tools may start
    // from a source or a list of their own.
    const std::shared_ptr<IPlaylistService> &playlistService() const { return m_playlistService; }
    void setPlaylistService(std::shared_ptr<IPlaylistService> service) { m_playlistService = std::move(service); }
    content::ContentListPtr allContent(const QString &type) const;
    void setAllContent(const QString &type, content::ContentListPtr list);
    void setCategoryContent(const QString &type, content::ContentListPtr list);

signals:
    void loadingChanged();
    // The error view's message, the connection mark or the playlist kind.
    void statusChanged();
    // The tab, or whether it has categories.
    void tabChanged();
    void searchChanged();
    void providerChanged();
    // The selector chosen, or the title and empty-list message that follow it.
    void selectionChanged();
    // The error view's countdown moved.
    void autoRetryChanged();
    // What the lists show may have changed (a load, a tab, a selection, the search).
    void listsChanged();
    // The viewer chose another tab.
    void tabSwitched();
    // A list arrived from the server.
    void listLoaded();

private:
    std::shared_ptr<IPlaylistService> m_playlistService;
    std::map<QString, std::vector<Category>> m_categories;
    std::map<QString, content::ContentListPtr> m_allContent;
    std::map<QString, content::ContentListPtr> m_categoryContent;
    std::map<QString, bool> m_categoryLoading;
    std::optional<QString> m_selectedCategoryId;
    bool m_isLoading = true;
    bool m_isLoadingContent = false;
    QString m_errorMessage;
    QString m_playlistType = QStringLiteral("none");
    bool m_isConnected = false;
    int m_tabIndex = 0;
    const QStringList m_tabs{QStringLiteral("Ao Vivo"), QStringLiteral("Filmes"), QStringLiteral("Séries")};
    QString m_searchText; // the search field
    QString m_searchQuery;
    QString m_providerName = QStringLiteral("Zelmora Player");
    QColor m_providerColor = QColor(0xF4, 0x43, 0x36); // the toolkit's standard red


    // A failed start-up step: logged, and the error view with its message.
    void endStartup(const QString &logLine, const QString &message, const QString &error);
    // What the screen shows changed: the error view's countdown follows, then
    // the groups that changed are announced, and the lists.
    void changed();
    struct View {
        bool loading = false, loadingContent = false;
        QString errorMessage, playlistType;
        bool connected = false;
        int tabIndex = 0;
        bool hasCategories = false;
        QString searchText, searchQuery;
        QString providerName;
        QColor providerColor;
        QString selectedCategoryId, appBarTitle, emptyStateMessage;
    };
    View view() const;
    View m_shown;
    // Starts the countdown when the error view appears, ends it when it goes.
    void followErrorView();
    void autoRetryTick();

    const FavoritesUnit &m_favorites;
    const ContinueWatchingUnit &m_continue;
    CategoryLocks &m_locks;
    bool m_showHidden = false; // "Categorias ocultas" opened
    const Category *findCategory(const QString &type, const QString &id) const;
    const CategoryLocks::LockedSet &lockedSet(const QString &type) const;
    Json m_approval = Json::object();
    bool m_disposed = false;
    std::map<QString, QString> m_categoryContentOf; // which category m_categoryContent holds, per type
    struct FilterCache {
        std::weak_ptr<const content::ContentList> list;
        QString query;
        std::vector<int> rows;
        quint64 lockVersion = 0; // the locked set the rows were kept within
    };
    mutable FilterCache m_filterCache;
    std::unique_ptr<ClockTimer> m_autoRetryTicker; // every second while the countdown runs
    int m_autoRetrySeconds = 0;
    int m_autoRetries = 0; // automatic retries since the last load that succeeded
};

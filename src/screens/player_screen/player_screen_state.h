#pragma once

// State of the main screen: browsing the account's live channels, movies and
// series, favourites and continue watching, and (later) playback and the
// programme guide. The work is split into units the state owns; units reach
// each other through it. Every change is one update: the fields change
// together, then changed() is emitted once and the list models follow.

#include "content_item.h"
#include "guide_panel.h"
#include "player_list_models.h"
#include "player_playback.h"
#include "player_resume.h"
#include "player_series.h"
#include "stored_entry.h"
#include "zapping.h"

#include "core/clock.h"
#include "models/epg_program.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>

class ContinueWatchingUnit;
class FavoritesUnit;
class PlayerScreenState;
class PreferencesStore;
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

    // The stored lists are shown through the favourites and the continue list.
    BrowsingUnit(const FavoritesUnit &favorites, const ContinueWatchingUnit &continueWatching)
        : m_favorites(favorites), m_continue(continueWatching)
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
    Json m_approval = Json::object();
    bool m_disposed = false;
    std::map<QString, QString> m_categoryContentOf; // which category m_categoryContent holds, per type
    struct FilterCache {
        std::weak_ptr<const content::ContentList> list;
        QString query;
        std::vector<int> rows;
    };
    mutable FilterCache m_filterCache;
    std::unique_ptr<ClockTimer> m_autoRetryTicker; // every second while the countdown runs
    int m_autoRetrySeconds = 0;
    int m_autoRetries = 0; // automatic retries since the last load that succeeded
};

// The store as the lists reach it: none until the screen has opened it.
using StoreAccess = std::function<PreferencesStore *()>;

// The list of texts stored under key: empty when absent. Throws StoreError
// when the store is missing or holds another kind of value there.
QStringList readStoredTextList(PreferencesStore *prefs, const QString &key);

// Entries stored per type as lists of JSON texts (favourites, continue
// watching): read into entries, and shown as content lists built once per
// change. Favourites and continue watching differ only in what an entry
// shows as and in their order.
class StoredEntryLists {
public:
    struct Texts {
        QString prefix;     // the store key is prefix + type
        QString readError;  // log line when the list cannot be read: %1 type, %2 failure
        QString entryError; // log line for an entry that is not a JSON object: %1 failure
    };
    explicit StoredEntryLists(Texts texts);

    // Reads the entries of type from the store, skipping (and logging) texts
    // that are not JSON objects. False, with a log line and the entries kept,
    // when the list cannot be read.
    bool read(PreferencesStore *prefs, const QString &type);
    QString storeKey(const QString &type) const { return m_texts.prefix + type; }

    const std::vector<StoredEntry> &entries(const QString &type) const;
    std::vector<StoredEntry> &entries(const QString &type);
    size_t count(const QString &type) const { return entries(type).size(); }
    // The entries of type as content, each through convert; built once per change.
    content::ContentListPtr shown(const QString &type,
                                  const std::function<ContentRecord(const StoredEntry &)> &convert) const;
    // Forgets the built list of type (after its entries, or what they show, changed).
    void changed(const QString &type) { m_lists.erase(type); }

private:
    Texts m_texts;
    std::map<QString, std::vector<StoredEntry>> m_entries;
    mutable std::map<QString, content::ContentListPtr> m_lists;
};

// Favourites, stored per type under "favorites_{type}".
class FavoritesUnit : public QObject {
    Q_OBJECT
public:
    explicit FavoritesUnit(StoreAccess store);

    void loadAllFavorites();
    void loadFavoritesForType(const QString &type);
    bool isFavorite(const ContentItem *item) const;
    bool isFavorite(const QString &type, const QString &id) const;
    void toggleFavorite(const ContentItem &item);

    // The favourites list of a type as content records, built once per change.
    content::ContentListPtr listFor(const QString &type) const;
    size_t count(const QString &type) const { return m_stored.count(type); }

signals:
    // The favourites of type were read again (after a change).
    void favoritesChanged(const QString &type);
    // A message bar: red for an error, green otherwise.
    void notice(const QString &message, bool error);

private:
    StoreAccess m_store;
    StoredEntryLists m_stored;
    std::map<QString, std::unordered_set<QString>> m_ids; // contentId lookup per type
};

// Continue-watching lists, stored per type under "continue_watching_{type}".
// A tile shows whether its item is a favourite: the list is built again
// when the favourites of its type change.
class ContinueWatchingUnit : public QObject {
    Q_OBJECT
public:
    // A tile shows whether its item is among favorites.
    ContinueWatchingUnit(const FavoritesUnit &favorites, StoreAccess store);

    void loadAllContinueWatching();
    void loadContinueWatchingForType(const QString &type);
    ContentRecord createContentFromContinue(const StoredEntry &entry) const;

    content::ContentListPtr listFor(const QString &type) const;
    size_t count(const QString &type) const { return m_stored.count(type); }
    // The entries of a type, newest first.
    const std::vector<StoredEntry> &entries(const QString &type) const { return m_stored.entries(type); }
    // Records a start of a movie or an episode of series (live is never
    // recorded): the entry replaces one of the same id, the list keeps the last 10.
    void saveToContinueWatching(const ContentItem &item, qint64 startMs,
                                const std::optional<SeriesItem> &series = std::nullopt);
    void favoritesChanged(const QString &type) { m_stored.changed(type); }

signals:
    // The entries of type were read again (after a change).
    void listChanged(const QString &type);

private:
    const FavoritesUnit &m_favorites;
    StoreAccess m_store;
    StoredEntryLists m_stored;
};

// The main screen's state: it creates the features, wires them and hands
// them to QML, which binds to the feature it shows (state.browser.tabIndex,
// state.playback.preparing); a change re-runs only that feature's bindings.
class PlayerScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString approvalJson READ approvalJson WRITE setApprovalJson NOTIFY approvalJsonChanged)
    Q_PROPERTY(BrowsingUnit *browser READ browser CONSTANT)
    Q_PROPERTY(PlaybackUnit *playback READ playbackSession CONSTANT)
    Q_PROPERTY(ContentListModel *contentModel READ contentModel CONSTANT)
    Q_PROPERTY(SelectorListModel *selectorModel READ selectorModel CONSTANT)
    Q_PROPERTY(SeriesChooser *seriesChooser READ seriesChooser CONSTANT)
    Q_PROPERTY(GuidePanel *guidePanel READ guidePanel CONSTANT)
    Q_PROPERTY(ZappingUnit *zapping READ zappingUnit CONSTANT)

public:
    using Json = nlohmann::ordered_json;

    explicit PlayerScreenState(QObject *parent = nullptr);
    ~PlayerScreenState() override;

    // The management server's approval answer, as compact JSON text.
    QString approvalJson() const { return m_approvalJson; }
    void setApprovalJson(const QString &json);
    const Json &approvalData() const { return m_browsing.approval(); }
    void setApprovalData(Json approval);

    BrowsingUnit *browser() { return &m_browsing; }
    PlaybackUnit *playbackSession() { return &m_playback; }
    ContentListModel *contentModel() const { return m_contentModel; }
    SelectorListModel *selectorModel() const { return m_selectorModel; }
    SeriesChooser *seriesChooser() const { return m_series.chooser(); }
    GuidePanel *guidePanel() const { return m_guide.panel(); }
    ZappingUnit *zappingUnit() { return &m_zapping; }

    // The screen opening and closing.
    Q_INVOKABLE void initState();
    Q_INVOKABLE void dispose();

    // Tiles, by row of the content model.
    Q_INVOKABLE void toggleFavoriteAt(int row);
    Q_INVOKABLE void activateAt(int row);
    // The "Testar Player" action.
    Q_INVOKABLE void testVideoPlayer();
    // Channel up (-1) or down (+1) while a live channel plays; every key repeat counts.
    Q_INVOKABLE void zap(int step) { m_zapping.zap(step); }
    // The resume dialog's answer: "Continuar", "Recomeçar", or closed without a choice.
    Q_INVOKABLE void continueWithSavedPosition() { m_resume.answerContinueDialog(ResumeUnit::Answer::Continue); }
    Q_INVOKABLE void restartFromBeginning() { m_resume.answerContinueDialog(ResumeUnit::Answer::Restart); }
    Q_INVOKABLE void dismissContinueDialog() { m_resume.answerContinueDialog(ResumeUnit::Answer::Dismiss); }
    // The next-episode dialog's answer: "Próximo Episódio" or "Continuar Atual".
    Q_INVOKABLE void answerNextEpisode(bool playNext) { m_series.answerNextEpisode(playNext); }

    // The start-up step: the store, the stored lists, then the catalogue.
    void initializePreferences();

    BrowsingUnit &browsing() { return m_browsing; }
    const BrowsingUnit &browsing() const { return m_browsing; }
    FavoritesUnit &favorites() { return m_favorites; }
    const FavoritesUnit &favorites() const { return m_favorites; }
    ContinueWatchingUnit &continueWatching() { return m_continue; }
    PlaybackUnit &playback() { return m_playback; }
    const PlaybackUnit &playback() const { return m_playback; }
    const ContinueWatchingUnit &continueWatching() const { return m_continue; }
    SeriesUnit &series() { return m_series; }
    const SeriesUnit &series() const { return m_series; }
    ResumeUnit &resume() { return m_resume; }
    GuideUnit &guide() { return m_guide; }
    const GuideUnit &guide() const { return m_guide; }
    ZappingUnit &zapping() { return m_zapping; }
    PreferencesStore *prefs() const { return m_prefs; }
    bool isDisposed() const { return m_disposed; }

    // Message bars: red for 5 s, green for 3 s.
    void showError(const QString &message);
    void showSuccess(const QString &message);

    static const QString kFavoritesCategoryId; // "favorites_special"
    static const QString kContinueCategoryId;  // "continue_special"

signals:
    void approvalJsonChanged();
    // A message bar: colour is "red" or "green".
    void snackBar(const QString &message, const QString &color, int durationMs);
    // A tile was activated.
    void contentActivated(int row);
    // "Conteúdo Indisponível": every attempt to open title failed.
    void offlineDialog(const QString &title);
    // "Continuar Assistindo?" for title, stopped at positionText.
    void continueDialog(const QString &title, const QString &positionText);
    // "Próximo Episódio" of seriesName: nextTitle.
    void nextEpisodeDialog(const QString &seriesName, const QString &nextTitle);
    // The player stopped while the next-episode dialog was open: it closes unanswered.
    void nextEpisodeDialogWithdrawn();

private:
    QString m_approvalJson;

    PreferencesStore *m_prefs = nullptr;
    bool m_initialized = false;
    bool m_disposed = false;

    // The features, each built from the ones it uses.
    FavoritesUnit m_favorites;
    ContinueWatchingUnit m_continue;
    BrowsingUnit m_browsing;
    ContentListModel *m_contentModel;
    SelectorListModel *m_selectorModel;
    ResumeUnit m_resume;
    PlaybackUnit m_playback;
    SeriesUnit m_series;
    GuideUnit m_guide;
    ZappingUnit m_zapping;
    std::unique_ptr<ClockTimer> m_heapRelease;
    // After a list load: the heap's freed blocks go back to the kernel once
    // no other load has followed for a few seconds.
    void releaseHeapWhenSettled();

    // The lists on screen follow the browser, favourites and continue watching.
    void refreshLists();
    // The guide panel and the zapping banner follow what plays, what is
    // shown and the kept guides.
    void refreshLive();
};

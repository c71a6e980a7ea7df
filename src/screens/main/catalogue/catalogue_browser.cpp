// Browsing: tabs, category selection, search and what the lists show. The
// loading chain (service, account, categories, lists) is in catalogue_loading.cpp.

#include "catalogue/catalogue_browser.h"
#include "catalogue/category_locks.h"
#include "library/continue_watching.h"
#include "library/favorites.h"

#include "core/failure.h"
#include "core/log.h"
#include "services/xtream_service.h"

#include <QPointer>

#include <algorithm>
#include <iterator>

using namespace content;

namespace {

// One shared, immutable empty list for the whole process. currentSource() can return it where
// nothing is stored, and because it is always the same pointer, the filter cache, which compares
// lists by pointer, still recognises it on the next call.
const ContentListPtr &emptyList()
{
    static const ContentListPtr empty = std::make_shared<const ContentList>();
    return empty;
}

} // namespace

// The content type follows from the tab's title, not its position, so tabs may be reordered freely
// but a renamed title must be changed here too. Any title other than the two tested, and an index
// outside m_tabs, counts as live.
QString BrowsingUnit::getCurrentType() const
{
    const QString title = m_tabIndex >= 0 && m_tabIndex < m_tabs.size() ? m_tabs[m_tabIndex] : QString();
    if (title == QLatin1String("Filmes"))
        return kMovie;
    if (title == QStringLiteral("Séries"))
        return kSeries;
    return kLive;
}

bool BrowsingUnit::hasCategories(const QString &type) const
{
    const auto it = m_categories.find(type);
    return it != m_categories.end() && !it->second.empty();
}

// Returns a reference, either into m_categories or to a shared empty vector, so callers can loop
// without a null check. The reference must not be kept across a change of the stored categories.
const std::vector<Category> &BrowsingUnit::categories(const QString &type) const
{
    static const std::vector<Category> none;
    const auto it = m_categories.find(type);
    return it != m_categories.end() ? it->second : none;
}

// Three answers: true or false is the recorded flag, and no value means that no flag was ever
// recorded for this category.
std::optional<bool> BrowsingUnit::categoryLoading(const QString &categoryId) const
{
    const auto it = m_categoryLoading.find(categoryId);
    return it == m_categoryLoading.end() ? std::nullopt : std::optional<bool>(it->second);
}

// Returns true only when the index really moved; selectTab() relies on this to skip the reset of
// selection and search when the current tab is chosen again. It emits nothing itself.
bool BrowsingUnit::setTabIndex(int index)
{
    if (index == m_tabIndex || index < 0 || index >= m_tabs.size())
        return false;
    m_tabIndex = index;
    return true;
}

bool BrowsingUnit::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return false;
    m_searchText = text;
    return true;
}

// Gives a null pointer when no list is stored for the type, unlike currentSource(), which falls
// back to the empty list for a missing entry. Callers can so tell "not stored" from "stored but
// empty".
ContentListPtr BrowsingUnit::allContent(const QString &type) const
{
    const auto it = m_allContent.find(type);
    return it == m_allContent.end() ? ContentListPtr() : it->second;
}

// The single place where state changes become signals. It compares a snapshot of the shown values
// with the one taken last time and emits only the signals whose values differ, so a method may
// alter several fields first and call this once.
void BrowsingUnit::changed()
{
    if (m_disposed)
        return;
    // Runs before the snapshot is taken, so whatever it alters is part of this comparison and not
    // left for the next one.
    followErrorView();
    // m_shown already holds the new snapshot when the first signal goes out. A slot that leads
    // back into changed() therefore compares against the current state and does not repeat the
    // same signals.
    const View before = std::exchange(m_shown, view());
    const View &now = m_shown;
    if (before.loading != now.loading || before.loadingContent != now.loadingContent)
        emit loadingChanged();
    if (before.errorMessage != now.errorMessage || before.playlistType != now.playlistType
        || before.connected != now.connected)
        emit statusChanged();
    if (before.tabIndex != now.tabIndex || before.hasCategories != now.hasCategories)
        emit tabChanged();
    if (before.searchText != now.searchText || before.searchQuery != now.searchQuery)
        emit searchChanged();
    if (before.providerName != now.providerName || before.providerColor != now.providerColor)
        emit providerChanged();
    if (before.selectedCategoryId != now.selectedCategoryId || before.appBarTitle != now.appBarTitle
        || before.emptyStateMessage != now.emptyStateMessage)
        emit selectionChanged();
    // Emitted on every call, because the snapshot carries no list contents: a replaced list or a
    // new badge count would not show up in the comparisons above.
    emit listsChanged();
}

// A new value that the interface shows must be added both here and to the comparisons in
// changed(), otherwise its signal is not sent when it alone changes.
BrowsingUnit::View BrowsingUnit::view() const
{
    View v;
    v.loading = m_isLoading;
    v.loadingContent = m_isLoadingContent;
    v.errorMessage = m_errorMessage;
    v.playlistType = m_playlistType;
    v.connected = m_isConnected;
    v.tabIndex = m_tabIndex;
    v.hasCategories = hasCurrentCategories();
    v.searchText = m_searchText;
    v.searchQuery = m_searchQuery;
    v.providerName = m_providerName;
    v.providerColor = m_providerColor;
    v.selectedCategoryId = selectedCategory();
    v.appBarTitle = getAppBarTitle();
    v.emptyStateMessage = getEmptyStateMessage();
    return v;
}

// Anything but a JSON object, such as null or a list, is replaced by an empty object, so
// m_approval can always be read by key.
void BrowsingUnit::setApproval(Json approval) { m_approval = approval.is_object() ? std::move(approval) : Json::object(); }

// After this, changed() returns at once and a PIN answer that arrives late no longer loads a
// category.
void BrowsingUnit::dispose()
{
    m_disposed = true;
    if (m_autoRetryTicker)
        m_autoRetryTicker->stop();
}

// The list is replaced as a whole, not edited in place. The new pointer is what tells the filter
// cache that its rows belong to another list.
void BrowsingUnit::setAllContent(const QString &type, ContentListPtr list)
{
    m_allContent[type] = std::move(list);
    changed();
}

void BrowsingUnit::setCategoryContent(const QString &type, ContentListPtr list)
{
    m_categoryContent[type] = std::move(list);
    changed();
}

void BrowsingUnit::setLoadingContent(bool loading)
{
    m_isLoadingContent = loading;
    changed();
}

void BrowsingUnit::selectTab(int index)
{
    if (setTabIndex(index))
        onTabChanged();
}

void BrowsingUnit::search(const QString &text)
{
    if (setSearchText(text))
        onSearchChanged();
}

// The fixed selector ids are tested first; any other id is taken as a category id.
void BrowsingUnit::select(const QString &selectorId)
{
    if (selectorId == QLatin1String("all"))
        selectAll();
    else if (selectorId == kFavoritesCategoryId)
        selectFavorites();
    else if (selectorId == kContinueCategoryId)
        selectContinue();
    else if (selectorId == kHiddenCategoryId) {
        // The hidden-categories entry only opens or closes its section: the selection and the list
        // on show stay as they are.
        m_showHidden = !m_showHidden;
        changed();
    } else
        selectCategory(selectorId);
}

void BrowsingUnit::onTabChanged()
{
    zlog(QStringLiteral("📑 Aba selecionada: %1").arg(m_tabs.value(m_tabIndex)));
    // Selection and search belong to the tab being left, so they are cleared before any signal
    // goes out; otherwise listeners would see the new tab filtered by the old query.
    m_selectedCategoryId.reset();
    m_searchQuery.clear();
    m_searchText.clear();
    m_showHidden = false;
    emit tabSwitched();
    changed();

    const QString type = getCurrentType();
    const auto all = m_allContent.find(type);
    const auto categories = m_categories.find(type);
    // Loads only when an empty list is stored and the categories are known. A type with no stored
    // list at all is not loaded from here.
    if (all != m_allContent.end() && all->second && all->second->items.empty() && categories != m_categories.end()
        && !categories->second.empty())
        loadAllContentForType(type);
}

void BrowsingUnit::onSearchChanged()
{
    // The query is the lower-case form used for matching, while m_searchText keeps what the viewer
    // typed: "Matrix" stays in the field and "matrix" is searched.
    m_searchQuery = m_searchText.toLower();
    changed();
}

// The favourites and continue selections come from their own stores. Otherwise a selected category
// reads m_categoryContent and no selection reads m_allContent, both of which keep one list per
// type.
ContentListPtr BrowsingUnit::currentSource() const
{
    const QString type = getCurrentType();
    if (m_selectedCategoryId == kFavoritesCategoryId)
        return m_favorites.listFor(type);
    if (m_selectedCategoryId == kContinueCategoryId)
        return m_continue.listFor(type);
    const auto &lists = m_selectedCategoryId ? m_categoryContent : m_allContent;
    const auto it = lists.find(type);
    return it != lists.end() && it->second ? it->second : emptyList();
}

// No value means that every row is shown, which spares building an index list; an empty vector
// means that nothing matches. Callers must keep the two apart.
std::optional<std::vector<int>> BrowsingUnit::filterRows(const ContentListPtr &list) const
{
    if (!list)
        return std::nullopt;
    // While locked, the items of locked categories stay out of every list.
    const std::optional<std::vector<int>> *visible = nullptr;
    // Part of the cache key: 0 stands for no lock filter. Unlocking after rows were cached under
    // version 5, for example, gives 0, so those rows are not reused.
    quint64 lockVersion = 0;
    if (!m_locks.isUnlocked()) {
        const CategoryLocks::LockedSet &locked = lockedSet(getCurrentType());
        // Bound by reference because visible keeps a pointer to it beyond this block; a local copy
        // here would leave that pointer dangling.
        const std::optional<std::vector<int>> &rows = m_locks.visibleRows(list, locked);
        if (rows) {
            visible = &rows;
            lockVersion = locked.version;
        }
    }
    if (m_searchQuery.isEmpty())
        return visible ? **visible : std::optional<std::vector<int>>();
    // The cache holds the list weakly, so it does not keep a replaced list alive. An expired entry
    // locks to null and cannot equal the list given, even if a new list reuses the old address.
    const bool sameList = m_filterCache.list.lock() == list && m_filterCache.lockVersion == lockVersion;
    if (!sameList || m_filterCache.query != m_searchQuery) {
        // A keystroke that adds to the query only narrows the previous matches.
        const std::vector<int> *within = visible ? &**visible : nullptr;
        m_filterCache.rows = sameList ? list->filterAfter(m_searchQuery, m_filterCache.query, m_filterCache.rows, within)
                                      : list->filter(m_searchQuery, within);
        // The key is written only after the rows are computed, since filterAfter needs the
        // previous query together with the previous rows.
        m_filterCache.list = list;
        m_filterCache.query = m_searchQuery;
        m_filterCache.lockVersion = lockVersion;
    }
    return m_filterCache.rows;
}

// Hands the lock store both loaded lists of the type, the full one and the category one, along
// with the categories. Missing lists are skipped.
const CategoryLocks::LockedSet &BrowsingUnit::lockedSet(const QString &type) const
{
    std::vector<ContentListPtr> lists;
    for (const auto *stored : {&m_allContent, &m_categoryContent}) {
        const auto it = stored->find(type);
        if (it != stored->end() && it->second)
            lists.push_back(it->second);
    }
    return m_locks.lockedFor(type, categories(type), lists);
}

// The pointer leads into the stored categories and is valid only until they are replaced; null
// when the id is unknown.
const Category *BrowsingUnit::findCategory(const QString &type, const QString &id) const
{
    const std::vector<Category> &all = categories(type);
    const auto it = std::find_if(all.begin(), all.end(), [&](const Category &c) { return c.id == id; });
    return it == all.end() ? nullptr : &*it;
}

// Tells whether the category carries a lock, even while the locks are open. categoryShut() is the
// one that also asks whether the lock is in force now.
bool BrowsingUnit::isCategoryLocked(const QString &categoryId) const
{
    const QString type = getCurrentType();
    const Category *category = findCategory(type, categoryId);
    return category && lockedSet(type).categoryIds.count(category->id) > 0;
}

bool BrowsingUnit::hiddenByLocks(const QString &type, const ContentItem &item) const
{
    return !m_locks.isUnlocked() && CategoryLocks::locks(lockedSet(type), item);
}

bool BrowsingUnit::categoryShut(const QString &type, const QString &categoryId) const
{
    return !m_locks.isUnlocked() && lockedSet(type).categoryIds.count(categoryId) > 0;
}

bool BrowsingUnit::categoryHidden(const QString &type, const Category &category) const
{
    return m_locks.isHidden(type, category);
}

void BrowsingUnit::toggleHidden(const QString &selectorId)
{
    const QString type = getCurrentType();
    const Category *category = findCategory(type, selectorId);
    if (!category)
        return;
    // With the hidden section opened the category remains listed there, so its selection is kept.
    const bool hidden = m_locks.toggleHidden(type, *category);
    // The category shown goes out of sight: "Todos" takes its place.
    if (hidden && m_selectedCategoryId == selectorId && !m_showHidden)
        selectAll();
}

void BrowsingUnit::toggleLock(const QString &selectorId)
{
    const QString type = getCurrentType();
    const Category *category = findCategory(type, selectorId);
    if (!category)
        return;
    // Called for its effect on m_locks, not for its result, so it must come before the toggle.
    lockedSet(type); // the panel's marks as the loaded lists have them
    // Passes a copy, so the argument does not point into m_categories while the toggle runs.
    m_locks.toggleViewerLock(type, Category(*category));
}

void BrowsingUnit::locksChanged() { changed(); }

// A locked category must not stay on show once the locks close again. selectAll() already calls
// changed(), hence the either-or.
void BrowsingUnit::relocked()
{
    if (m_selectedCategoryId && isCategoryLocked(*m_selectedCategoryId))
        selectAll();
    else
        changed();
}

// Returns copies of the items in source order. Rows are indexes into source->items, so both must
// come from the same list; that is why the source is fetched once and passed to filterRows().
std::vector<ContentItem> BrowsingUnit::getCurrentContent() const
{
    const ContentListPtr source = currentSource();
    const std::optional<std::vector<int>> rows = filterRows(source);
    if (!rows)
        return source->items;
    std::vector<ContentItem> out;
    out.reserve(rows->size());
    for (int row : *rows)
        out.push_back(source->items[size_t(row)]);
    return out;
}

// The order matters: under favourites or continue their own message wins, even when a search is
// what emptied the list.
QString BrowsingUnit::getEmptyStateMessage() const
{
    if (m_selectedCategoryId == kFavoritesCategoryId)
        return QStringLiteral("Nenhum favorito\nadicione conteúdos\nclicando no ❤️");
    if (m_selectedCategoryId == kContinueCategoryId)
        return QStringLiteral("Nada para continuar\nos conteúdos que você\nassistir aparecerão aqui");
    if (!m_searchQuery.isEmpty())
        return QStringLiteral("Nenhum resultado\npara \"%1\"").arg(m_searchQuery);
    return QStringLiteral("Nenhum conteúdo\ndisponível");
}

QString BrowsingUnit::getAppBarTitle() const
{
    return QStringLiteral("%1 - %2").arg(m_providerName, m_playlistType.toUpper());
}

// ---- selectors

void BrowsingUnit::selectAll()
{
    // The cleared selection is announced before any loading starts, so the screen switches at
    // once. A load follows only if the stored full list is empty; unlike onTabChanged(), this does
    // not ask for known categories.
    m_selectedCategoryId.reset();
    changed();
    const QString type = getCurrentType();
    const auto it = m_allContent.find(type);
    if (it != m_allContent.end() && it->second && it->second->items.empty())
        loadAllContentForType(type);
}

void BrowsingUnit::selectFavorites()
{
    m_selectedCategoryId = kFavoritesCategoryId;
    changed();
}

void BrowsingUnit::selectContinue()
{
    m_selectedCategoryId = kContinueCategoryId;
    changed();
}

void BrowsingUnit::selectCategory(const QString &categoryId)
{
    const QString type = getCurrentType();
    if (m_locks.isUnlocked() || !isCategoryLocked(categoryId)) {
        loadCategoryContent(categoryId, type);
        return;
    }
    // A locked category opens once the PIN is given, if its tab is still shown.
    QPointer<BrowsingUnit> self(this);
    // The answer may come much later, so the id and type are captured by value and the object
    // through a QPointer, which turns null if it is destroyed meanwhile. Comparing types drops the
    // request when the viewer has moved to another tab.
    m_locks.requestUnlock([self, categoryId, type] {
        if (self && !self->m_disposed && self->getCurrentType() == type)
            self->loadCategoryContent(categoryId, type);
    });
}

// Builds the entries in display order: all, favourites, continue (not for live), the visible
// categories, then the hidden section. It is rebuilt from current state on each call.
std::vector<Selector> BrowsingUnit::selectors() const
{
    const QString type = getCurrentType();
    std::vector<Selector> out;
    const auto all = m_allContent.find(type);
    // While locked, the counts leave out what the lists leave out.
    const auto shownCount = [&](const ContentListPtr &list, size_t stored) {
        // With 120 stored items of which 100 are visible, the badge shows 100 while locked and 120
        // once unlocked. Without a list, the stored count is used.
        if (m_locks.isUnlocked() || !list)
            return int(stored);
        const std::optional<std::vector<int>> &rows = m_locks.visibleRows(list, lockedSet(type));
        return rows ? int(rows->size()) : int(stored);
    };
    out.push_back({QStringLiteral("all"), QStringLiteral("Todos"), QStringLiteral("📺 Todos"),
                   all != m_allContent.end() && all->second ? shownCount(all->second, all->second->items.size()) : 0,
                   false, !m_selectedCategoryId});
    out.push_back({kFavoritesCategoryId, QStringLiteral("❤️ Favoritos"), QStringLiteral("❤️ Favoritos"),
                   shownCount(m_favorites.listFor(type), m_favorites.count(type)), false,
                   m_selectedCategoryId == kFavoritesCategoryId});
    if (type != kLive)
        out.push_back({kContinueCategoryId, QStringLiteral("⏱️ Continuar"), QStringLiteral("⏱️ Continuar"),
                       shownCount(m_continue.listFor(type), m_continue.count(type)), false,
                       m_selectedCategoryId == kContinueCategoryId});
    // Until categories are stored for this type, only the fixed entries above are offered.
    const auto categories = m_categories.find(type);
    if (categories == m_categories.end())
        return out;
    const auto loadedOf = m_categoryContentOf.find(type);
    const auto loaded = m_categoryContent.find(type);
    const CategoryLocks::LockedSet &locked = lockedSet(type);
    const auto selectorOf = [&](const Category &c, const QString &mark) {
        // A category's badge counts its items once they have been loaded;
        // the screen keeps the items of the category loaded last only.
        int count = -1;
        // m_categoryContentOf names the category that the stored list belongs to. Without this
        // check every category would show the count of the one loaded last; the others keep -1.
        if (loadedOf != m_categoryContentOf.end() && loadedOf->second == c.id && loaded != m_categoryContent.end()
            && loaded->second)
            count = int(loaded->second->items.size());
        const auto flag = m_categoryLoading.find(c.id);
        // The lock sign shows whether or not the locks are open at the moment. It precedes the
        // other mark, so a locked and hidden category reads "🔒 🙈 " and then its name.
        const QString name = (locked.categoryIds.count(c.id) ? QStringLiteral("🔒 ") : QString()) + mark + c.name;
        return Selector{c.id, name, name, count, flag != m_categoryLoading.end() && flag->second,
                        m_selectedCategoryId == c.id};
    };
    for (const Category &c : categories->second) {
        if (!m_locks.isHidden(type, c))
            out.push_back(selectorOf(c, QString()));
    }
    // "Categorias ocultas" closes the list; opened, the hidden ones follow it.
    const size_t hidden = m_locks.hiddenCount(type, categories->second);
    if (hidden == 0)
        return out;
    // The number is that of hidden categories, not of items, and the entry is never marked as
    // selected because choosing it only toggles the section.
    out.push_back({kHiddenCategoryId, QStringLiteral("Categorias ocultas"), QStringLiteral("Categorias ocultas"),
                   int(hidden), false, false});
    if (m_showHidden) {
        for (const Category &c : categories->second) {
            if (m_locks.isHidden(type, c))
                out.push_back(selectorOf(c, QStringLiteral("🙈 ")));
        }
    }
    return out;
}

// The pointers are borrowed: the stored shared pointers own the lists, so the result must be used
// before either list is replaced.
std::vector<const ContentList *> BrowsingUnit::loadedLists(const QString &type) const
{
    std::vector<const ContentList *> lists;
    for (const auto *stored : {&m_allContent, &m_categoryContent}) {
        const auto it = stored->find(type);
        if (it != stored->end() && it->second)
            lists.push_back(it->second.get());
    }
    return lists;
}

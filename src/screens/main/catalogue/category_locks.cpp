// Hidden and locked categories, and the PIN that opens the locked ones.

#include "catalogue/category_locks.h"
#include "catalogue/pin_hash.h"

#include "core/failure.h"
#include "core/log.h"
#include "core/preferences_store.h"
#include "services/device_service.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

using namespace content;

namespace {

using Json = nlohmann::ordered_json;

// The category of a catalogue record, by id and by name, as far as it has one.
struct ItemCategory {
    // Both stay unset for a record without a category, and such an item can then be kept out only
    // by its own content id. Callers test each optional before they use it.
    std::optional<QString> id, name;
    bool adult = false;
};

// Entries of any other kind, such as the stored favourite and continue records, get an empty
// answer. locks() therefore handles ContentRecord before it calls this, and lockedFor() learns
// nothing from such entries.
ItemCategory categoryOf(const ContentItem &item)
{
    if (const auto *c = std::get_if<Channel>(&item))
        return {c->categoryId, c->category, c->isAdult};
    if (const auto *v = std::get_if<VodItem>(&item))
        return {v->categoryId, v->categoryName, v->isAdult};
    // A series brings neither a category name nor an adult mark here, so only its category id, or
    // its own id in a locked set, can keep it out.
    if (const auto *s = std::get_if<SeriesItem>(&item))
        return {s->categoryId, std::nullopt, false};
    return {};
}

} // namespace

// The accessor is kept, not a store: each use asks it again and must cope with a null answer.
CategoryLocks::CategoryLocks(StoreAccess store, QObject *parent) : QObject(parent), m_store(std::move(store))
{
    // Every key, click and wheel turn anywhere in the window counts as input.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

CategoryLocks::~CategoryLocks() { dispose(); }

// Runs once even though the destructor calls it again. Afterwards m_disposed makes
// requestUnlock(), submitPin() and noteInput() return at once, and an action still waiting for the
// PIN is dropped without being run.
void CategoryLocks::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    if (m_idle)
        m_idle->stop();
    m_pending = nullptr;
    m_firstPin.clear();
}

// Only observes: the base class's answer is returned, so the event still reaches its target. The
// filter sits on the application, so one key press may pass here more than once as it travels up
// the parents; that merely starts the idle time again.
bool CategoryLocks::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
        noteInput();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// The digit checks around 18 keep longer numbers out: "+18" and "18 +" match, while "+180" and
// "118+" do not. The expression is built once and shared, as this runs for many names in a row.
bool CategoryLocks::nameLooksAdult(const QString &name)
{
    // Whole words (or the number marks) in any letter case: "XXX Filmes",
    // "Adultos +18", "Canais Adult"; not "Adultério" nor "Maxxx".
    static const QRegularExpression adult(QStringLiteral("(?:^|[^\\p{L}\\p{N}])(?:xxx|adult|adulto|adultos)(?:$|[^\\p{L}\\p{N}])"
                                                         "|\\+\\s?18(?!\\d)|(?<!\\d)18\\s?\\+"),
                                          QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return adult.match(name).hasMatch();
}

// ---- stored choices

std::vector<CategoryLocks::Choice> CategoryLocks::readChoices(const QString &key) const
{
    std::vector<Choice> out;
    PreferencesStore *store = m_store();
    if (!store)
        return out;
    // Each stored string is one JSON object, parsed on its own, so a damaged entry costs only
    // itself and the others are kept. It is gone for good at the next writeChoices(), which writes
    // back only what was read.
    for (const QString &text : store->getStringList(key).valueOr({})) {
        try {
            const Json j = Json::parse(text.toStdString());
            if (!j.is_object())
                continue;
            out.push_back({jsonTextOf(j, "id"), jsonTextOf(j, "name")});
        } catch (const std::exception &) {
            // An entry that does not read matches nothing.
        }
    }
    return out;
}

// Replaces the whole list under the key. A failed write is only logged: the choice in memory
// stands, and is lost when load() reads the store again.
void CategoryLocks::writeChoices(const QString &key, const std::vector<Choice> &choices)
{
    PreferencesStore *store = m_store();
    if (!store)
        return;
    QStringList texts;
    for (const Choice &c : choices)
        texts << QString::fromStdString(Json{{"id", c.id.toStdString()}, {"name", c.name.toStdString()}}.dump());
    try {
        store->setStringList(key, texts);
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao salvar categorias: %1").arg(failureText(e)));
    }
}

void CategoryLocks::load()
{
    for (const QString &type : typeKeys()) {
        m_hidden[type] = readChoices(kHiddenPrefix + type);
        m_locked[type] = readChoices(kLockedPrefix + type);
    }
    changedChoices();
}

// The empty checks keep two categories without a name, or without an id, from counting as the same
// one. A choice of id "12" and name "Drama" still matches a category "Drama" whose id is now "40".
bool CategoryLocks::matches(const std::vector<Choice> &choices, const Category &category)
{
    // By id, and by name when a refreshed catalogue gave the category another id.
    return std::any_of(choices.begin(), choices.end(), [&](const Choice &c) {
        return (!c.id.isEmpty() && c.id == category.id) || (!c.name.isEmpty() && c.name == category.name);
    });
}

void CategoryLocks::changedChoices()
{
    // Raised before the signal, so a listener that calls lockedFor() in response finds the cached
    // set out of date and gets a fresh one.
    ++m_generation;
    emit choicesChanged();
}

bool CategoryLocks::isHidden(const QString &type, const Category &category) const
{
    const auto it = m_hidden.find(type);
    return it != m_hidden.end() && matches(it->second, category);
}

// Returns the new state: true when the category is now hidden.
bool CategoryLocks::toggleHidden(const QString &type, const Category &category)
{
    std::vector<Choice> &hidden = m_hidden[type];
    const bool wasHidden = matches(hidden, category);
    if (wasHidden) {
        // Removes every choice that shares the id or the name, the same two ways matches() finds
        // one. Removing by id alone would leave an entry saved under an earlier id, and the
        // category would stay hidden.
        std::erase_if(hidden, [&](const Choice &c) { return c.id == category.id || c.name == category.name; });
        zlog(QStringLiteral("👁️ Categoria exibida (%1): %2").arg(type, category.name));
    } else {
        hidden.push_back({category.id, category.name});
        zlog(QStringLiteral("🙈 Categoria oculta (%1): %2").arg(type, category.name));
    }
    writeChoices(kHiddenPrefix + type, hidden);
    changedChoices();
    return !wasHidden;
}

size_t CategoryLocks::hiddenCount(const QString &type, const std::vector<Category> &categories) const
{
    return size_t(std::count_if(categories.begin(), categories.end(), [&](const Category &c) { return isHidden(type, c); }));
}

bool CategoryLocks::isViewerLocked(const QString &type, const Category &category) const
{
    const auto it = m_locked.find(type);
    return it != m_locked.end() && matches(it->second, category);
}

// Asks for no PIN itself; toggleViewerLock() sees to that first. A call that would change nothing
// returns early, so no choice is stored twice and no signal goes out.
void CategoryLocks::setViewerLocked(const QString &type, const Category &category, bool locked)
{
    std::vector<Choice> &stored = m_locked[type];
    if (matches(stored, category) == locked)
        return;
    if (locked)
        stored.push_back({category.id, category.name});
    else
        std::erase_if(stored, [&](const Choice &c) { return c.id == category.id || c.name == category.name; });
    zlog(locked ? QStringLiteral("🔒 Categoria bloqueada (%1): %2").arg(type, category.name)
                : QStringLiteral("🔓 Categoria desbloqueada (%1): %2").arg(type, category.name));
    writeChoices(kLockedPrefix + type, stored);
    changedChoices();
}

bool CategoryLocks::isLockedByContent(const QString &type, const Category &category) const
{
    if (nameLooksAdult(category.name))
        return true;
    // The panel's adult marks are known only through the set lockedFor() last built for this type.
    // Until it has run, the name alone decides.
    const auto it = m_lockedCache.find(type);
    return it != m_lockedCache.end() && it->second.set.adultCategoryIds.count(category.id) > 0;
}

void CategoryLocks::toggleViewerLock(const QString &type, const Category &category)
{
    if (isLockedByContent(type, category)) {
        emit notice(QStringLiteral("Esta categoria é bloqueada por conteúdo adulto."), false);
        return;
    }
    // The direction is settled here and carried into the callback, so the PIN confirms what was
    // asked for, even if the choices change meanwhile.
    const bool lock = !isViewerLocked(type, category);
    if (lock && hasPin()) {
        setViewerLocked(type, category, true);
        emit notice(QStringLiteral("Categoria bloqueada 🔒"), false);
        return;
    }
    // Taking a lock off needs the PIN; the first lock asks for one to be chosen.
    QPointer<CategoryLocks> self(this);
    // The action may run much later, after the PIN is typed, so type and category are captured by
    // value and the guarded pointer covers this object being gone by then.
    requestUnlock([self, type, category, lock] {
        if (!self)
            return;
        self->setViewerLocked(type, category, lock);
        emit self->notice(lock ? QStringLiteral("Categoria bloqueada 🔒") : QStringLiteral("Categoria desbloqueada 🔓"), false);
    });
}

// ---- what is kept out

const CategoryLocks::LockedSet &CategoryLocks::lockedFor(const QString &type, const std::vector<Category> &categories,
                                                         const std::vector<ContentListPtr> &lists) const
{
    // One set is kept per type and reused while the generation, the number of categories and the
    // lists are the same. Lists are compared by identity through weak pointers, so the cache keeps
    // none of them alive. The set tells what is locked whether or not the PIN was given;
    // m_unlocked plays no part here.
    LockedCache &cache = m_lockedCache[type];
    bool same = cache.generation == m_generation && cache.categories == categories.size()
                && cache.lists.size() == lists.size();
    for (size_t i = 0; same && i < lists.size(); ++i)
        same = cache.lists[i].lock() == lists[i];
    if (same)
        return cache.set;

    LockedSet set;
    for (const Category &c : categories) {
        if (nameLooksAdult(c.name) || isViewerLocked(type, c))
            set.categoryIds.insert(c.id);
    }
    // Categories whose items the panel marks adult.
    for (const ContentListPtr &list : lists) {
        if (!list)
            continue;
        for (const ContentItem &item : list->items) {
            const ItemCategory of = categoryOf(item);
            // One marked item is enough to lock its whole category. adultCategoryIds holds these
            // apart from the viewer's own locks, so isLockedByContent() can refuse to take them
            // off.
            if (of.adult && of.id) {
                set.categoryIds.insert(*of.id);
                set.adultCategoryIds.insert(*of.id);
            }
        }
    }
    // A second pass is needed because a category may turn out adult only late in a list. With item
    // A unmarked and item B marked, both in category "7", the first pass adds "7" on reaching B,
    // and only now can A be caught as well.
    for (const ContentListPtr &list : lists) {
        if (!list)
            continue;
        for (const ContentItem &item : list->items) {
            const ItemCategory of = categoryOf(item);
            if (of.adult || (of.id && set.categoryIds.count(*of.id)) || (of.name && nameLooksAdult(*of.name)))
                set.itemIds.insert(getContentId(item));
        }
    }
    // The counter is shared by all types, so two sets never carry the same version and
    // visibleRows() can tell them apart by it.
    set.version = ++m_setVersions;
    cache.lists.assign(lists.begin(), lists.end());
    cache.categories = categories.size();
    cache.generation = m_generation;
    cache.set = std::move(set);
    // The reference points into the cache: the next rebuild for this type changes what it shows.
    return cache.set;
}

bool CategoryLocks::locks(const LockedSet &locked, const ContentItem &item)
{
    if (const auto *record = std::get_if<ContentRecord>(&item)) {
        // A favourite or continue-watching entry: the item it stands for, or an episode's series.
        if (recordFlag(*record, "isEpisode")) {
            // An episode is kept out with its series: one with seriesId "55" is locked when "55"
            // is among the locked items, whatever its own id is.
            const std::optional<QString> series = recordText(*record, "seriesId");
            if (series && locked.itemIds.count(*series))
                return true;
        }
        const std::optional<QString> id = recordText(*record, "id");
        return id && locked.itemIds.count(*id);
    }
    const ItemCategory of = categoryOf(item);
    if (of.adult || (of.id && locked.categoryIds.count(*of.id)) || (of.name && nameLooksAdult(*of.name)))
        return true;
    // Catches an item that looks harmless by its own fields but whose id was locked through
    // another of the lists.
    return locked.itemIds.count(getContentId(item)) > 0;
}

// No value means that every row is visible, while an empty vector means that none is. The
// reference may point into a cache slot that later calls overwrite, so it is for use at once.
const std::optional<std::vector<int>> &CategoryLocks::visibleRows(const ContentListPtr &list, const LockedSet &locked) const
{
    static const std::optional<std::vector<int>> everyRow;
    if (!list || locked.empty())
        return everyRow;
    for (const RowsCache &kept : m_rowsCache) {
        // The list is not null here, so an unused slot or one whose list has been freed cannot
        // match.
        if (kept.version == locked.version && kept.list.lock() == list)
            return kept.rows;
    }
    std::vector<int> rows;
    rows.reserve(list->items.size());
    for (size_t i = 0; i < list->items.size(); ++i) {
        if (!locks(locked, list->items[i]))
            rows.push_back(int(i));
    }
    // The slots are filled in turn, and a new result replaces the oldest one.
    RowsCache &cache = m_rowsCache[m_nextRowsCache];
    m_nextRowsCache = (m_nextRowsCache + 1) % m_rowsCache.size();
    cache.list = list;
    cache.version = locked.version;
    // With five items and rows 1 and 3 locked this keeps {0, 2, 4}. When nothing was left out it
    // keeps no value, which spares callers a walk through an index of every row.
    cache.rows = rows.size() == list->items.size() ? std::nullopt : std::optional(std::move(rows));
    return cache.rows;
}

// ---- the PIN

bool CategoryLocks::hasPin() const
{
    PreferencesStore *store = m_store();
    return store && store->getString(kPinKey).ok();
}

QString CategoryLocks::pinTitle() const
{
    if (m_step == QLatin1String("create"))
        return QStringLiteral("Criar PIN");
    if (m_step == QLatin1String("confirm"))
        return QStringLiteral("Confirmar PIN");
    if (m_step == QLatin1String("enter"))
        return QStringLiteral("Categoria Bloqueada");
    return {};
}

QString CategoryLocks::pinPrompt() const
{
    if (m_step == QLatin1String("create"))
        return QStringLiteral("Escolha um PIN de 4 dígitos para as categorias bloqueadas.");
    if (m_step == QLatin1String("confirm"))
        return QStringLiteral("Digite o mesmo PIN mais uma vez.");
    if (m_step == QLatin1String("enter"))
        return QStringLiteral("Digite o PIN de 4 dígitos para abrir.");
    return {};
}

// The step is empty while no PIN is asked for. Step and error change together under one signal,
// and a call without an error clears the previous message.
void CategoryLocks::setStep(const QString &step, const QString &error)
{
    m_step = step;
    m_error = error;
    emit pinChanged();
}

// Runs the action at once while unlocked. Otherwise a single action waits: a second request
// replaces the first, which then never runs.
void CategoryLocks::requestUnlock(std::function<void()> then)
{
    if (m_disposed)
        return;
    if (m_unlocked) {
        noteInput();
        if (then)
            then();
        return;
    }
    m_pending = std::move(then);
    m_firstPin.clear();
    setStep(hasPin() ? QStringLiteral("enter") : QStringLiteral("create"));
}

void CategoryLocks::cancelPin()
{
    m_pending = nullptr;
    m_firstPin.clear();
    if (!m_step.isEmpty())
        setStep({});
}

// A new PIN goes from "create" to "confirm" and then unlocks; a stored one goes straight from
// "enter". A wrong or malformed PIN leaves the waiting action in place, so the viewer can try
// again and still get what was asked for.
void CategoryLocks::submitPin(const QString &pin)
{
    if (m_step.isEmpty() || m_disposed)
        return;
    if (!pin_hash::isValidPin(pin)) {
        setStep(m_step, QStringLiteral("O PIN tem 4 dígitos."));
        return;
    }
    try {
        if (m_step == QLatin1String("create")) {
            m_firstPin = pin;
            setStep(QStringLiteral("confirm"));
            return;
        }
        if (m_step == QLatin1String("confirm")) {
            // Typing 1234 and then 1243 starts over at "create", since either of the two could be
            // the slip.
            if (pin != m_firstPin) {
                m_firstPin.clear();
                setStep(QStringLiteral("create"), QStringLiteral("Os PINs não conferem. Tente novamente."));
                return;
            }
            m_firstPin.clear();
            PreferencesStore *store = m_store();
            if (!store)
                throw AppException(QStringLiteral("Armazenamento indisponível"));
            // Stored before unlock(), so if this throws the categories stay locked and the handler
            // below closes the dialog.
            store->setString(kPinKey, pin_hash::hash(pin));
            zlog(QStringLiteral("🔐 PIN das categorias bloqueadas definido"));
            emit notice(QStringLiteral("PIN definido! 🔐"), false);
            unlock();
            return;
        }
        PreferencesStore *store = m_store();
        const QString stored = store ? store->getString(kPinKey).valueOr({}) : QString();
        if (!pin_hash::verify(pin, stored)) {
            zlog(QStringLiteral("⚠️ PIN incorreto"));
            setStep(m_step, QStringLiteral("PIN incorreto. Tente novamente."));
            return;
        }
        zlog(QStringLiteral("🔓 Categorias bloqueadas liberadas"));
        unlock();
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao verificar PIN: %1").arg(failureText(e)));
        m_firstPin.clear();
        setStep({});
        m_pending = nullptr;
        emit notice(QStringLiteral("Erro ao verificar o PIN"), true);
    }
}

void CategoryLocks::unlock()
{
    m_unlocked = true;
    ++m_generation;
    setStep({});
    // Starts the idle time. It has to follow m_unlocked, because noteInput() does nothing while
    // locked.
    noteInput();
    emit lockChanged();
    emit choicesChanged();
    // The action comes last, when listeners have already heard of the open state. m_pending is
    // emptied before the call, so the action may itself make a new request without it being wiped
    // afterwards.
    if (auto then = std::exchange(m_pending, nullptr))
        then();
}

void CategoryLocks::noteInput()
{
    // While locked there is nothing to close again, so input passes without touching the timer.
    if (!m_unlocked || m_disposed)
        return;
    if (!m_idle) {
        m_idle = Clock::instance().createTimer();
        m_idle->setSingleShot(true);
        connect(m_idle.get(), &ClockTimer::timeout, this, &CategoryLocks::relock);
    }
    m_idle->start(kIdleRelockMs);
}

// Reached when the idle time runs out, and harmless when already locked. State and generation
// change before any signal, so listeners rebuild against the closed state; relocked comes last,
// after the lists have had their chance to follow.
void CategoryLocks::relock()
{
    if (!m_unlocked)
        return;
    m_unlocked = false;
    ++m_generation;
    if (m_idle)
        m_idle->stop();
    zlog(QStringLiteral("🔒 Categorias bloqueadas novamente"));
    emit lockChanged();
    emit choicesChanged();
    emit relocked();
}

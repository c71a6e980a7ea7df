#pragma once

// Hidden and locked categories. The viewer hides the categories they never
// watch (kept by id and by name, so a refreshed catalogue keeps them hidden)
// and locks the ones that need a PIN; categories the panel marks adult, or
// whose names look adult, are locked by themselves. One PIN, chosen the first
// time one is needed and kept only as a salted hash, opens every locked
// category until 15 minutes pass without input or the player starts again.
// While locked, their items are kept out of every list, search included.

#include "catalogue/content_item.h"
#include "library/stored_entry_lists.h"

#include "core/clock.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

class CategoryLocks : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CategoryLocks)
    QML_UNCREATABLE("reached through the screen's state")
    // Whether the PIN was given (locked categories open).
    Q_PROPERTY(bool unlocked READ isUnlocked NOTIFY lockChanged)
    // The PIN dialog: "" (closed), "create", "confirm" or "enter", with its texts.
    Q_PROPERTY(QString pinStep READ pinStep NOTIFY pinChanged)
    Q_PROPERTY(QString pinTitle READ pinTitle NOTIFY pinChanged)
    Q_PROPERTY(QString pinPrompt READ pinPrompt NOTIFY pinChanged)
    Q_PROPERTY(QString pinError READ pinError NOTIFY pinChanged)

public:
    static constexpr qint64 kIdleRelockMs = 15 * 60 * 1000;
    // The store keys: the PIN's hash, and per type the hidden and the viewer's locked categories.
    static inline const QString kPinKey = QStringLiteral("parental_pin");
    static inline const QString kHiddenPrefix = QStringLiteral("hidden_categories_");
    static inline const QString kLockedPrefix = QStringLiteral("locked_categories_");

    // What the locks keep out of a type's lists: the locked categories' ids
    // and the content ids of the loaded items in them (or marked adult).
    struct LockedSet {
        std::unordered_set<QString> categoryIds;
        std::unordered_set<QString> adultCategoryIds; // those whose items the panel marks adult
        std::unordered_set<QString> itemIds;
        quint64 version = 0; // a new one for every set worked out
        bool empty() const { return categoryIds.empty() && itemIds.empty(); }
    };

    explicit CategoryLocks(StoreAccess store, QObject *parent = nullptr);
    ~CategoryLocks() override;

    // Reads the stored choices (the store opens after the screen is built).
    void load();
    void dispose();

    // Names panels give adult categories: "XXX", "Adult", "Adulto", "+18", "18+".
    static bool nameLooksAdult(const QString &name);

    bool isHidden(const QString &type, const Category &category) const;
    // Hides a shown category or shows a hidden one; true when it is now hidden.
    bool toggleHidden(const QString &type, const Category &category);
    size_t hiddenCount(const QString &type, const std::vector<Category> &categories) const;

    // The viewer's own lock.
    bool isViewerLocked(const QString &type, const Category &category) const;
    void setViewerLocked(const QString &type, const Category &category, bool locked);
    // Locked by the panel's marks (in the lists the locked set was last
    // worked out from) or its name, whatever the viewer chose.
    bool isLockedByContent(const QString &type, const Category &category) const;
    // The viewer's B key: locks a category (asking for a new PIN first when
    // none was chosen) or, once the PIN is given, takes the lock off.
    void toggleViewerLock(const QString &type, const Category &category);

    // The locked set of a type from its categories and loaded lists; kept
    // while the lists and the choices stay the same.
    const LockedSet &lockedFor(const QString &type, const std::vector<Category> &categories,
                               const std::vector<content::ContentListPtr> &lists) const;
    // Whether a list item belongs to the locked set (a stored entry by its id
    // or its series).
    static bool locks(const LockedSet &locked, const ContentItem &item);
    // The rows of list that stay while locked; none when every row stays.
    const std::optional<std::vector<int>> &visibleRows(const content::ContentListPtr &list, const LockedSet &locked) const;
    // Changes whenever what is locked or the lock state changes.
    quint64 generation() const { return m_generation; }

    bool isUnlocked() const { return m_unlocked; }
    bool hasPin() const;
    // Runs then at once while unlocked; otherwise asks for the PIN (or for
    // a new one when none was chosen) and runs it once the PIN is right.
    void requestUnlock(std::function<void()> then);
    Q_INVOKABLE void submitPin(const QString &pin);
    Q_INVOKABLE void cancelPin();
    // Any input from the viewer: the idle time starts again.
    void noteInput();
    // Locks again at once (the idle time ran out).
    void relock();

    const QString &pinStep() const { return m_step; }
    QString pinTitle() const;
    QString pinPrompt() const;
    const QString &pinError() const { return m_error; }

signals:
    void lockChanged();
    void pinChanged();
    // The categories locked again: lists and the selection follow.
    void relocked();
    // Hidden or locked categories changed.
    void choicesChanged();
    void notice(const QString &message, bool error);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Choice {
        QString id, name;
    };
    using Choices = std::map<QString, std::vector<Choice>>; // per type
    static bool matches(const std::vector<Choice> &choices, const Category &category);
    std::vector<Choice> readChoices(const QString &key) const;
    void writeChoices(const QString &key, const std::vector<Choice> &choices);
    void setStep(const QString &step, const QString &error = {});
    void unlock();
    void changedChoices();

    StoreAccess m_store;
    Choices m_hidden;
    Choices m_locked;
    bool m_unlocked = false;
    bool m_disposed = false;
    QString m_step;
    QString m_error;
    QString m_firstPin; // the new PIN between its two entries, in memory only
    std::function<void()> m_pending;
    std::unique_ptr<ClockTimer> m_idle;
    quint64 m_generation = 1;
    mutable quint64 m_setVersions = 0;

    struct LockedCache {
        std::vector<std::weak_ptr<const content::ContentList>> lists;
        size_t categories = 0;
        quint64 generation = 0;
        LockedSet set;
    };
    mutable std::map<QString, LockedCache> m_lockedCache;
    struct RowsCache {
        std::weak_ptr<const content::ContentList> list;
        quint64 version = 0;
        std::optional<std::vector<int>> rows;
    };
    // One per list the screen counts or shows at a time (all items, a
    // category, favourites, continue watching), used in turn.
    mutable std::array<RowsCache, 4> m_rowsCache;
    mutable size_t m_nextRowsCache = 0;
};

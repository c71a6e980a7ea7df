#pragma once

// The TV guide ("Guia de Programação"): every live channel's programmes in a
// grid, channels down the side and time across, from the full guide's cache
// (GuideService). The grid keeps a focus (a channel row and a programme, or a
// time on a row without programmes) and a view (about 2.5 h from a half-hour
// mark); the keys move them and QML draws what they say. Rows are read only
// when a delegate asks for them, over a span a few hours wider than the view,
// so scrolling within the span reads nothing. Channels the full guide does not
// cover get their programmes from the panel's per-channel table as their rows
// come into view, a few at a time.

#include "catalogue/content_item.h"
#include "guide_rows.h"

#include "services/guide/guide_store.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BrowsingUnit;
class ClockTimer;
class IPlaylistService;
class PlaybackUnit;

namespace guide {
class GuideService;
struct GuideProgress;
struct GuideRefresh;
} // namespace guide

class GuideGridUnit : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(GuideGrid)
    QML_UNCREATABLE("reached through the screen's state")
    Q_PROPERTY(bool opened READ isOpen NOTIFY openChanged)
    Q_PROPERTY(GuideChannelModel *channels READ channels CONSTANT)
    Q_PROPERTY(QStringList groups READ groups NOTIFY groupsChanged)
    Q_PROPERTY(int groupIndex READ groupIndex NOTIFY groupsChanged)
    Q_PROPERTY(double viewStartMs READ viewStartMs NOTIFY viewChanged)
    Q_PROPERTY(double spanMs READ spanMs CONSTANT)
    Q_PROPERTY(double nowMs READ nowMs NOTIFY nowChanged)
    Q_PROPERTY(QString dayLabel READ dayLabel NOTIFY viewChanged)
    Q_PROPERTY(int focusedRow READ focusedRow NOTIFY focusChanged)
    Q_PROPERTY(double focusedId READ focusedIdValue NOTIFY focusChanged)
    Q_PROPERTY(double focusTimeMs READ focusTimeMs NOTIFY focusChanged)
    Q_PROPERTY(QString infoTitle READ infoTitle NOTIFY focusChanged)
    Q_PROPERTY(QString infoWhen READ infoWhen NOTIFY focusChanged)
    Q_PROPERTY(QString infoChannel READ infoChannel NOTIFY focusChanged)
    Q_PROPERTY(QString infoCategory READ infoCategory NOTIFY focusChanged)
    Q_PROPERTY(QString infoDescription READ infoDescription NOTIFY focusChanged)
    Q_PROPERTY(QString infoState READ infoState NOTIFY focusChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY statusChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY statusChanged)
    Q_PROPERTY(double progressValue READ progressValue NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
    Q_PROPERTY(int pageRows READ pageRows WRITE setPageRows NOTIFY pageRowsChanged)

public:
    static constexpr qint64 kHalfHourMs = 30LL * 60 * 1000;
    static constexpr qint64 kHourMs = 2 * kHalfHourMs;
    static constexpr qint64 kDayMs = 24 * kHourMs;
    // What the view shows across: about 2.5 h on a 1280-pixel window.
    static constexpr qint64 kSpanMs = 5 * kHalfHourMs;
    // Rows read programmes over whole blocks around the view.
    static constexpr qint64 kBlockMs = 3 * kHourMs;
    static constexpr int kDaysAhead = 7;
    static constexpr int kFallbackAtOnce = 4;
    static constexpr qint64 kNowTickMs = 30'000;

    // cacheFolder: where the guide's cache file lives (the data folder).
    GuideGridUnit(BrowsingUnit &browser, PlaybackUnit &playback, std::function<QString()> cacheFolder,
                  QObject *parent = nullptr);
    ~GuideGridUnit() override;

    // Opens the view with what the cache has, around now, on the channel
    // playing (else the first); a guide older than 12 h is fetched meanwhile.
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();
    // Up/Down: a channel, keeping the time. Left/Right: a programme.
    Q_INVOKABLE void moveChannel(int step);
    Q_INVOKABLE void moveProgramme(int step);
    // Page Up/Down: a page of channels (pageRows).
    Q_INVOKABLE void movePage(int step);
    // Ctrl+Left/Right: a day back or ahead.
    Q_INVOKABLE void moveDay(int step);
    // Home: back to now.
    Q_INVOKABLE void goNow();
    // The mouse wheel across: the view by half hours, the focus kept.
    Q_INVOKABLE void scrollTime(int halfHours);
    // A click: the programme of row at timeMs (the time kept: its start, or
    // the view's when it began before), else that time of the row.
    Q_INVOKABLE void focusAt(int row, double timeMs);
    // Enter: "play" (the programme on air: the channel starts and the guide
    // closes), "catchup" (a past programme the channel's archive keeps: it
    // plays and the guide closes), "choose" (the programme on air of a channel
    // with an archive: live or from its start, playLive() or playFromStart()),
    // "details" (a past or future programme), or "" (nothing there).
    Q_INVOKABLE QString activate();
    // "Assistir ao vivo" and "Desde o início" for the programme on air.
    Q_INVOKABLE bool playLive();
    Q_INVOKABLE bool playFromStart();
    // Where catch-up starts go (the playback feature's catch-up).
    using CatchupRoute = std::function<void(Channel, EpgProgram, std::vector<EpgProgram>)>;
    void setCatchupRoute(CatchupRoute route) { m_catchupRoute = std::move(route); }
    // "Atualizar guia" and "Tentar novamente": fetched now.
    Q_INVOKABLE void refresh();
    // The group row: 0 is every channel, then the live tab's categories.
    Q_INVOKABLE void selectGroup(int index);

    // The screen closes: fetches under way end without a trace.
    void dispose();

    bool isOpen() const { return m_open; }
    GuideChannelModel *channels() const { return m_model; }
    const QStringList &groups() const { return m_groupNames; }
    int groupIndex() const { return m_groupIndex; }
    double viewStartMs() const { return double(m_viewStartMs); }
    double spanMs() const { return double(kSpanMs); }
    double nowMs() const { return double(m_nowMs); }
    QString dayLabel() const;
    int focusedRow() const { return m_focusRow; }
    qint64 focusedId() const { return m_focus ? m_focus->id : 0; }
    double focusedIdValue() const { return double(focusedId()); }
    double focusTimeMs() const { return double(m_focusTimeMs); }
    const std::optional<guide::StoredProgramme> &focusedProgramme() const { return m_focus; }
    QString infoTitle() const { return m_info.title; }
    QString infoWhen() const { return m_info.when; }
    QString infoChannel() const { return m_info.channel; }
    QString infoCategory() const { return m_info.category; }
    QString infoDescription() const { return m_info.description; }
    QString infoState() const { return m_info.state; }
    bool busy() const { return m_busy; }
    QString progressText() const { return m_progressText; }
    double progressValue() const { return m_progressValue; }
    QString errorText() const { return m_errorText; }
    int pageRows() const { return m_pageRows; }
    void setPageRows(int rows);

    // A programme's times and day as the guide writes them ("Hoje, 20:00 – 21:00").
    static QString dayName(qint64 ms, qint64 nowMs);
    static QString timeRange(qint64 startMs, qint64 stopMs);
    // A genre's colour; a category the palette does not know gets one by its name.
    static QString genreColor(const QString &category);
    // "Baixando guia… 12 MB de 33 MB", "Processando… 180.000 programas".
    static QString progressLine(const guide::GuideProgress &progress);

    const guide::GuideStore *store() const;
    // How many per-channel fetches run now (at most kFallbackAtOnce).
    int fallbackFetches() const { return m_fetching; }

signals:
    void openChanged();
    void groupsChanged();
    void viewChanged();
    void nowChanged();
    void focusChanged();
    void statusChanged();
    void pageRowsChanged();

private:
    struct Info {
        QString title, when, channel, category, description, state;
        bool operator==(const Info &) const = default;
    };

    guide::GuideService &service();
    QCoro::Task<void> runRefresh(bool force);
    void buildGroups();
    void showGroup(int index, const QString &keepStreamId);
    std::vector<guide::StoredProgramme> programmes(const QString &streamId, qint64 fromMs, qint64 toMs) const;
    bool covered(const QString &streamId) const;
    std::vector<GuideCell> cellsOf(const GuideRow &row);
    bool rowLoading(const GuideRow &row) const;
    void requestFallback(const QString &streamId);
    void pumpFallback();
    QCoro::Task<void> fetchFallback(QString streamId);

    // Focus and view.
    void setFocus(int row, qint64 timeMs, std::optional<guide::StoredProgramme> programme);
    void focusRowAtTime(int row, qint64 timeMs);
    std::optional<guide::StoredProgramme> programmeAt(const QString &streamId, qint64 timeMs) const;
    void setViewStart(qint64 startMs);
    void keepFocusInView();
    qint64 earliestMs() const;
    qint64 latestMs() const;
    // The start of the span rows read for a view starting at viewStartMs.
    static qint64 blockFor(qint64 viewStartMs);
    void updateInfo();
    void tickNow();

    // Catch-up (guide_catchup.cpp): the channel of a row, whether its archive
    // plays a programme, and the start of one with the programmes around it.
    const Channel *channelOf(const GuideRow &row) const;
    bool archived(const Channel *channel, const guide::StoredProgramme &programme) const;
    bool startCatchup(const guide::StoredProgramme &programme);
    CatchupRoute m_catchupRoute;

    BrowsingUnit &m_browser;
    PlaybackUnit &m_playback;
    std::function<QString()> m_cacheFolder;
    std::shared_ptr<const content::ContentList> m_source; // the live list the rows come from
    GuideChannelModel *m_model;
    std::unique_ptr<guide::GuideService> m_service;
    std::unique_ptr<ClockTimer> m_nowTimer;
    bool m_open = false;
    bool m_disposed = false;
    bool m_refreshing = false;

    struct Group {
        QString categoryId; // empty: every channel
        QString name;
    };
    std::vector<Group> m_groups;
    QStringList m_groupNames;
    int m_groupIndex = 0;

    qint64 m_nowMs = 0;
    qint64 m_viewStartMs = 0;
    qint64 m_blockStartMs = 0; // the span rows read: [block, block + 3 blocks), from blockFor()
    int m_focusRow = -1;
    qint64 m_focusTimeMs = 0;
    std::optional<guide::StoredProgramme> m_focus;
    Info m_info;
    int m_pageRows = 8;

    bool m_busy = false;
    QString m_progressText;
    double m_progressValue = -1;
    QString m_errorText;

    // Channels the full guide does not cover: per-channel tables.
    mutable QHash<QString, bool> m_covered;
    QHash<QString, std::vector<guide::StoredProgramme>> m_fallback;
    QHash<qint64, QString> m_fallbackDescriptions;
    QSet<qint64> m_notArchived; // table programmes flagged has_archive 0
    QSet<QString> m_fallbackAsked;
    std::deque<QString> m_fallbackQueue;
    int m_fetching = 0;
    qint64 m_nextFallbackId = -1;
    quint64 m_generation = 0; // a dispose drops fetches under way
};

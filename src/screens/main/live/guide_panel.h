#pragma once

// The live guide panel: while a live channel plays, the programme on air (start
// time, live mark, progress) and the next one (start and end, description),
// below the player. The guide of a channel is loaded through the playlist
// service when the channel starts, kept per channel, and every 30 s the
// programme on air is looked up again in the kept guide (nothing is fetched).
// The panel shows only for the channel found from the info line's title, so a
// late load of another channel never reaches the screen.

#include "catalogue/content_item.h"

#include "models/epg_program.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class ClockTimer;
class BrowsingUnit;
class PlaybackUnit;
struct PlaybackRequest;

// What the panel shows. Texts are ready to draw; times are "HH:mm".
struct GuidePanelView {
    bool shown = false;      // all conditions hold; otherwise no panel and no space for it
    bool badge = false;      // "AO VIVO": a programme on air is known
    bool loading = false;    // "Carregando..." in place of the programme on air
    bool noProgram = false;  // "Sem programa no ar"
    bool hasCurrent = false; // the programme on air
    QString currentTitle;
    QString currentStart;
    bool currentIsNow = false; // the live mark and the progress bar
    double currentProgress = 0;
    bool hasNext = false; // the next programme
    QString nextTitle;
    QString nextStart;
    QString nextEnd;
    QString nextDescription;
    // "Assistir do início": the programme on air can be played from its
    // start (the channel keeps an archive).
    bool startOver = false;
    bool operator==(const GuidePanelView &) const = default;
};

// The panel's state as QML reads it.
class GuidePanel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(GuideInfo)
    QML_UNCREATABLE("reached through the screen's state")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool badge READ badge NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool noProgram READ noProgram NOTIFY changed)
    Q_PROPERTY(bool hasCurrent READ hasCurrent NOTIFY changed)
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY changed)
    Q_PROPERTY(QString currentStart READ currentStart NOTIFY changed)
    Q_PROPERTY(bool currentIsNow READ currentIsNow NOTIFY changed)
    Q_PROPERTY(double currentProgress READ currentProgress NOTIFY changed)
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY changed)
    Q_PROPERTY(QString nextTitle READ nextTitle NOTIFY changed)
    Q_PROPERTY(QString nextStart READ nextStart NOTIFY changed)
    Q_PROPERTY(QString nextEnd READ nextEnd NOTIFY changed)
    Q_PROPERTY(QString nextDescription READ nextDescription NOTIFY changed)
    Q_PROPERTY(bool startOver READ startOver NOTIFY changed)

public:
    using QObject::QObject;

    const GuidePanelView &view() const { return m_view; }
    // Emits changed() only when something differs.
    void setView(GuidePanelView view);

    bool shown() const { return m_view.shown; }
    bool badge() const { return m_view.badge; }
    bool loading() const { return m_view.loading; }
    bool noProgram() const { return m_view.noProgram; }
    bool hasCurrent() const { return m_view.hasCurrent; }
    QString currentTitle() const { return m_view.currentTitle; }
    QString currentStart() const { return m_view.currentStart; }
    bool currentIsNow() const { return m_view.currentIsNow; }
    double currentProgress() const { return m_view.currentProgress; }
    bool hasNext() const { return m_view.hasNext; }
    QString nextTitle() const { return m_view.nextTitle; }
    QString nextStart() const { return m_view.nextStart; }
    QString nextEnd() const { return m_view.nextEnd; }
    QString nextDescription() const { return m_view.nextDescription; }
    bool startOver() const { return m_view.startOver; }
    // "Assistir do início" (the button, Home in the player).
    Q_INVOKABLE void playFromStart() { emit startOverRequested(); }

signals:
    void changed();
    void startOverRequested();

private:
    GuidePanelView m_view;
};

class GuideUnit : public QObject {
    Q_OBJECT
public:
    // The guide of the channel the session plays, looked up in the browser's lists.
    GuideUnit(const BrowsingUnit &browser, const PlaybackUnit &playback, QObject *parent = nullptr);
    ~GuideUnit() override;

    static constexpr qint64 kRefreshMs = 30'000;

    // What plays decides which guide is kept: a channel's is loaded (playback
    // does not wait for it), anything else, or a stop, drops them all.
    void playbackStarted(const PlaybackRequest &request);
    void playbackStopped();
    // The programme on air of a channel, from its kept guide.
    void updateCurrentEpg(const QString &channelId);
    void startEpgAutoUpdate();
    void stopEpgAutoUpdate();
    // Forgets every kept guide.
    void clear();
    // The screen closes: the refresh stops, and loads still under way end without a trace.
    void dispose();
    // The catalogue channel that plays, by its id: the all-items list first,
    // then the selected category's.
    std::optional<Channel> findCurrentChannel() const;
    // The panel for the screen as it is now (hidden when any condition fails).
    GuidePanelView buildEpgInfo();
    static GuidePanelView buildCompactEpg(const std::optional<EpgProgram> &onAir,
                                          const std::vector<EpgProgram> *guide, bool loading);
    // "HH:mm", local time.
    static QString formatTime(const QDateTime &time);

    // The titles on air and next of a kept guide (empty when unknown).
    struct Titles {
        QString onAir;
        QString next;
    };
    Titles titlesFor(const QString &channelId) const;

    // The panel follows what plays, what is shown and the kept guides.
    void refreshPanel();
    GuidePanel *panel() const { return m_panel; }

    // The channel playing, its programme on air and its kept guide, when the
    // programme can be played from its start; nothing otherwise.
    struct StartOver {
        Channel channel;
        EpgProgram programme;
        std::vector<EpgProgram> guide;
    };
    std::optional<StartOver> startOver() const;

    bool isLoadingEpg() const { return m_isLoadingEpg; }
    // Whether the guide of the channel playing is refreshed on a timer.
    bool isRefreshing() const { return m_epgTimer != nullptr; }
    // The programmes kept for a channel id; none when nothing is kept.
    const std::vector<EpgProgram> *cachedPrograms(const QString &channelId) const;
    bool cacheEmpty() const { return m_epgCache.empty(); }

signals:
    // A guide load began or ended, or the programme on air moved on.
    void programmesChanged();

private:
    QCoro::Task<void> loadEpgForChannel(Channel channel);
    std::map<QString, std::vector<EpgProgram>> m_epgCache;
    std::map<QString, std::optional<EpgProgram>> m_currentPrograms;
    bool m_isLoadingEpg = false;
    std::unique_ptr<ClockTimer> m_epgTimer;

    void loadEnded();
    // A line logged once per change, not on every state update.
    void logOnce(const QString &line);

    const BrowsingUnit &m_browser;
    const PlaybackUnit &m_playback;
    bool m_disposed = false;
    GuidePanel *m_panel;
    QString m_lastLine;
    int m_loadsUnderWay = 0;
};

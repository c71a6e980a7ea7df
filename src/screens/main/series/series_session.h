#pragma once

// Series on the main screen: a tapped series fetches its episodes, drops the
// ones that are whole seasons, numbered zero or repeated, groups them by
// season and opens the episode chooser. A chosen episode plays through the
// attempt ladder; its last 30 seconds are watched so the next episode can be
// offered. Also maps a favourite or continue-watching entry back to the
// catalogue item it stands for.

#include "catalogue/content_item.h"

#include "media/completion.h"
#include "playback/playback_session.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class BrowsingUnit;
class ClockTimer;
class ContinueWatchingUnit;
class PreferencesStore;
class ResumeUnit;

// Episodes per season key, in the order the seasons were first seen.
using SeasonGroups = std::vector<std::pair<QString, std::vector<Episode>>>;

// The episode chooser as QML draws it: one series, its seasons and the
// episodes of the selected season. It closes with an episode or without one.
class SeriesChooser : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the chooser comes from the screen's state")
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(QString seriesName READ seriesName NOTIFY contentChanged)
    Q_PROPERTY(QStringList seasons READ seasons NOTIFY contentChanged)
    Q_PROPERTY(int selectedSeason READ selectedSeason WRITE selectSeason NOTIFY contentChanged)
    // Of the selected season: {title, plot, duration} per episode, title as shown.
    Q_PROPERTY(QVariantList episodes READ episodes NOTIFY contentChanged)

public:
    using QObject::QObject;

    bool isOpen() const { return m_open; }
    QString seriesName() const { return m_seriesName; }
    QStringList seasons() const;
    int selectedSeason() const { return m_selected; }
    QVariantList episodes() const;

    Q_INVOKABLE void selectSeason(int index);
    // Plays the episode at row of the selected season; the chooser closes.
    Q_INVOKABLE void choose(int row);
    // Closes without a choice.
    Q_INVOKABLE void close();

    // Opens for a series; the returned completion finishes when it closes.
    media::CompletionPtr show(const QString &seriesName, SeasonGroups groups);
    // The choice the chooser closed with, if any.
    const std::optional<Episode> &choice() const { return m_choice; }

signals:
    void openChanged();
    void contentChanged();

private:
    void finish();

    bool m_open = false;
    QString m_seriesName;
    SeasonGroups m_groups;
    int m_selected = -1;
    std::optional<Episode> m_choice;
    media::CompletionPtr m_closed;
};

// Where an episode starts, and whether a saved position is offered first.
struct EpisodeStart {
    EpisodeStart(qint64 positionMs = 0, bool askToResume = true) : positionMs(positionMs), askToResume(askToResume) {}
    qint64 positionMs;
    bool askToResume;
};

class SeriesUnit : public QObject {
    Q_OBJECT
public:
    // Episodes come from the browser's service and play through the session;
    // their starts are recorded in the continue list and ask resume for a
    // saved position; a finished episode's position is dropped from the store.
    SeriesUnit(BrowsingUnit &browser, PlaybackUnit &playback, ResumeUnit &resume, ContinueWatchingUnit &continueWatching,
               std::function<PreferencesStore *()> store, QObject *parent = nullptr);
    ~SeriesUnit() override;
    // The screen closes: the prompt goes, a chooser still open closes without a choice.
    void dispose();

    QCoro::Task<void> playSeriesContent(SeriesItem series);
    static bool isInvalidEpisode(const QString &lowerTitle, const QString &number);
    // Drops invalid and repeated episodes and groups the rest by season, each
    // season sorted by episode number; the seasons stay in the order seen.
    static SeasonGroups groupEpisodes(const std::vector<Episode> &episodes);
    // Integer keys ascending, then the others in the order given.
    static void sortSeasons(SeasonGroups &groups);
    // Completes when the chooser closes; plays the chosen episode, if any.
    QCoro::Task<void> showSeriesSelectionDialog(SeriesItem series, SeasonGroups groups);
    static QString formatEpisodeTitle(const Episode &episode);

    QCoro::Task<void> playEpisode(SeriesItem series, Episode episode, EpisodeStart start = {});
    QCoro::Task<void> startEpisodePlaybackWithPosition(SeriesItem series, Episode episode, qint64 startMs);
    // What an episode start plays, and the line shown under its title.
    static PlaybackRequest episodeRequest(const SeriesItem &series, const Episode &episode, qint64 startMs);
    static QString episodeDescription(const SeriesItem &series, const Episode &episode);
    static QString getEpisodeUniqueId(const SeriesItem &series, const Episode &episode);
    static QString episodeTitleLine(const SeriesItem &series, const Episode &episode);

    // The end-of-episode watch and the next-episode prompt.
    void setupEpisodeEndListener(const SeriesItem &series, const Episode &episode);
    void checkAndShowNextEpisodePrompt(const SeriesItem &series, const Episode &episode);
    std::optional<Episode> getNextEpisode(const Episode &episode) const;
    std::vector<Episode> getEpisodesForSeason() const;
    void showNextEpisodeDialog(const SeriesItem &series, const Episode &next);
    // The dialog's answer: true is "Próximo Episódio", false "Continuar Atual".
    void answerNextEpisode(bool playNext);
    QCoro::Task<void> playNextEpisode(SeriesItem series, Episode next);
    void markEpisodeAsCompleted(const SeriesItem &series, const Episode &episode);

    // An episode entry of the continue-watching list reopens its series.
    QCoro::Task<void> playSeriesFromContinueWatching(ContentRecord record);
    std::optional<SeriesItem> findSeriesById(const QString &id) const;
    // The catalogue item behind a favourite or continue-watching entry.
    std::optional<ContentItem> findOriginalContent(const QString &id, const QString &type) const;
    std::optional<SeriesItem> findEpisodeContent(const QString &id) const;

    // Series and episode playing, the prompt flag, and the season groups of
    // the series playing (the next-episode search reads them).
    void clearSeriesSelection();
    // The player stopped: also the prompt and the season groups go.
    void endSeries();
    SeriesChooser *chooser() const { return m_chooser; }
    const std::optional<SeriesItem> &currentSeries() const { return m_currentSeries; }
    // Whether the next-episode prompt was offered for the episode playing.
    bool nextEpisodePromptShown() const { return m_nextEpisodePromptShown; }
    void setNextEpisodePromptShown(bool shown) { m_nextEpisodePromptShown = shown; }

signals:
    // "Próximo Episódio" of seriesName: nextTitle.
    void nextEpisodeDialog(const QString &seriesName, const QString &nextTitle);
    // The player stopped while the next-episode dialog was open: it closes unanswered.
    void nextEpisodeDialogWithdrawn();
    // A message bar: red for an error, green otherwise.
    void notice(const QString &message, bool error);

private:
    std::optional<SeriesItem> m_currentSeries;
    std::optional<Episode> m_currentEpisode;
    bool m_nextEpisodePromptShown = false;
    SeasonGroups m_seasonGroups;

    // The catalogue items of a type: all content, then the selected category's.
    std::vector<const ContentItem *> candidates(const QString &type) const;
    QCoro::Task<std::vector<Episode>> fetchEpisodes(const SeriesItem &series);

    BrowsingUnit &m_browser;
    PlaybackUnit &m_playback;
    ResumeUnit &m_resume;
    ContinueWatchingUnit &m_continue;
    std::function<PreferencesStore *()> m_store;
    bool m_disposed = false;
    SeriesChooser *m_chooser;
    std::unique_ptr<ClockTimer> m_promptTimer;
    std::vector<QMetaObject::Connection> m_endListeners;
    // The groups of the series last opened (its id), adopted when one of its episodes starts.
    std::pair<QString, SeasonGroups> m_openedGroups;
    QString m_playingSeason;
    // The next-episode dialog on screen: its series and episode.
    std::optional<std::pair<SeriesItem, Episode>> m_pendingNext;
};

#pragma once

// The main screen: browsing the account's live channels, movies and series,
// favourites and continue watching, playback, series, the live guide and
// the TV guide. Each feature lives in its folder (catalogue, library,
// playback, series, live, guide); this state only builds and wires them.

#include "catalogue/catalogue_browser.h"
#include "catalogue/category_locks.h"
#include "catalogue/list_models.h"
#include "guide/guide_grid.h"
#include "library/continue_watching.h"
#include "library/favorites.h"
#include "library/resume_positions.h"
#include "live/channel_numbers.h"
#include "live/guide_panel.h"
#include "live/zapping.h"
#include "playback/catchup_session.h"
#include "playback/playback_session.h"
#include "playback/sleep_timer.h"
#include "series/series_session.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <nlohmann/json.hpp>

#include <memory>

class ClockTimer;
class PreferencesStore;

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
    Q_PROPERTY(ChannelNumberUnit *channelNumbers READ channelNumbers CONSTANT)
    Q_PROPERTY(GuideGridUnit *guideGrid READ guideGrid CONSTANT)
    Q_PROPERTY(CategoryLocks *locks READ categoryLocks CONSTANT)
    Q_PROPERTY(SleepTimer *sleepTimer READ sleepTimer CONSTANT)
    Q_PROPERTY(CatchupUnit *catchup READ catchupUnit CONSTANT)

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
    ChannelNumberUnit *channelNumbers() { return &m_numbers; }
    GuideGridUnit *guideGrid() { return &m_guideGrid; }
    CategoryLocks *categoryLocks() { return &m_locks; }
    SleepTimer *sleepTimer() { return &m_sleepTimer; }
    CatchupUnit *catchupUnit() { return &m_catchup; }
    CatchupUnit &catchup() { return m_catchup; }

    // The screen opening and closing.
    Q_INVOKABLE void initState();
    Q_INVOKABLE void dispose();

    // Tiles, by row of the content model.
    Q_INVOKABLE void toggleFavoriteAt(int row);
    // Enter or a tap: plays the tile's item; on the tile of what plays, the
    // player takes the keyboard in full screen instead and nothing restarts.
    Q_INVOKABLE void activateAt(int row);
    // Space or K: pauses or resumes what the tile plays; Space on another
    // tile plays it.
    Q_INVOKABLE void togglePauseAt(int row, bool orPlay);
    // Whether the tile holds what the player area plays or is opening.
    Q_INVOKABLE bool isPlayingAt(int row) const;
    // The keyboard leaves the player: the list's cursor goes to the row of
    // what plays (playingRowChanged), when the list shows it.
    Q_INVOKABLE void followPlaying();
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
    CategoryLocks &locks() { return m_locks; }
    PreferencesStore *prefs() const { return m_prefs; }
    bool isDisposed() const { return m_disposed; }

    // Message bars: red for 5 s, green for 3 s.
    void showError(const QString &message);
    void showSuccess(const QString &message);

signals:
    void approvalJsonChanged();
    // A message bar: colour is "red" or "green".
    void snackBar(const QString &message, const QString &color, int durationMs);
    // A tile was activated.
    void contentActivated(int row);
    // The player takes the keyboard, in full screen when asked.
    void playerRequested(bool fullScreen);
    // The row of the list showing what plays: after a start from anywhere
    // (a zap, a number, the previous channel, the guide) and when the
    // keyboard leaves the player. The list's cursor follows it.
    void playingRowChanged(int row);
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
    CategoryLocks m_locks;
    BrowsingUnit m_browsing;
    ContentListModel *m_contentModel;
    SelectorListModel *m_selectorModel;
    ResumeUnit m_resume;
    PlaybackUnit m_playback;
    SeriesUnit m_series;
    GuideUnit m_guide;
    ZappingUnit m_zapping;
    ChannelNumberUnit m_numbers;
    GuideGridUnit m_guideGrid;
    SleepTimer m_sleepTimer;
    CatchupUnit m_catchup;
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

// Series: opening a series and showing the episode chooser (whose state is
// in series_chooser.cpp), episode playback, the next-episode prompt, and the
// way back from a special-list entry.

#include "series/series_session.h"

#include "series/series_session.h"
#include "catalogue/catalogue_browser.h"
#include "library/continue_watching.h"
#include "library/resume_positions.h"

#include "core/clock.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/preferences_store.h"
#include "services/xtream_service.h"

#include <QPointer>

#include <algorithm>

using namespace content;

namespace {

constexpr qint64 kEndWindowSeconds = 30;
constexpr qint64 kPromptDelayMs = 2'000;
constexpr qint64 kResumeFromContinueSeconds = 30;
const QString kDefaultSeason = QStringLiteral("1");

// The integer value of an episode number: absent is 0, so is text that is not an integer.
int numberOf(const std::optional<QString> &number)
{
    bool ok = false;
    // Outer spaces and leading zeros do not matter: "03" and " 3 " are both 3, while "3a" gives 0.
    const int n = number.value_or(QStringLiteral("0")).trimmed().toInt(&ok);
    return ok ? n : 0;
}

// An episode without a season is filed under "1". Grouping, m_playingSeason and the return from
// continue watching share this default, so their lookups meet the same key.
QString seasonKeyOf(const Episode &episode) { return episode.season.value_or(kDefaultSeason); }

// Keys are compared as text, so "01" and "1" are different seasons. The result points into groups
// and is valid only while groups stays unchanged; null means there is no such season.
const std::vector<Episode> *groupOf(const SeasonGroups &groups, const QString &season)
{
    for (const auto &[key, episodes] : groups) {
        if (key == season)
            return &episodes;
    }
    return nullptr;
}

} // namespace

// ---- the unit

SeriesUnit::SeriesUnit(BrowsingUnit &browser, PlaybackUnit &playback, ResumeUnit &resume,
                       ContinueWatchingUnit &continueWatching, StoreAccess store, QObject *parent)
    : QObject(parent), m_browser(browser), m_playback(playback), m_resume(resume), m_continue(continueWatching),
      m_store(std::move(store)), m_chooser(new SeriesChooser(this))
{
}

void SeriesUnit::dispose()
{
    // The flag is set before the chooser closes: closing resumes the waiting opening, which tests
    // the flag and stops.
    m_disposed = true;
    endSeries();
    // An opening still waiting for its chooser ends without a choice.
    m_chooser->close();
}

SeriesUnit::~SeriesUnit()
{
    // The end-of-episode listeners hold a plain pointer to this object and the player may live
    // longer, so they are cut here.
    for (const auto &connection : m_endListeners)
        QObject::disconnect(connection);
    // A chooser still open closes without a choice; its opening sees the state gone.
    m_chooser->close();
}

// The pointers lead into lists held by the browser, not into copies. They are for use at once and
// must not be kept across a co_await, during which the lists may be replaced; the finders return
// copies.
std::vector<const ContentItem *> SeriesUnit::candidates(const QString &type) const
{
    std::vector<const ContentItem *> out;
    for (const ContentList *list : m_browser.loadedLists(type)) {
        for (const ContentItem &item : list->items)
            out.push_back(&item);
    }
    return out;
}

QCoro::Task<std::vector<Episode>> SeriesUnit::fetchEpisodes(const SeriesItem &series)
{
    // The local shared pointer keeps the service alive while the request is suspended, even if the
    // browser drops it meanwhile. With no service the exception reaches the caller at its
    // co_await, where it is shown like any other loading failure.
    std::shared_ptr<IPlaylistService> service = m_browser.playlistService();
    if (!service)
        throw AppException(QStringLiteral("Serviço de playlist indisponível"));
    co_return co_await service->getSeriesEpisodes(series.seriesId);
}

// Lists can contain season headings among the episodes, and these are filtered out here. The
// caller must pass the title in lower case, because the words are compared as they stand. "season
// 2" with number "5" is rejected by its title, and a missing number is rejected whatever the title
// says.
bool SeriesUnit::isInvalidEpisode(const QString &lowerTitle, const QString &number)
{
    if (lowerTitle.isEmpty() || number.isEmpty())
        return true;
    static const QStringList seasonWords{
        QStringLiteral("temporada"),       QStringLiteral("season"),      QStringLiteral("temp."),
        QStringLiteral("temp "),           QStringLiteral("season "),     QStringLiteral("complete season"),
        QStringLiteral("full season"),     QStringLiteral("all episodes"),
    };
    for (const QString &word : seasonWords) {
        if (lowerTitle.contains(word))
            return true;
    }
    return number == QLatin1String("0") || number == QLatin1String("00");
}

// Seasons keep the order in which they first appear; sortSeasons orders them later. Within a
// season the first of several repeated episodes wins, and the rest are sorted by number: "10", "2"
// and "1" come out as 1, 2, 10.
SeasonGroups SeriesUnit::groupEpisodes(const std::vector<Episode> &episodes)
{
    SeasonGroups groups;
    for (const Episode &episode : episodes) {
        if (isInvalidEpisode(episode.title.toLower(), episode.episode.value_or(QString()))) {
            zlog(QStringLiteral("🚫 Episódio ignorado: %1").arg(episode.title));
            continue;
        }
        const QString season = seasonKeyOf(episode);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == season; });
        if (group == groups.end()) {
            groups.emplace_back(season, std::vector<Episode>{});
            // emplace_back may move the whole vector, which invalidates the iterator found above,
            // so it is taken again from the end.
            group = std::prev(groups.end());
        }
        // Any one of three matches makes a repeat: the same id, the same stream, or the same
        // number together with the same title. Only the episode's own season is searched.
        const bool repeated = std::any_of(group->second.begin(), group->second.end(), [&](const Episode &other) {
            return other.id == episode.id || other.streamId == episode.streamId
                   || (other.episode == episode.episode && other.title == episode.title);
        });
        if (repeated) {
            zlog(QStringLiteral("🔁 Episódio repetido ignorado: %1").arg(episode.title));
            continue;
        }
        group->second.push_back(episode);
    }
    for (auto &group : groups) {
        // The sort is stable, so episodes whose numbers have the same integer value stay in the
        // order they were received.
        std::stable_sort(group.second.begin(), group.second.end(),
                         [](const Episode &a, const Episode &b) { return numberOf(a.episode) < numberOf(b.episode); });
    }
    return groups;
}

// Keys are compared as integers where possible, since as text "10" would come before "2". For
// example "10", "Especial", "2", "1" becomes "1", "2", "10", "Especial". Keys that are not
// integers count as equal to each other, and the stable sort keeps their order.
void SeriesUnit::sortSeasons(SeasonGroups &groups)
{
    const auto integerKey = [](const QString &key) -> std::optional<qint64> {
        bool ok = false;
        const qint64 n = key.trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    };
    std::stable_sort(groups.begin(), groups.end(), [&](const auto &a, const auto &b) {
        const auto x = integerKey(a.first);
        const auto y = integerKey(b.first);
        if (x && y)
            return *x < *y;
        return x.has_value() && !y.has_value(); // numbers first, the others as seen
    });
}

QCoro::Task<void> SeriesUnit::playSeriesContent(SeriesItem series)
{
    // The screen may close during either co_await below, so self and the disposed flag are tested
    // after each one before a member is touched again.
    QPointer<SeriesUnit> self(this);
    zlog(QStringLiteral("📺 Abrindo série: %1 (%2)").arg(series.name, series.seriesId));
    // The loading state lasts until the chooser has closed, not just until the episodes arrive,
    // because showSeriesSelectionDialog finishes only then.
    m_browser.setLoadingContent(true);
    QString error;
    try {
        const std::vector<Episode> episodes = co_await fetchEpisodes(series);
        if (!self || self->m_disposed)
            co_return;
        SeasonGroups groups = groupEpisodes(episodes);
        sortSeasons(groups);
        // This is also reached when the service did return entries but groupEpisodes rejected them
        // all.
        if (groups.empty()) {
            zlog(QStringLiteral("⚠️ Nenhum episódio válido em %1").arg(series.name));
            emit notice(QStringLiteral("Nenhum episódio válido encontrado para esta série"), true);
            m_browser.setLoadingContent(false);
            co_return;
        }
        QStringList seasons;
        for (const auto &group : groups)
            seasons << QStringLiteral("%1 (%2)").arg(group.first).arg(group.second.size());
        zlog(QStringLiteral("📚 Temporadas: %1").arg(seasons.join(QStringLiteral(", "))));
        co_await showSeriesSelectionDialog(series, std::move(groups));
        if (!self || self->m_disposed)
            co_return;
        m_browser.setLoadingContent(false);
        co_return;
    } catch (const std::exception &e) {
        error = failureText(e);
    }
    if (!self || self->m_disposed)
        co_return;
    zlog(QStringLiteral("❌ Erro ao carregar série: %1").arg(error));
    m_browser.setLoadingContent(false);
    emit notice(QStringLiteral("Erro ao carregar série: %1").arg(error), true);
}

QCoro::Task<void> SeriesUnit::showSeriesSelectionDialog(SeriesItem series, SeasonGroups groups)
{
    QPointer<SeriesUnit> self(this);
    // A copy is kept with the series id before the groups move into the chooser. playEpisode
    // compares that id to decide whether these groups belong to the episode it starts.
    m_openedGroups = {series.seriesId, groups};
    // The local pointer keeps the completion alive during the wait, since the chooser lets go of
    // its own in finish().
    media::CompletionPtr closed = m_chooser->show(series.name, std::move(groups));
    co_await *closed;
    if (!self || self->m_disposed)
        co_return;
    if (const std::optional<Episode> choice = m_chooser->choice()) {
        zlog(QStringLiteral("▶️ Episódio escolhido: %1").arg(choice->title));
        // The task is not awaited, so the opening ends and the loading state clears while the
        // episode is still starting.
        playEpisode(series, *choice);
    } else {
        zlog(QStringLiteral("↩️ Seleção de episódio fechada sem escolha"));
    }
}

// The number is put in front only if the title does not already show it. With number "3", "Piloto"
// becomes "Ep. 3 - Piloto", while "E3 Piloto" and "Episode 3" stay as they are.
QString SeriesUnit::formatEpisodeTitle(const Episode &episode)
{
    const QString number = episode.episode.value_or(QString());
    const QString lower = episode.title.toLower();
    if (lower.contains(QStringLiteral("episódio")) || lower.contains(QStringLiteral("episode")))
        return episode.title;
    if (episode.title.startsWith(QStringLiteral("E") + number) || episode.title.startsWith(QStringLiteral("Ep ") + number))
        return episode.title;
    return QStringLiteral("Ep. %1 - %2").arg(number, episode.title);
}

// Series 42, season "2", episode "5" gives "series_42_season_2_episode_5". Stored positions are
// keyed by this text and findEpisodeContent splits it at the underscores, so a change of format
// loses the former and breaks the latter. A missing season is written as "null" here, not as the
// default "1".
QString SeriesUnit::getEpisodeUniqueId(const SeriesItem &series, const Episode &episode)
{
    return QStringLiteral("series_%1_season_%2_episode_%3")
        .arg(series.seriesId, episode.season.value_or(QStringLiteral("null")),
             episode.episode.value_or(QStringLiteral("null")));
}

QString SeriesUnit::episodeTitleLine(const SeriesItem &series, const Episode &episode)
{
    return QStringLiteral("%1 - %2").arg(series.name, episode.title);
}

// ---- playing an episode

QCoro::Task<void> SeriesUnit::playEpisode(SeriesItem series, Episode episode, EpisodeStart start)
{
    // Playback is prepared first, then the series state is updated, and only then does the episode
    // start or the resume question appear. The groups from the last opening are adopted if they
    // are of this series. Otherwise the present groups stay while the same series goes on and are
    // cleared for another, so the next-episode search cannot offer an episode of a different
    // series.
    PlaybackUnit &playback = m_playback;
    try {
        playback.prepare(episodeRequest(series, episode, start.positionMs));
        const QString uniqueId = getEpisodeUniqueId(series, episode);
        const std::optional<qint64> saved =
            start.askToResume ? m_resume.loadVideoPosition(uniqueId) : std::nullopt;
        // The season groups of this series serve the next-episode search.
        if (m_openedGroups.first == series.seriesId)
            m_seasonGroups = m_openedGroups.second;
        else if (!m_currentSeries || m_currentSeries->seriesId != series.seriesId)
            m_seasonGroups.clear();
        // The key is built as in groupEpisodes, so that getEpisodesForSeason finds the group this
        // episode was filed in.
        m_playingSeason = seasonKeyOf(episode);
        m_currentSeries = series;
        m_currentEpisode = episode;
        m_continue.saveToContinueWatching(episode, start.positionMs, series);
        zlog(QStringLiteral("🎬 Episódio: %1").arg(episodeTitleLine(series, episode)));

        if (!saved) {
            co_await startEpisodePlaybackWithPosition(std::move(series), std::move(episode), start.positionMs);
            co_return;
        }
        const qint64 savedMs = *saved;
        // The coroutine ends without waiting for the answer, so the callbacks carry their own
        // copies of the series and the episode.
        m_resume.showContinueDialog(
            episodeTitleLine(series, episode), savedMs,
            [this, series, episode, savedMs] { startEpisodePlaybackWithPosition(series, episode, savedMs); },
            [this, series, episode] { startEpisodePlaybackWithPosition(series, episode, 0); },
            [this] {
                // Closed without a choice: nothing starts, the preparing panel goes.
                m_playback.abandonPrepare();
            });
    } catch (const std::exception &e) {
        const QString error = failureText(e);
        zlog(QStringLiteral("❌ Erro ao reproduzir episódio: %1").arg(error));
        playback.abandonPrepare();
        emit notice(QStringLiteral("Erro ao reproduzir episódio: %1").arg(error), true);
    }
}

QCoro::Task<void> SeriesUnit::startEpisodePlaybackWithPosition(SeriesItem series, Episode episode, qint64 startMs)
{
    // The direct start and both answers of the resume dialog in playEpisode meet here. The request
    // is built again because the chosen start may differ from the one given to prepare().
    co_await m_playback.play(episodeRequest(series, episode, startMs));
}

PlaybackRequest SeriesUnit::episodeRequest(const SeriesItem &series, const Episode &episode, qint64 startMs)
{
    PlaybackRequest request;
    // An episode's streamId is used as the playback address just as it is.
    request.url = episode.streamId;
    request.title = episodeTitleLine(series, episode);
    request.description = episodeDescription(series, episode);
    // The position is watched under this id during playback and looked up under the same id in
    // playEpisode.
    request.contentId = getEpisodeUniqueId(series, episode);
    request.live = false;
    request.series = series;
    request.episode = episode;
    request.startMs = startMs;
    return request;
}

QString SeriesUnit::episodeDescription(const SeriesItem &series, const Episode &episode)
{
    // Absent or empty parts are left out: season "2", no number and duration "42" give "Temporada
    // 2 • 42min". With none of the three, the series name is used instead.
    QStringList parts;
    const auto present = [](const std::optional<QString> &v) { return v && !v->isEmpty(); };
    if (present(episode.season))
        parts << QStringLiteral("Temporada %1").arg(*episode.season);
    if (present(episode.episode))
        parts << QStringLiteral("Episódio %1").arg(*episode.episode);
    if (present(episode.duration))
        parts << QStringLiteral("%1min").arg(*episode.duration);
    return parts.isEmpty() ? QStringLiteral("Série • %1").arg(series.name) : parts.join(QStringLiteral(" • "));
}

// ---- the end of an episode

void SeriesUnit::setupEpisodeEndListener(const SeriesItem &series, const Episode &episode)
{
    MediaPlayer *player = m_playback.videoController();
    if (!player)
        return;
    // The check may run when the player is already being destroyed, and the guarded pointer then
    // reads as null.
    QPointer<MediaPlayer> guard(player);
    const auto check = [this, guard, series, episode] {
        if (!guard || !guard->isInitialized())
            return;
        // A duration below one second, as before the media is known, would make the remaining time
        // look like the end, so it is skipped.
        const qint64 duration = guard->durationMs() / 1000;
        if (duration <= 0)
            return;
        // Whole seconds are rounded down: at 1,469,100 ms of 1,500,000 ms, 30,900 ms are left,
        // which counts as 30 and is inside the window.
        const qint64 remaining = (guard->durationMs() - guard->positionMs()) / 1000;
        if (remaining <= kEndWindowSeconds)
            checkAndShowNextEpisodePrompt(series, episode);
    };
    // Listeners of earlier players went with them; drop their handles.
    std::erase_if(m_endListeners, [](const QMetaObject::Connection &c) { return !bool(c); });
    m_endListeners.push_back(player->addListener(check));
    // With the player as context, the connection ends together with the player. The check then
    // runs on every position change, and checkAndShowNextEpisodePrompt lets only one prompt
    // through at a time.
    m_endListeners.push_back(QObject::connect(player, &MediaPlayer::positionChanged, player, check));
}

void SeriesUnit::checkAndShowNextEpisodePrompt(const SeriesItem &series, const Episode &episode)
{
    if (m_nextEpisodePromptShown)
        return;
    const std::optional<Episode> next = getNextEpisode(episode);
    if (!next)
        return;
    // The flag is raised before the delay begins, so position changes during those two seconds do
    // not start another timer.
    m_nextEpisodePromptShown = true;
    zlog(QStringLiteral("⏭️ Próximo episódio em breve: %1").arg(next->title));
    m_promptTimer = Clock::instance().createTimer();
    m_promptTimer->setSingleShot(true);
    // The prompt may have been dropped during the delay, for example because the player is
    // closing, so the state is tested again. The next episode is captured by value because the
    // local optional is gone by then.
    QObject::connect(m_promptTimer.get(), &ClockTimer::timeout, m_promptTimer.get(), [this, series, next = *next] {
        if (!m_disposed && m_nextEpisodePromptShown)
            showNextEpisodeDialog(series, next);
    });
    m_promptTimer->start(kPromptDelayMs);
}

std::optional<Episode> SeriesUnit::getNextEpisode(const Episode &episode) const
{
    // Only the exact following number in the same season counts: after "09" comes "10", but if a
    // season goes from 5 to 7, episode 5 has no next one. The last episode of a season does not
    // lead into the next season.
    const int wanted = numberOf(episode.episode) + 1;
    for (const Episode &candidate : getEpisodesForSeason()) {
        if (numberOf(candidate.episode) == wanted)
            return candidate;
    }
    return std::nullopt;
}

std::vector<Episode> SeriesUnit::getEpisodesForSeason() const
{
    // A season that is not in the groups gives an empty list, and so no prompt.
    if (const auto *group = groupOf(m_seasonGroups, m_playingSeason))
        return *group;
    return {};
}

void SeriesUnit::showNextEpisodeDialog(const SeriesItem &series, const Episode &next)
{
    // The pair is stored before the signal, so an answer given straight from the dialog's slot
    // finds it.
    m_pendingNext = std::make_pair(series, next);
    emit nextEpisodeDialog(series.name, next.title);
}

void SeriesUnit::answerNextEpisode(bool playNext)
{
    // Taking the pair out makes the answer count once: a second answer, or one that comes after
    // endSeries withdrew the dialog, finds nothing and starts nothing.
    std::optional<std::pair<SeriesItem, Episode>> pending = std::exchange(m_pendingNext, std::nullopt);
    m_nextEpisodePromptShown = false;
    if (!pending)
        return;
    if (playNext) {
        playNextEpisode(std::move(pending->first), std::move(pending->second));
    } else {
        zlog(QStringLiteral("⏸️ Continuando o episódio atual"));
    }
}

QCoro::Task<void> SeriesUnit::playNextEpisode(SeriesItem series, Episode next)
{
    QPointer<SeriesUnit> self(this);
    QString error;
    try {
        m_nextEpisodePromptShown = false;
        co_await m_playback.disposeVideoControllers();
        if (!self || self->m_disposed)
            co_return;
        // This must come before playEpisode, which makes the next episode the current one;
        // afterwards the wrong position would be removed.
        if (m_currentEpisode)
            markEpisodeAsCompleted(series, *m_currentEpisode);
        // The title is copied because next is moved into playEpisode before the message is built.
        const QString title = next.title;
        co_await playEpisode(std::move(series), std::move(next));
        if (!self || self->m_disposed)
            co_return;
        emit notice(QStringLiteral("Próximo episódio: %1").arg(title), false);
        co_return;
    } catch (const std::exception &e) {
        error = failureText(e);
    }
    zlog(QStringLiteral("❌ Erro ao carregar próximo episódio: %1").arg(error));
    if (self && !self->m_disposed)
        emit notice(QStringLiteral("Erro ao carregar próximo episódio"), true);
}

// Completed means that the stored position is removed, so the episode is not offered for resuming
// the next time. Without a store nothing happens, and a failure is only logged so that the next
// episode can still start.
void SeriesUnit::markEpisodeAsCompleted(const SeriesItem &series, const Episode &episode)
{
    try {
        const QString id = getEpisodeUniqueId(series, episode);
        if (PreferencesStore *prefs = m_store()) {
            prefs->remove(QStringLiteral("video_position_") + id);
            zlog(QStringLiteral("✔️ Episódio concluído: %1").arg(id));
        }
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao marcar episódio como concluído: %1").arg(failureText(e)));
    }
}

void SeriesUnit::clearSeriesSelection()
{
    m_currentSeries.reset();
    m_currentEpisode.reset();
}

void SeriesUnit::endSeries()
{
    clearSeriesSelection();
    m_nextEpisodePromptShown = false;
    // The dialog is withdrawn only if a question was really open; a prompt still in its delay ends
    // with the timer below.
    if (std::exchange(m_pendingNext, std::nullopt))
        emit nextEpisodeDialogWithdrawn();
    // m_openedGroups is kept, so playEpisode can restore the season groups if an episode of the
    // same series follows.
    m_seasonGroups.clear();
    m_playingSeason.clear();
    if (m_promptTimer) {
        m_promptTimer->stop();
        // Deletion waits for the event loop, since destroying a timer while its own timeout is
        // being delivered is not allowed. The release also leaves the member null for the next
        // prompt.
        m_promptTimer.release()->deleteLater();
    }
}

// ---- from a special-list entry back to the catalogue

QCoro::Task<void> SeriesUnit::playSeriesFromContinueWatching(ContentRecord record)
{
    QPointer<SeriesUnit> self(this);
    QString error;
    try {
        const QString seriesId = recordText(record, "seriesId").value_or(QString());
        const QString seriesName = recordText(record, "name").value_or(QString());
        const auto infoIt = record.find("episodeInfo");
        // A missing or malformed episodeInfo becomes an empty object, so the defaults below apply:
        // season "1", episode "1", position 0.
        const ContentRecord info = infoIt != record.end() && infoIt->is_object() ? *infoIt : ContentRecord::object();
        const QString season = recordText(info, "season").value_or(kDefaultSeason);
        const QString number = recordText(info, "episodeNumber").value_or(kDefaultSeason);
        const auto savedIt = info.find("savedPosition");
        // The position is stored in seconds and may have a fraction, which is cut off: 95.7
        // becomes 95. A value that is not a number counts as 0.
        const qint64 savedSeconds =
            savedIt != info.end() && savedIt->is_number() ? qint64(savedIt->get<double>()) : 0;
        zlog(QStringLiteral("📺 Continuar série %1: temporada %2, episódio %3, %4 s")
                 .arg(seriesName, season, number)
                 .arg(savedSeconds));

        const std::optional<SeriesItem> series = findSeriesById(seriesId);
        if (!series) {
            emit notice(QStringLiteral("Série não encontrada"), true);
            co_return;
        }
        const std::vector<Episode> episodes = co_await fetchEpisodes(*series);
        if (!self || self->m_disposed)
            co_return;
        SeasonGroups groups = groupEpisodes(episodes);
        std::optional<Episode> target;
        if (const auto *group = groupOf(groups, season)) {
            // The number must match the stored text exactly, so "05" does not find "5".
            const auto it = std::find_if(group->begin(), group->end(),
                                         [&](const Episode &e) { return e.episode.value_or(QString()) == number; });
            if (it != group->end())
                target = *it;
        }
        if (!target) {
            zlog(QStringLiteral("⚠️ Episódio salvo não encontrado, abrindo a série"));
            // If the saved episode is no longer in the list, the viewer gets the normal chooser,
            // which fetches the episodes again.
            co_await playSeriesContent(*series);
            co_return;
        }
        // playEpisode picks these groups up by the series id. They need no sortSeasons, because
        // the next-episode search looks seasons up by key.
        m_openedGroups = {series->seriesId, std::move(groups)};
        // A saved 30 s goes straight to playEpisode, while 31 s brings up the question with 31,000
        // ms.
        if (savedSeconds <= kResumeFromContinueSeconds) {
            co_await playEpisode(*series, *target);
            co_return;
        }
        // Asked once here: the episode then starts where the viewer chose.
        const qint64 savedMs = savedSeconds * 1000;
        // There is no callback for closing without a choice, as nothing has been prepared yet that
        // would have to be taken back. The false in both starts keeps playEpisode from asking a
        // second time.
        m_resume.showContinueDialog(
            QStringLiteral("%1 - %2").arg(seriesName, target->title), savedMs,
            [this, series = *series, episode = *target, savedMs] { playEpisode(series, episode, {savedMs, false}); },
            [this, series = *series, episode = *target] { playEpisode(series, episode, {0, false}); });
        co_return;
    } catch (const std::exception &e) {
        error = failureText(e);
    }
    zlog(QStringLiteral("❌ Erro ao carregar série: %1").arg(error));
    if (self && !self->m_disposed)
        emit notice(QStringLiteral("Erro ao carregar série: %1").arg(error), true);
}

std::optional<SeriesItem> SeriesUnit::findSeriesById(const QString &id) const
{
    // The ids of all candidates are tried before any name, so id "24" finds the series with that
    // id even if "24 Horas" stands earlier in the list.
    const std::vector<const ContentItem *> items = candidates(kSeries);
    for (const ContentItem *item : items) {
        if (const auto *series = std::get_if<SeriesItem>(item); series && series->seriesId == id)
            return *series;
    }
    const QString needle = id.toLower();
    for (const ContentItem *item : items) {
        if (const auto *series = std::get_if<SeriesItem>(item); series && series->name.toLower().contains(needle))
            return *series;
    }
    zlog(QStringLiteral("⚠️ Série não encontrada: %1").arg(id));
    return std::nullopt;
}

std::optional<ContentItem> SeriesUnit::findOriginalContent(const QString &id, const QString &type) const
{
    // The search goes from exact to loose: the item's own id, then for series an episode id that
    // names its series, and last the name. An earlier step must not be skipped, since the name
    // test may hit an unrelated title.
    const std::vector<const ContentItem *> items = candidates(type);
    for (const ContentItem *item : items) {
        if (getContentId(*item) == id)
            return *item;
    }
    if (type == kSeries) {
        if (std::optional<SeriesItem> series = findEpisodeContent(id))
            return ContentItem(std::move(*series));
    }
    const QString needle = id.toLower();
    for (const ContentItem *item : items) {
        // Records without a name and plain episodes are compared under this placeholder.
        QString name = QStringLiteral("Desconhecido");
        if (const auto *record = std::get_if<ContentRecord>(item))
            name = recordText(*record, "name").value_or(name);
        else if (!std::holds_alternative<Episode>(*item))
            name = getContentName(*item);
        const QString lower = name.toLower();
        // Either text may contain the other: "matrix" finds "The Matrix", and so does "the matrix
        // 1999".
        if (lower.contains(needle) || needle.contains(lower))
            return *item;
    }
    return std::nullopt;
}

std::optional<SeriesItem> SeriesUnit::findEpisodeContent(const QString &id) const
{
    // This undoes getEpisodeUniqueId: "series_42_season_2_episode_5" splits into six parts, with
    // the series id at 1, the season at 3 and the episode at 5.
    const QStringList parts = id.split(QLatin1Char('_'));
    if (parts.size() < 6 || parts[0] != QLatin1String("series"))
        return std::nullopt;
    const QString seriesId = parts[1];
    zlog(QStringLiteral("🔎 Episódio de série %1: temporada %2, episódio %3").arg(seriesId, parts[3], parts[5]));
    // The browser's full series list is searched here, not the loaded lists that candidates() goes
    // through; null means there is none to search.
    const content::ContentListPtr all = m_browser.allContent(kSeries);
    if (!all)
        return std::nullopt;
    for (const ContentItem &item : all->items) {
        if (getContentId(item) == seriesId) {
            if (const auto *series = std::get_if<SeriesItem>(&item))
                return *series;
            // The first item with this id settles the search, even if it is a stored record and
            // not a series.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

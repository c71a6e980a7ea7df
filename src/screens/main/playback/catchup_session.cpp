// Catch-up playback: the start through the playback feature, seeks that ask
// the archive again from the new minute, the next programme, back to live.

#include "playback/catchup_session.h"

#include "catalogue/catalogue_browser.h"
#include "playback/playback_session.h"

#include "core/clock.h"
#include "core/failure.h"
#include "core/log.h"
#include "media/media_player.h"
#include "services/catchup/catchup_forms.h"
#include "services/i_playlist_service.h"

#include <algorithm>

namespace {

// Plays an archived programme through addresses that each start on a whole minute; m_from plus the
// player's position gives the clock time shown. play gets an address from addressFor, stores the
// session and starts playback, while seeks put a time in m_seekTarget and seekTo reopens the same
// player at a new address. onPosition notices the end and playNext chains the following programme
// or returns to live. Work resumed after a wait must check that it is still current: play compares
// the playback generation, seekTo compares m_seekSerial, which clear, play and newer seeks raise.
constexpr qint64 kUserInfoLimitMs = 10'000;
constexpr qint64 kMinuteMs = 60'000;

// Integer division cuts the seconds off, so 20:15:42 becomes 20:15:00.
QDateTime toMinute(const QDateTime &t)
{
    return QDateTime::fromMSecsSinceEpoch(t.toMSecsSinceEpoch() / kMinuteMs * kMinuteMs);
}

QString clockText(const QDateTime &t, const char *format) { return t.toLocalTime().toString(QLatin1String(format)); }

// The service's answer is awaited under a limit that does not cancel it: it holds the service until it ends.
QCoro::Task<void> askUserInfo(std::shared_ptr<IPlaylistService> service)
{
    co_await service->getUserInfo();
}

} // namespace

CatchupUnit::CatchupUnit(const BrowsingUnit &browser, PlaybackUnit &playback, QObject *parent)
    : QObject(parent), m_browser(browser), m_playback(playback)
{
    connect(&m_playback, &PlaybackUnit::playerChanged, this, [this] { follow(m_playback.videoController()); });
}

CatchupUnit::~CatchupUnit() = default;

QString CatchupUnit::titleOf(const Channel &channel, const EpgProgram &programme)
{
    return channel.name + QStringLiteral(" – ") + programme.title;
}

QString CatchupUnit::startLabel() const { return m_programme ? clockText(m_programme->start, "HH:mm") : QString(); }
QString CatchupUnit::endLabel() const { return m_programme ? clockText(m_programme->end, "HH:mm") : QString(); }

QString CatchupUnit::positionLabel() const
{
    return m_programme ? clockText(position(), "HH:mm:ss") : QString();
}

QDateTime CatchupUnit::position() const
{
    // A waiting seek wins over the player, so the bar stays on the chosen time while the keys
    // settle and the new address opens.
    if (m_seekTarget)
        return *m_seekTarget;
    // With m_from at 20:15:00 and the player at 90,000 ms, this is 20:16:30.
    return m_from.addMSecs(m_player ? m_player->positionMs() : 0);
}

double CatchupUnit::fraction() const
{
    if (!m_programme)
        return 0;
    const qint64 length = m_programme->start.msecsTo(m_programme->end);
    // A guide entry with no length, or one that ends before it starts, would otherwise divide by
    // zero or turn the bar around.
    if (length <= 0)
        return 0;
    return std::clamp(double(m_programme->start.msecsTo(position())) / double(length), 0.0, 1.0);
}

QCoro::Task<std::optional<QString>> CatchupUnit::addressFor(Channel channel, QDateTime from, QDateTime end)
{
    // Members are read only before the first wait; after it the coroutine lives on its own copies
    // and shared pointers, so it can finish even if the unit is destroyed meanwhile.
    const std::shared_ptr<IPlaylistService> service = m_browser.playlistService();
    const std::shared_ptr<CatchupAccountState> state = service ? service->catchupState() : nullptr;
    const auto account = service ? service->guideAccount() : nullptr;
    if (!state || !account || !channel.streamId || channel.streamId->isEmpty())
        co_return std::nullopt;
    if (!state->zone) {
        // The panel's zone comes with its user info answer, asked once per start-up.
        try {
            co_await Clock::instance().timeout(askUserInfo(service), kUserInfoLimitMs);
        } catch (const std::exception &e) {
            // A failure here does not stop the start: the address is then built with a default
            // PanelTimeZone.
            zlog(QStringLiteral("⚠️ Reprise: informações do painel indisponíveis: %1").arg(failureText(e)));
        }
    }
    const PanelTimeZone zone = state->zone.value_or(PanelTimeZone());
    const CatchupAddresses addresses(*account, zone);
    co_return co_await catchup::playableAddress(state, addresses, *channel.streamId, from,
                                                catchup::requestMinutes(from, end));
}

QCoro::Task<void> CatchupUnit::play(Channel channel, EpgProgram programme, std::vector<EpgProgram> schedule,
                                    QDateTime from)
{
    // The unit can be destroyed while this coroutine waits, so self is tested before any member is
    // touched again.
    QPointer<CatchupUnit> self(this);
    // Without a valid from, playback begins at the programme's start.
    const QDateTime start = toMinute(from.isValid() ? from : programme.start);
    PlaybackRequest request;
    request.title = titleOf(channel, programme);
    request.description = QStringLiteral("Reprise · %1, %2 – %3")
                              .arg(clockText(programme.start, "dd/MM"), clockText(programme.start, "HH:mm"),
                                   clockText(programme.end, "HH:mm"));
    request.contentId = channel.id;
    request.live = true;
    // playbackStarted tests this flag; without it, the session's own start would clear what is
    // stored below.
    request.catchup = true;
    request.channel = channel;
    zlog(QStringLiteral("⏪ Reprise: %1 (%2)").arg(request.title, request.description));
    // The preparing panel shows while the address is worked out; a newer
    // start meanwhile supersedes this one.
    m_playback.prepare(request);
    // Read after prepare, so a difference later means that another start came in between.
    const quint64 generation = m_playback.generation();
    // Accounts allow few connections: what plays lets go before the panel is
    // asked which address form it serves.
    co_await m_playback.disposeVideoControllers(true);
    if (!self || m_disposed || m_playback.generation() != generation)
        co_return;
    const std::optional<QString> url = co_await addressFor(channel, start, programme.end);
    if (!self || m_disposed || m_playback.generation() != generation)
        co_return;
    // Nothing of the new programme has been stored yet, so only the preparation has to be undone.
    if (!url) {
        m_playback.abandonPrepare();
        emit notice(QStringLiteral("Reprise indisponível para este canal"), true);
        co_return;
    }
    // The session is stored before playback starts, so the playbackStarted call and the first
    // position updates already find the new programme and its m_from.
    m_channel = channel;
    m_programme = programme;
    // playNext takes the first entry that fits, which is the nearest one only in start order.
    std::sort(schedule.begin(), schedule.end(), [](const EpgProgram &a, const EpgProgram &b) { return a.start < b.start; });
    m_schedule = std::move(schedule);
    m_from = start;
    m_seekTarget.reset();
    m_advancing = false;
    // Makes a seek still waiting for an address of the former programme give up. A settle timer
    // still running finds no m_seekTarget and does nothing.
    ++m_seekSerial;
    emit changed();
    emit positionChanged();
    request.url = *url;
    co_await m_playback.play(std::move(request));
}

void CatchupUnit::playbackStarted(const PlaybackRequest &request)
{
    // Another start (a channel live, a movie) ends the catch-up.
    if (!request.catchup)
        clear();
}

void CatchupUnit::playbackStopped() { clear(); }

void CatchupUnit::clear()
{
    // Taken before the fields are reset. clear also runs for ordinary starts and stops, and then
    // no signal goes out if there was nothing to end.
    const bool was = isActive() || m_bannerShown;
    m_channel.reset();
    m_programme.reset();
    m_schedule.clear();
    m_seekTarget.reset();
    ++m_seekSerial;
    m_advancing = false;
    m_bannerShown = false;
    if (m_seekTimer)
        m_seekTimer->stop();
    if (was) {
        emit changed();
        emit positionChanged();
        emit bannerChanged();
    }
}

void CatchupUnit::dispose()
{
    // Set first, so a play resumed from a wait stops instead of starting playback on a closed
    // screen.
    m_disposed = true;
    clear();
}

void CatchupUnit::follow(MediaPlayer *player)
{
    // Following the same player twice would connect its signals twice and run each handler twice.
    if (m_player == player)
        return;
    if (m_player)
        disconnect(m_player, nullptr, this, nullptr);
    m_player = player;
    if (player) {
        connect(player, &MediaPlayer::positionChanged, this, &CatchupUnit::onPosition);
        // Before the playback feature's own watch: its reopen finds the new address.
        connect(player, &MediaPlayer::dropped, this, &CatchupUnit::onDropped);
    }
    emit positionChanged();
}

void CatchupUnit::onDropped()
{
    // With a seek under way, seekTo is already bringing a new address, so the drop is left to it.
    if (!m_programme || !m_channel || !m_player || m_seekTarget)
        return;
    const std::shared_ptr<IPlaylistService> service = m_browser.playlistService();
    const std::shared_ptr<CatchupAccountState> state = service ? service->catchupState() : nullptr;
    const auto account = service ? service->guideAccount() : nullptr;
    // Known once the programme started; nothing is asked here.
    if (!state || !state->zone || !state->form || !account || !m_channel->streamId)
        return;
    // Rounding down repeats up to a minute rather than skipping any: a drop at 20:47:30 resumes
    // from 20:47.
    const QDateTime at = toMinute(position());
    // Within its first minute the current address already starts at the right place, and at the
    // end there is nothing left to ask for.
    if (at <= m_from || at >= m_programme->end)
        return;
    const CatchupAddresses addresses(*account, *state->zone);
    const QString url =
        addresses.address(*state->form, *m_channel->streamId, at, catchup::requestMinutes(at, m_programme->end));
    zlog(QStringLiteral("🔄 Reprise: a reconexão retoma de %1").arg(clockText(at, "HH:mm")));
    m_player->retarget(url);
    m_playback.replaceAddress(url);
    // Must move together with the address: position() adds the player's offset to m_from, and the
    // new stream begins at this minute.
    m_from = at;
    emit positionChanged();
}

void CatchupUnit::onPosition()
{
    if (!m_programme)
        return;
    emit positionChanged();
    // Positions keep arriving while the next programme is prepared, and m_advancing keeps them
    // from calling playNext again. During a seek, position() is only the wished time, so it does
    // not count as the end.
    if (!m_advancing && !m_seekTarget && position() >= m_programme->end)
        playNext();
}

void CatchupUnit::playNext()
{
    if (!m_programme || !m_channel)
        return;
    m_advancing = true;
    const QDateTime end = m_programme->end;
    const QDateTime now = Clock::instance().now();
    // The minute of slack accepts guide entries that overlap slightly: after an end at 21:00, one
    // starting at 20:59 still follows. Comparing the starts keeps a programme shorter than a
    // minute from following itself.
    const auto next = std::find_if(m_schedule.begin(), m_schedule.end(), [&](const EpgProgram &p) {
        return p.start > m_programme->start && p.start >= end.addSecs(-60);
    });
    if (next == m_schedule.end() || !catchup::isPlayable(*m_channel, *next, now)) {
        zlog(QStringLiteral("⏪ Reprise: fim de %1, sem programa seguinte no arquivo").arg(m_programme->title));
        backToLive();
        return;
    }
    const EpgProgram following = *next;
    zlog(QStringLiteral("⏭️ Reprise: a seguir %1").arg(following.title));
    const Channel channel = *m_channel;
    // A copy, so m_schedule stays whole until play has an address and replaces it.
    std::vector<EpgProgram> schedule = m_schedule;
    play(channel, following, std::move(schedule));
    showBanner();
}

void CatchupUnit::showBanner()
{
    m_bannerShown = true;
    emit bannerChanged();
    // Made once and reused, so the timeout is connected a single time.
    if (!m_bannerTimer) {
        m_bannerTimer = Clock::instance().createTimer();
        m_bannerTimer->setSingleShot(true);
        connect(m_bannerTimer.get(), &ClockTimer::timeout, this, [this] {
            m_bannerShown = false;
            emit bannerChanged();
        });
    }
    m_bannerTimer->start(kBannerMs);
}

void CatchupUnit::seekRelative(int direction)
{
    if (!m_programme || direction == 0)
        return;
    // position() returns a waiting target, so quick presses add up: three to the right from
    // 20:15:30 give 20:18:30 and a single request.
    const QDateTime base = position();
    // Inside the programme, and never past what the archive holds yet.
    const QDateTime latest = std::min(m_programme->end, Clock::instance().now()).addMSecs(-kMinuteMs);
    QDateTime target = base.addMSecs(qint64(direction > 0 ? 1 : -1) * kSeekStepMs);
    // std::clamp needs its lower bound not above the upper one. For a programme that began at
    // 20:00 when it is now 20:00:30, latest is 19:59:30, and the inner max raises it to 20:00.
    target = std::clamp(target, m_programme->start, std::max(m_programme->start, latest));
    m_seekTarget = target;
    emit positionChanged();
    if (!m_seekTimer) {
        m_seekTimer = Clock::instance().createTimer();
        m_seekTimer->setSingleShot(true);
        connect(m_seekTimer.get(), &ClockTimer::timeout, this, &CatchupUnit::applySeek);
    }
    // Started anew by each press, so the archive is asked only after the keys rest.
    m_seekTimer->start(kSeekSettleMs);
}

void CatchupUnit::seekToFraction(double fraction)
{
    if (!m_programme)
        return;
    const qint64 length = m_programme->start.msecsTo(m_programme->end);
    const QDateTime latest = std::min(m_programme->end, Clock::instance().now()).addMSecs(-kMinuteMs);
    // Half of an hour-long programme from 20:00 gives 20:30; values outside 0 to 1 land on its
    // ends.
    QDateTime target = m_programme->start.addMSecs(qint64(std::clamp(fraction, 0.0, 1.0) * double(length)));
    target = std::clamp(target, m_programme->start, std::max(m_programme->start, latest));
    m_seekTarget = target;
    emit positionChanged();
    // A key seek still settling would otherwise fire later and ask for the same target a second
    // time.
    if (m_seekTimer)
        m_seekTimer->stop();
    applySeek();
}

void CatchupUnit::applySeek()
{
    if (!m_seekTarget || !m_programme || !m_channel)
        return;
    // The target keeps its seconds until here: 20:17:40 is requested as 20:17, and the bar settles
    // there once the address is open.
    seekTo(toMinute(*m_seekTarget));
}

void CatchupUnit::seekTo(QDateTime target)
{
    const quint64 serial = ++m_seekSerial;
    const Channel channel = *m_channel;
    const QDateTime end = m_programme->end;
    // Everything the coroutine needs comes as a parameter, which is copied into its frame;
    // captures would die with the temporary lambda at the first wait.
    [](QPointer<CatchupUnit> self, quint64 serial, Channel channel, QDateTime target, QDateTime end) -> QCoro::Task<void> {
        const std::optional<QString> url = co_await self->addressFor(channel, target, end);
        // A newer seek, another programme or clear has raised the serial, and the fields now
        // belong to it.
        if (!self || self->m_seekSerial != serial)
            co_return;
        QPointer<MediaPlayer> player = self->m_playback.videoController();
        if (!url || !player) {
            // Giving up the target lets position() fall back to where the player really is, still
            // on the old address.
            self->m_seekTarget.reset();
            emit self->positionChanged();
            co_return;
        }
        zlog(QStringLiteral("⏩ Reprise: indo para %1").arg(clockText(target, "HH:mm")));
        self->m_playback.replaceAddress(*url);
        QString error;
        try {
            // The same player opens the new address: its picture stays until the new position plays.
            co_await player->reopenAt(*url);
        } catch (const std::exception &e) {
            // Kept as text so that success and failure share the checks and the cleanup below.
            error = failureText(e);
        }
        if (!self || self->m_seekSerial != serial)
            co_return;
        if (!error.isEmpty())
            zlog(QStringLiteral("❌ Reprise: a nova posição não abriu: %1").arg(self->m_browser.playlistService()
                                                                                     ? self->m_browser.playlistService()->masker()(error)
                                                                                     : error));
        // Set even when the reopening failed, because playback already holds the new address and
        // counts from its start. The target is dropped only afterwards, so position() does not
        // jump back to the old place.
        self->m_from = target;
        self->m_seekTarget.reset();
        emit self->positionChanged();
    }(QPointer<CatchupUnit>(this), serial, channel, target, end);
}

void CatchupUnit::backToLive()
{
    if (!m_channel)
        return;
    // Copied because clear empties m_channel before the live start needs it.
    const Channel channel = *m_channel;
    zlog(QStringLiteral("📺 Voltar ao vivo: %1").arg(channel.name));
    clear();
    m_playback.playContent(ContentItem(channel));
}

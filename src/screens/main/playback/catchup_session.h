#pragma once

// Catch-up playback: a past programme of an archive channel (or the one on
// air, from its start) through the normal start, its seek bar spanning the
// programme in clock times, seeks that ask the archive again from the new
// minute in the same player (its picture stays until the new position
// plays), the next programme at the end with a banner, and back to live.
// Nothing of it is remembered: no resume record, no continue-watching entry.

#include "models/epg_program.h"
#include "models/playlist_models.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

class BrowsingUnit;
class ClockTimer;
class MediaPlayer;
class PlaybackUnit;
struct PlaybackRequest;

class CatchupUnit : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CatchupSession)
    QML_UNCREATABLE("reached through the screen's state")
    Q_PROPERTY(bool active READ isActive NOTIFY changed)
    Q_PROPERTY(QString programmeTitle READ programmeTitle NOTIFY changed)
    Q_PROPERTY(QString startLabel READ startLabel NOTIFY changed)
    Q_PROPERTY(QString endLabel READ endLabel NOTIFY changed)
    Q_PROPERTY(QString positionLabel READ positionLabel NOTIFY positionChanged)
    Q_PROPERTY(double fraction READ fraction NOTIFY positionChanged)
    Q_PROPERTY(bool bannerShown READ bannerShown NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerChannel READ bannerChannel NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerTitle READ bannerTitle NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerTimes READ bannerTimes NOTIFY bannerChanged)

public:
    // A seek by the keys moves this far; seeks that follow one another
    // quickly are asked for once, this long after the last.
    static constexpr qint64 kSeekStepMs = 60'000;
    static constexpr qint64 kSeekSettleMs = 700;
    static constexpr qint64 kBannerMs = 5'000;

    CatchupUnit(const BrowsingUnit &browser, PlaybackUnit &playback, QObject *parent = nullptr);
    ~CatchupUnit() override;

    // Plays programme of channel from its start (or from `from`, inside it);
    // schedule: the channel's programmes around it, for the one that follows.
    QCoro::Task<void> play(Channel channel, EpgProgram programme, std::vector<EpgProgram> schedule,
                           QDateTime from = {});
    // Left/Right (-1/+1), the bar (0 to 1 of the programme).
    Q_INVOKABLE void seekRelative(int direction);
    Q_INVOKABLE void seekToFraction(double fraction);
    // "Voltar ao vivo": the channel live.
    Q_INVOKABLE void backToLive();

    // What the playback feature tells: a start (catch-up's own or another),
    // a stop, the player changing.
    void playbackStarted(const PlaybackRequest &request);
    void playbackStopped();
    void dispose();

    bool isActive() const { return m_programme.has_value(); }
    QString programmeTitle() const { return m_programme ? m_programme->title : QString(); }
    QString startLabel() const;
    QString endLabel() const;
    QString positionLabel() const;
    double fraction() const;
    // Where the programme is at: the address's start plus the player's position.
    QDateTime position() const;
    const std::optional<EpgProgram> &programme() const { return m_programme; }
    const std::optional<Channel> &channel() const { return m_channel; }
    bool bannerShown() const { return m_bannerShown; }
    QString bannerChannel() const { return m_channel ? m_channel->name : QString(); }
    QString bannerTitle() const { return programmeTitle(); }
    QString bannerTimes() const { return startLabel() + QStringLiteral(" – ") + endLabel(); }

    // "{channel} – {programme}"
    static QString titleOf(const Channel &channel, const EpgProgram &programme);

signals:
    void changed();
    void positionChanged();
    void bannerChanged();
    // A message bar: red for an error.
    void notice(const QString &message, bool error);

private:
    QCoro::Task<std::optional<QString>> addressFor(Channel channel, QDateTime from, QDateTime end);
    void follow(MediaPlayer *player);
    void onPosition();
    // The stream dropped: the recovery's reopen resumes at the minute it was at.
    void onDropped();
    void playNext();
    void applySeek();
    void seekTo(QDateTime target);
    void showBanner();
    void clear();

    const BrowsingUnit &m_browser;
    PlaybackUnit &m_playback;
    std::optional<Channel> m_channel;
    std::optional<EpgProgram> m_programme;
    std::vector<EpgProgram> m_schedule;
    QDateTime m_from;                    // where the playing address starts (to the minute)
    std::optional<QDateTime> m_seekTarget; // a seek waiting for the keys to settle
    QPointer<MediaPlayer> m_player;
    quint64 m_seekSerial = 0;
    bool m_advancing = false;
    bool m_bannerShown = false;
    std::unique_ptr<ClockTimer> m_seekTimer;
    std::unique_ptr<ClockTimer> m_bannerTimer;
    bool m_disposed = false;
};

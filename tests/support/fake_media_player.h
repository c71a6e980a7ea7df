#pragma once

// A scripted MediaPlayer for the playback logic: opens after a delay on the
// Clock, fails with a given description, never answers, or opens with a given
// duration; seeks succeed or fail as told. Header-only: the layers that use it
// link the media library themselves.

#include "core/clock.h"
#include "core/failure.h"
#include "media/completion.h"
#include "media/media_player.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace test {

struct FakeScript {
    enum class Outcome { Open, Fail, Hang };
    Outcome outcome = Outcome::Open;
    qint64 openAfterMs = 0; // product time before the outcome
    qint64 durationMs = 3'600'000;
    QString error = QStringLiteral("HTTP error 404 Not Found");
    bool seekFails = false;

    static FakeScript open(qint64 durationMs = 3'600'000, qint64 afterMs = 0)
    {
        FakeScript s;
        s.durationMs = durationMs;
        s.openAfterMs = afterMs;
        return s;
    }
    static FakeScript fail(QString error = QStringLiteral("HTTP error 404 Not Found"), qint64 afterMs = 0)
    {
        FakeScript s;
        s.outcome = Outcome::Fail;
        s.error = std::move(error);
        s.openAfterMs = afterMs;
        return s;
    }
    static FakeScript hang()
    {
        FakeScript s;
        s.outcome = Outcome::Hang;
        return s;
    }
};

class FakeMediaPlayer : public MediaPlayer {
public:
    // The stall watch is off unless a test turns it on (setStallTimeoutMs):
    // a scripted stream moves only when the test moves it.
    FakeMediaPlayer(QString url, FakeScript script) : MediaPlayer(std::move(url)), m_script(std::move(script))
    {
        setStallTimeoutMs(0);
    }

    QCoro::Task<void> initialize() override
    {
        ++initializeCalls;
        if (!m_init) {
            m_init = std::make_shared<media::Completion>();
            if (m_script.outcome != FakeScript::Outcome::Hang) {
                if (m_script.openAfterMs > 0) {
                    m_openTimer = Clock::instance().createTimer(this);
                    m_openTimer->setSingleShot(true);
                    QObject::connect(m_openTimer.get(), &ClockTimer::timeout, this, [this] { decide(); });
                    m_openTimer->start(m_script.openAfterMs);
                } else {
                    decide();
                }
            }
        }
        media::CompletionPtr init = m_init;
        co_await *init;
    }

    QCoro::Task<void> seekTo(qint64 positionMs) override
    {
        seeks->push_back(positionMs);
        if (m_script.seekFails)
            throw AppException(QStringLiteral("Este vídeo não permite avançar ou voltar"));
        notePosition(positionMs);
        co_return;
    }

    // Reopens answer as the test says: reopenOutcomes in order (the last
    // repeats; none: open at once). Open, Fail, or Hang until disposed.
    QCoro::Task<void> reopen(qint64 startMs) override
    {
        reopenStarts->push_back(startMs);
        reopenTimes->push_back(Clock::instance().nowMs());
        auto done = std::make_shared<media::Completion>();
        if (isDisposed()) {
            done->fail(std::make_exception_ptr(AppException(QStringLiteral("O reprodutor foi descartado"))));
        } else {
            if (m_reopen && !m_reopen->isDone())
                m_reopen->fail(std::make_exception_ptr(AppException(QStringLiteral("substituída"))));
            m_reopen = done;
            beginReopen();
            const size_t n = reopenStarts->size() - 1;
            const FakeScript::Outcome outcome =
                reopenOutcomes.empty() ? FakeScript::Outcome::Open : reopenOutcomes[std::min(n, reopenOutcomes.size() - 1)];
            if (outcome == FakeScript::Outcome::Open) {
                notePosition(startMs);
                setPaused(false);
                endReopen();
                done->succeed();
            } else if (outcome == FakeScript::Outcome::Fail) {
                endReopen();
                done->fail(std::make_exception_ptr(AppException(QStringLiteral("HTTP error 503 Service Unavailable"))));
            }
        }
        co_await *done;
    }

    QCoro::Task<void> dispose() override
    {
        if (isDisposed())
            co_return;
        markDisposed();
        m_openTimer.reset();
        if (m_init)
            m_init->fail(std::make_exception_ptr(AppException(QStringLiteral("O reprodutor foi descartado"))));
        if (m_reopen)
            m_reopen->fail(std::make_exception_ptr(AppException(QStringLiteral("O reprodutor foi descartado"))));
        co_return;
    }

    void play() override
    {
        ++playCalls;
        setPaused(false);
    }
    void pause() override { setPaused(true); }
    void setSpeed(double speed) override { setSpeedValue(speed); }
    void setVolume(int volume) override { setVolumeValue(volume); }
    void setMuted(bool muted) override { setMutedValue(muted); }
    void selectAudioTrack(int id) override { select(id, true); }
    void selectSubtitleTrack(int id) override { select(id, false); }

    // A failure while playing (the controls' error view).
    void failWhilePlaying(const QString &error) { setError({MediaError::Kind::Drop, error}, error); }
    // The connection went away after the first frame, or the stream reached its end.
    void drop(const QString &reason = QStringLiteral("A transmissão foi interrompida"))
    {
        reportDrop({MediaError::Kind::Drop}, reason);
    }
    void reachEnd(const QString &reason = QStringLiteral("A transmissão foi interrompida"))
    {
        noteEnd({MediaError::Kind::Drop}, reason);
    }
    void advancePosition(qint64 ms) { notePosition(positionMs() + ms); }
    // The stream's tracks and figures, as an engine would report them.
    void provideTracks(std::vector<MediaTrack> audio, std::vector<MediaTrack> subtitles)
    {
        setTracks(std::move(audio), std::move(subtitles));
    }
    void provideStreamStats(const MediaStreamStats &stats) { noteStreamStats(stats); }

    const FakeScript &script() const { return m_script; }
    // Outlives the player, so a test reads it after the player was released.
    std::shared_ptr<std::vector<qint64>> seeks = std::make_shared<std::vector<qint64>>();
    int initializeCalls = 0;
    int playCalls = 0;
    std::vector<FakeScript::Outcome> reopenOutcomes;
    std::shared_ptr<std::vector<qint64>> reopenStarts = std::make_shared<std::vector<qint64>>();
    std::shared_ptr<std::vector<qint64>> reopenTimes = std::make_shared<std::vector<qint64>>(); // product time of each

private:
    // Like the engine: one track of its kind selected (none: subtitles off).
    void select(int id, bool audio)
    {
        std::vector<MediaTrack> a = audioTracks(), subs = subtitleTracks();
        for (MediaTrack &t : audio ? a : subs)
            t.selected = t.id == id;
        setTracks(std::move(a), std::move(subs));
    }

    void decide()
    {
        if (isDisposed())
            return;
        if (m_script.outcome == FakeScript::Outcome::Fail) {
            const MediaError error{MediaError::Kind::OpenFailed, m_script.error};
            setError(error, m_script.error);
            m_init->fail(std::make_exception_ptr(MediaException(error, m_script.error)));
            return;
        }
        setDuration(m_script.durationMs);
        setInitialized(true);
        m_init->succeed();
    }

    FakeScript m_script;
    media::CompletionPtr m_init;
    media::CompletionPtr m_reopen;
    std::unique_ptr<ClockTimer> m_openTimer;
};

} // namespace test

#pragma once

// The sleep timer: a key and a button cycle it through 30, 60 and 90 minutes
// and off, each choice shown briefly on screen. When it runs out the player
// pauses and asks "Ainda está assistindo?" for 60 s; with no answer the
// player closes. Closing the player any other way ends it.

#include "core/clock.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class PlaybackUnit;

class SleepTimer : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SleepTimer)
    QML_UNCREATABLE("reached through the screen's state")
    // The minutes chosen (0: off), and the button's short text ("30 min", empty when off).
    Q_PROPERTY(int minutes READ minutes NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    // The line shown for a few seconds after a choice; empty when none.
    Q_PROPERTY(QString announcement READ announcement NOTIFY announcementChanged)
    // "Ainda está assistindo?" and the seconds left to answer it.
    Q_PROPERTY(bool asking READ isAsking NOTIFY askingChanged)
    Q_PROPERTY(int answerSeconds READ answerSeconds NOTIFY askingChanged)

public:
    static constexpr int kChoices[] = {30, 60, 90};
    static constexpr qint64 kAnswerMs = 60'000;
    static constexpr qint64 kAnnouncementMs = 3'000;

    explicit SleepTimer(PlaybackUnit &playback, QObject *parent = nullptr);
    ~SleepTimer() override;

    // The next choice: off, 30, 60, 90 minutes, off again. Only while something plays.
    Q_INVOKABLE void cycle();
    // The viewer answered the question: playback goes on, the timer is off.
    Q_INVOKABLE void stillWatching();
    // The player closed: the timer and its question end.
    void playbackStopped();
    void dispose();

    int minutes() const { return m_minutes; }
    QString label() const;
    const QString &announcement() const { return m_announcement; }
    bool isAsking() const { return m_asking; }
    int answerSeconds() const { return m_answerSeconds; }

signals:
    void changed();
    void announcementChanged();
    void askingChanged();
    // Nobody answered: the player was closed.
    void playerClosed();

private:
    void set(int minutes);
    void announce(const QString &text);
    void runOut();
    void answerTick();
    void endQuestion();
    std::unique_ptr<ClockTimer> makeTimer(bool singleShot);

    PlaybackUnit &m_playback;
    int m_minutes = 0;
    QString m_announcement;
    bool m_asking = false;
    int m_answerSeconds = 0;
    bool m_disposed = false;
    std::unique_ptr<ClockTimer> m_end;
    std::unique_ptr<ClockTimer> m_announcementEnd;
    std::unique_ptr<ClockTimer> m_answerTicker;
};

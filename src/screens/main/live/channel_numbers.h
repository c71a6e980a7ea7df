#pragma once

// Channel numbers, as a remote types them. Every channel of the account's
// live list has one: the panel's num, else its position in that list (the
// same in every category). Typing 1 to 4 digits shows them large in a corner;
// the channel opens 1.5 s after the last digit, or at Enter, through the
// ordinary start. A number no channel has says so in the same corner. The
// times are on the Clock.

#include "catalogue/content_item.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class BrowsingUnit;
class ClockTimer;
class PlaybackUnit;

// The numbers of one live list: by channel id, and the channel of a number
// (the first one when two channels share it).
class ChannelNumberIndex {
public:
    // Rebuilt when the list is another one; true when it changed.
    bool follow(const content::ContentListPtr &allLive);
    // The channel's number, 0 when it has none (not in the list).
    int numberOf(const QString &channelId) const { return m_byId.value(channelId, 0); }
    // The channel holding a number, if any.
    const Channel *channelAt(int number) const;
    // A channel's number from its panel's num and its 1-based position.
    static int numberFor(const Channel &channel, int position);

private:
    content::ContentListPtr m_list;
    QHash<QString, int> m_byId;
    QHash<int, int> m_byNumber; // number -> item index
};

class ChannelNumberUnit : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ChannelNumbers)
    QML_UNCREATABLE("reached through the screen's state")
    // The digits typed so far, and the message after a number no channel has.
    Q_PROPERTY(QString digits READ digits NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool typing READ typing NOTIFY changed)

public:
    ChannelNumberUnit(PlaybackUnit &playback, const BrowsingUnit &browser, QObject *parent = nullptr);
    ~ChannelNumberUnit() override;

    static constexpr qint64 kOpenPauseMs = 1'500;
    static constexpr qint64 kMessageMs = 3'000;
    static constexpr int kMaxDigits = 4;

    // One digit key (0-9); digits past the fourth are ignored.
    Q_INVOKABLE void typeDigit(int digit);
    // Enter while digits show: opens at once.
    Q_INVOKABLE void openTyped();
    // The channel's number in the account's live list, 0 when it has none.
    int numberOf(const QString &channelId) const;
    // The account's live list changed: true when the numbers did.
    bool refresh();
    void dispose();

    const QString &digits() const { return m_digits; }
    const QString &message() const { return m_message; }
    bool typing() const { return !m_digits.isEmpty(); }
    bool shown() const { return typing() || !m_message.isEmpty(); }

signals:
    void changed();

private:
    void showMessage(const QString &message);

    PlaybackUnit &m_playback;
    const BrowsingUnit &m_browser;
    ChannelNumberIndex m_index;
    QString m_digits;
    QString m_message;
    bool m_disposed = false;
    std::unique_ptr<ClockTimer> m_pauseTimer;
    std::unique_ptr<ClockTimer> m_messageTimer;
};

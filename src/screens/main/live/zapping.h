#pragma once

// Zapping: while a live channel plays (or is still being opened), channel up
// and down move through the channels of the list on screen, wrapping at the
// ends. Each press moves a pending choice and shows the banner; the chosen
// channel opens once no press came for a short pause, so a held key skips
// through channels without opening each one. The open is an ordinary start:
// a newer one supersedes one still in progress. The banner (number in the
// list, name, titles on air and next from the kept guides) fades 3 s after
// the last press. All times are on the Clock.

#include "catalogue/content_item.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class ClockTimer;
class BrowsingUnit;
class ContentListModel;
class GuideUnit;
class PlaybackUnit;
struct PlaybackRequest;

// The channel banner as QML reads it.
class ZapBanner : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ZapInfo)
    QML_UNCREATABLE("reached through the screen's state")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(int number READ number NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString onAirTitle READ onAirTitle NOTIFY changed)
    Q_PROPERTY(QString nextTitle READ nextTitle NOTIFY changed)

public:
    using QObject::QObject;

    struct View {
        bool shown = false;
        int number = 0; // 1-based row in the list on screen
        QString name;
        QString onAirTitle;
        QString nextTitle;
        bool operator==(const View &) const = default;
    };
    const View &view() const { return m_view; }
    void setView(View view);

    bool shown() const { return m_view.shown; }
    int number() const { return m_view.number; }
    QString name() const { return m_view.name; }
    QString onAirTitle() const { return m_view.onAirTitle; }
    QString nextTitle() const { return m_view.nextTitle; }

signals:
    void changed();

private:
    View m_view;
};

class ZappingUnit : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Zapping)
    QML_UNCREATABLE("reached through the screen's state")
    Q_PROPERTY(bool canZap READ canZap NOTIFY canZapChanged)
    Q_PROPERTY(ZapBanner *banner READ banner CONSTANT)

public:
    // Moves through the rows of the list on screen (model) while the
    // session plays a channel of the live tab; the banner's titles come from
    // the kept guides.
    ZappingUnit(PlaybackUnit &playback, const BrowsingUnit &browser, const ContentListModel &model,
                const GuideUnit &guide, QObject *parent = nullptr);
    ~ZappingUnit() override;

    static constexpr qint64 kOpenPauseMs = 400;
    static constexpr qint64 kBannerMs = 3'000;

    // A live channel is being played or opened, and the list on screen has channels.
    bool canZap() const;
    // One press of channel up (step -1) or down (step +1), key repeats included.
    Q_INVOKABLE void zap(int step);
    // Opens the pending choice now (the pause ran out).
    void openPending();
    // Plays the channel watched before the one playing; pressed again, back
    // to that one. With no channel playing, the last one watched. Never a
    // channel the locks keep out.
    Q_INVOKABLE void previousChannel();
    bool hasPending() const { return m_pendingRow.has_value(); }

    // Playback started (a channel or anything else) or stopped: a choice
    // still pending is dropped.
    void playbackStarted(const PlaybackRequest &request);
    void playbackStopped();

    // After what plays, the list on screen or the kept guides changed:
    // whether zapping is possible, and the banner's titles.
    void refresh();
    ZapBanner *banner() const { return m_banner; }
    // The screen closes: a pending choice never opens.
    void dispose();

signals:
    void canZapChanged();

private:
    bool m_canZap = false;
    bool playbackActive() const;
    // The row of the shown list holding the content id, if any.
    std::optional<int> rowOf(const QString &contentId) const;
    bool isChannelRow(int row) const;
    void showBanner(int row);

    PlaybackUnit &m_playback;
    const BrowsingUnit &m_browser;
    const ContentListModel &m_model;
    const GuideUnit &m_guide;
    bool m_disposed = false;
    ZapBanner *m_banner;
    QString m_currentId; // the channel last started
    // The channel watched last (playing or not) and the one before it.
    std::optional<Channel> m_lastChannel;
    std::optional<Channel> m_previousChannel;
    std::optional<int> m_pendingRow;
    QString m_pendingId;
    QString m_bannerId; // the channel the banner shows
    std::unique_ptr<ClockTimer> m_pauseTimer;
    std::unique_ptr<ClockTimer> m_bannerTimer;
};

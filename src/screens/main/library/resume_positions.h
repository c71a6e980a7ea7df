#pragma once

// Position memory: while on-demand content plays, its position is sampled
// every 5 seconds and kept per content id under "video_position_{contentId}"
// when it is worth resuming (past 30 s, before 90 %). A later start of the
// same content offers to continue from there in the resume dialog.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ClockTimer;
class MediaPlayer;
class PreferencesStore;

class ResumeUnit : public QObject {
    Q_OBJECT
public:
    // Positions are sampled from the player playing (none between players)
    // and kept in the store (none until the screen has one).
    ResumeUnit(std::function<const MediaPlayer *()> player, std::function<PreferencesStore *()> store,
               QObject *parent = nullptr);
    ~ResumeUnit() override;

    static constexpr qint64 kSampleIntervalMs = 5'000;

    void startPositionMonitoring(const QString &contentId);
    void stopPositionMonitoring();
    // Positions in milliseconds; the record keeps whole seconds.
    void saveVideoPosition(const QString &contentId, qint64 positionMs, qint64 durationMs);
    // The position to resume, in milliseconds, or none.
    std::optional<qint64> loadVideoPosition(const QString &contentId) const;

    // The resume dialog. onDismiss runs when it closes without a choice.
    void showContinueDialog(const QString &title, qint64 positionMs, std::function<void()> onContinue,
                            std::function<void()> onRestart, std::function<void()> onDismiss = {});
    enum class Answer { Dismiss, Continue, Restart };
    void answerContinueDialog(Answer answer);
    bool hasOpenDialog() const { return bool(m_pending); }

    // "1h 2m 5s", "1m 5s", "0s": whole seconds of ms.
    static QString formatDuration(qint64 ms);

    std::unique_ptr<ClockTimer> m_positionTimer;

signals:
    // "Continuar Assistindo?" for title, stopped at positionText.
    void continueDialog(const QString &title, const QString &positionText);

private:
    struct Pending {
        std::function<void()> onContinue;
        std::function<void()> onRestart;
        std::function<void()> onDismiss;
    };
    std::function<const MediaPlayer *()> m_player;
    std::function<PreferencesStore *()> m_store;
    std::optional<Pending> m_pending;
};

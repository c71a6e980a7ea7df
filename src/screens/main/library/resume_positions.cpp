// Position memory and the resume dialog.

#include "library/resume_positions.h"

#include "media/media_player.h"

#include "core/clock.h"
#include "core/failure.h"
#include "core/log.h"
#include "core/preferences_store.h"
#include "services/xtream_json.h"

namespace {

using Json = nlohmann::ordered_json;

constexpr qint64 kMinResumeSeconds = 30; // a record needs more than this
// Shared by both directions: saveVideoPosition refuses a progress at or above this and
// loadVideoPosition accepts only one below it, so a change here also decides whether records
// already stored are offered.
constexpr double kMaxResumeProgress = 0.9;

QString positionKey(const QString &contentId) { return QStringLiteral("video_position_") + contentId; }

// An integer member; absent counts as 0, another type fails.
qint64 integerMember(const Json &record, const char *key)
{
    // Callers must have checked that record is an object. A JSON null is treated like a missing
    // key.
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return 0;
    // A fraction such as 12.5 is refused too, not rounded. The throw ends in the catch of
    // loadVideoPosition, which logs it and reports no position.
    if (!it->is_number_integer())
        throw JsonTypeError(QStringLiteral("'%1' is not an integer").arg(QLatin1String(key)));
    return it->get<qint64>();
}

// Same rules as integerMember, except that whole numbers pass too: a progress stored as 0 reads as
// 0.0.
double numberMember(const Json &record, const char *key)
{
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return 0.0;
    if (!it->is_number())
        throw JsonTypeError(QStringLiteral("'%1' is not a number").arg(QLatin1String(key)));
    return it->get<double>();
}

} // namespace

ResumeUnit::ResumeUnit(std::function<const MediaPlayer *()> player, std::function<PreferencesStore *()> store,
                       QObject *parent)
    : QObject(parent), m_player(std::move(player)), m_store(std::move(store))
{
}

ResumeUnit::~ResumeUnit() = default;

// Each tick takes the player anew from m_player, so the timer survives a change of player. The id
// is copied into the lambda, so samples are filed under it until the next start or stop.
void ResumeUnit::startPositionMonitoring(const QString &contentId)
{
    // Stopping first keeps at most one timer alive; a second would go on saving under the previous
    // id.
    stopPositionMonitoring();
    m_positionTimer = Clock::instance().createTimer();
    // The timer is also the context object, so the connection goes away with it.
    QObject::connect(m_positionTimer.get(), &ClockTimer::timeout, m_positionTimer.get(), [this, contentId] {
        const MediaPlayer *player = m_player();
        // The division drops durations under one second: 999 ms gives 0 and the tick is skipped,
        // which also covers a stream whose length is not known yet and reads 0.
        if (player && player->isInitialized() && player->durationMs() / 1000 > 0)
            saveVideoPosition(contentId, player->positionMs(), player->durationMs());
    });
    m_positionTimer->start(kSampleIntervalMs);
    zlog(QStringLiteral("💾 Monitorando posição de %1").arg(contentId));
}

void ResumeUnit::stopPositionMonitoring()
{
    if (m_positionTimer) {
        // release() empties m_positionTimer before the delayed deletion, so a second stop does
        // nothing and a new start can fill the member at once.
        m_positionTimer->stop();
        // May be stopped from inside its own tick.
        m_positionTimer.release()->deleteLater();
    }
}

// Failures end here as a log line, because this runs from a timer tick where no caller could
// handle an exception.
void ResumeUnit::saveVideoPosition(const QString &contentId, qint64 positionMs, qint64 durationMs)
{
    try {
        const qint64 d = durationMs / 1000;
        const qint64 p = positionMs / 1000;
        // Works on whole seconds and avoids dividing by zero. With a duration of 5400 s, position
        // 4860 gives exactly 0.9 and is not saved, while 4859 is. At the low end 30999 ms becomes
        // 30 s and is refused; 31000 ms is the first position kept.
        const double progress = d >= 1 ? double(p) / double(d) : 0.0;
        if (p <= kMinResumeSeconds || progress >= kMaxResumeProgress)
            return;
        PreferencesStore *prefs = m_store();
        if (!prefs)
            throw StoreError(QStringLiteral("store not ready"));
        Json record = Json::object();
        record["contentId"] = contentId.toStdString();
        record["position"] = p;
        record["duration"] = d;
        record["progress"] = progress;
        record["timestamp"] = Clock::instance().nowMs();
        prefs->setString(positionKey(contentId), QString::fromStdString(record.dump()));
        zlog(QStringLiteral("💾 Posição salva: %1 em %2 s de %3 s").arg(contentId).arg(p).arg(d));
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao salvar posição: %1").arg(failureText(e)));
    }
}

// Each failure, from a missing store to a damaged record, gives nullopt, so the caller simply
// starts from the beginning.
std::optional<qint64> ResumeUnit::loadVideoPosition(const QString &contentId) const
{
    try {
        PreferencesStore *prefs = m_store();
        if (!prefs)
            return std::nullopt;
        const StoreValue<QString> stored = prefs->getString(positionKey(contentId));
        // An absent key is the normal case for content never saved and returns without a log line;
        // a value of another type is reported as an error below.
        if (stored.absent())
            return std::nullopt;
        if (!stored.ok())
            throw StoreError(QStringLiteral("'%1' is not a text").arg(positionKey(contentId)));
        const Json record = xtream::parseStrict(stored.value);
        if (!record.is_object())
            throw JsonTypeError(QStringLiteral("not a JSON object"));
        const qint64 position = integerMember(record, "position");
        const qint64 duration = integerMember(record, "duration");
        const double progress = numberMember(record, "progress");
        // The 30 second minimum is not checked again here, only that both numbers are positive.
        // Stored seconds become milliseconds again: 125 returns 125000.
        if (position > 0 && duration > 0 && progress < kMaxResumeProgress) {
            zlog(QStringLiteral("📍 Posição encontrada para %1: %2 s").arg(contentId).arg(position));
            return position * 1000;
        }
    } catch (const std::exception &e) {
        zlog(QStringLiteral("❌ Erro ao carregar posição de %1: %2").arg(contentId, failureText(e)));
    }
    return std::nullopt;
}

void ResumeUnit::showContinueDialog(const QString &title, qint64 positionMs, std::function<void()> onContinue,
                                    std::function<void()> onRestart, std::function<void()> onDismiss)
{
    // A dialog still open is answered "neither" by the new one.
    if (m_pending)
        answerContinueDialog(Answer::Dismiss);
    // The callbacks are stored before the signal goes out, since a directly connected receiver may
    // answer while emit is still running.
    m_pending = Pending{std::move(onContinue), std::move(onRestart), std::move(onDismiss)};
    zlog(QStringLiteral("❓ Continuar assistindo %1 de %2?").arg(title, formatDuration(positionMs)));
    emit continueDialog(title, formatDuration(positionMs));
}

void ResumeUnit::answerContinueDialog(Answer answer)
{
    if (!m_pending)
        return;
    // The callbacks are moved out and m_pending is emptied before one of them runs. A callback may
    // therefore open another dialog, and hasOpenDialog is already false; resetting afterwards
    // would wipe out that new dialog.
    Pending pending = std::move(*m_pending);
    m_pending.reset();
    switch (answer) {
    case Answer::Continue:
        if (pending.onContinue)
            pending.onContinue();
        break;
    case Answer::Restart:
        if (pending.onRestart)
            pending.onRestart();
        break;
    case Answer::Dismiss:
        if (pending.onDismiss)
            pending.onDismiss();
        break;
    }
}

// Fractions of a second are cut off and negative input counts as 0. For 3605999 ms, total is 3605,
// h is 1, m is 5 / 60 = 0 and s is 5, giving "1h 0m 5s": once there are hours, zero minutes are
// still shown.
QString ResumeUnit::formatDuration(qint64 ms)
{
    const qint64 total = std::max<qint64>(0, ms / 1000);
    const qint64 h = total / 3600;
    const qint64 m = (total % 3600) / 60;
    const qint64 s = total % 60;
    if (h >= 1)
        return QStringLiteral("%1h %2m %3s").arg(h).arg(m).arg(s);
    if (m >= 1)
        return QStringLiteral("%1m %2s").arg(m).arg(s);
    return QStringLiteral("%1s").arg(s);
}

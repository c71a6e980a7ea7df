/*
 * Derives on-air state, progress and text or JSON forms from a guide entry's start and end,
 * comparing epoch milliseconds so the dates' time zone does not matter.
 */
#include "epg_program.h"

#include "core/clock.h"

namespace {

nlohmann::ordered_json optionalText(const std::optional<QString> &text)
{
    if (!text)
        return nullptr;
    return text->toStdString();
}

QString clockTime(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("HH:mm"));
}

} // namespace

bool EpgProgram::isNow() const
{
    const qint64 now = Clock::instance().nowMs();
    // At the exact start millisecond neither isNow() nor isFuture() holds.
    return now > start.toMSecsSinceEpoch() && now < end.toMSecsSinceEpoch();
}

bool EpgProgram::isFuture() const
{
    return Clock::instance().nowMs() < start.toMSecsSinceEpoch();
}

double EpgProgram::progress() const
{
    if (!isNow())
        return 0.0;
    const qint64 startMs = start.toMSecsSinceEpoch();
    // Whole seconds, truncated, of both spans.
    const qint64 total = (end.toMSecsSinceEpoch() - startMs) / 1000;
    // A one-hour programme 900.9 seconds in gives 900 / 3600 = 0.25.
    const qint64 elapsed = (Clock::instance().nowMs() - startMs) / 1000;
    // A programme shorter than one second can be on air and still truncate to a total of 0, which
    // must not become the divisor.
    if (total <= 0)
        return 0.0;
    return double(elapsed) / double(total);
}

QString EpgProgram::timeRange() const
{
    return clockTime(start) + QStringLiteral(" - ") + clockTime(end);
}

nlohmann::ordered_json EpgProgram::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["title"] = title.toStdString();
    json["description"] = optionalText(description);
    json["start_timestamp"] = start.toMSecsSinceEpoch() / 1000;
    json["end_timestamp"] = end.toMSecsSinceEpoch() / 1000;
    json["category"] = optionalText(category);
    json["icon"] = optionalText(icon);
    json["channel_id"] = channelId.toStdString();
    return json;
}

QString EpgProgram::toString() const
{
    // This arg() overload substitutes in one pass, so a "%2" inside a title stays as it is.
    return QStringLiteral("EpgProgram{title: %1, time: %2, isNow: %3}")
        .arg(title, timeRange(), isNow() ? QStringLiteral("true") : QStringLiteral("false"));
}

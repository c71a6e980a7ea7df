/*
 * Finds the time zone a panel's clock runs in and writes instants as that clock shows them.
 * fromServerInfo tries the zone's name, then the gap between the panel's two clock fields, then
 * settles for UTC. The name goes first because it brings daylight saving rules, while an offset
 * from the clocks is fixed at the moment of the answer. A missing or malformed field becomes an
 * empty optional, which moves the choice on to the next source.
 */
#include "panel_time_zone.h"

#include "core/log.h"
#include "core/utf8_text.h"

#include <QRegularExpression>

#include <cmath>

using nlohmann::ordered_json;

namespace {

constexpr int kOffsetStepSeconds = 15 * 60;
// Real offsets lie within UTC-12 and UTC+14.
constexpr int kWidestOffsetSeconds = 14 * 3600;

std::optional<QString> textField(const ordered_json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return utf8Text(it->get_ref<const std::string &>());
}

// Takes the number both as a JSON integer and as text, so 1700000000 and "1700000000" read alike;
// fractions and other types give nothing.
std::optional<qint64> epochField(const ordered_json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_string()) {
        bool ok = false;
        const qint64 value = utf8Text(it->get_ref<const std::string &>()).trimmed().toLongLong(&ok);
        if (ok)
            return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<QTimeZone> PanelTimeZone::namedZone(const QString &name)
{
    // Area/Location names and single words (UTC, EST5EDT); an offset written
    // as a name ("UTC+3", "GMT-03:00") is not one.
    static const QRegularExpression iana(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z][A-Za-z0-9_]*(/[A-Za-z0-9_+\\-]+)*")));
    const QString trimmed = name.trimmed();
    // Signs are allowed only after a slash, which lets "Etc/GMT-3" through and stops "UTC+3". What
    // passes is ASCII, so toLatin1 below is lossless.
    if (trimmed.isEmpty() || trimmed.size() > 64 || !iana.match(trimmed).hasMatch())
        return std::nullopt;
    QTimeZone zone(trimmed.toLatin1());
    if (!zone.isValid())
        return std::nullopt;
    return zone;
}

std::optional<int> PanelTimeZone::offsetFromClocks(qint64 timestampNow, const QString &timeNow)
{
    QDateTime wall = QDateTime::fromString(timeNow.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!wall.isValid() || timestampNow <= 0)
        return std::nullopt;
    // Keeps the clock reading but declares it UTC, so its distance from the true epoch is the
    // offset. Left as parsed, it would be read in the viewer's local zone.
    wall.setTimeZone(QTimeZone::utc());
    const qint64 difference = wall.toSecsSinceEpoch() - timestampNow;
    // Rounding to the nearest step absorbs seconds between the two fields: 1700000000 is 22:13:20
    // UTC, so a same-day time_now of 19:13:25 differs by -10795, which becomes -10800, or
    // UTC-03:00.
    const qint64 rounded = qint64(std::llround(double(difference) / kOffsetStepSeconds)) * kOffsetStepSeconds;
    if (rounded > kWidestOffsetSeconds || rounded < -kWidestOffsetSeconds)
        return std::nullopt;
    return int(rounded);
}

PanelTimeZone PanelTimeZone::fromServerInfo(const ordered_json &serverInfo)
{
    const QString named = textField(serverInfo, "timezone").value_or(QString());
    if (auto zone = namedZone(named)) {
        PanelTimeZone result(*zone);
        zlog(QStringLiteral("🕒 Fuso horário do painel: %1").arg(result.name()));
        return result;
    }
    const auto stamp = epochField(serverInfo, "timestamp_now");
    const auto wall = textField(serverInfo, "time_now");
    if (stamp && wall) {
        // Tests whether an offset exists, not its value: 0 is a valid result for a panel running
        // on UTC.
        if (const auto offset = offsetFromClocks(*stamp, *wall)) {
            PanelTimeZone result{QTimeZone(*offset)};
            zlog(QStringLiteral("🕒 Fuso horário do painel: %1 (pelo relógio do painel; informado: \"%2\")")
                     .arg(result.name(), named.left(64)));
            return result;
        }
    }
    zlog(QStringLiteral("⚠️ Fuso horário do painel desconhecido: usando UTC"));
    return PanelTimeZone();
}

QString PanelTimeZone::name() const { return QString::fromLatin1(m_zone.id()); }

QString PanelTimeZone::addressTime(const QDateTime &instant) const
{
    // The instant stays the same and only its reading changes: 01:30 UTC on 2 March 2024 at
    // UTC-03:00 gives "2024-03-01:22-30". Seconds are dropped, not rounded.
    return instant.toTimeZone(m_zone).toString(QStringLiteral("yyyy-MM-dd:HH-mm"));
}
